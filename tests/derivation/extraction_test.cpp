// The derivation against the real staged program, over the games of the
// end-to-end tests, the damage test and the fuzz seeds and a few of its
// own, each in a fresh game folder. Where the derivation takes a game, its
// console is the program's byte for byte, and its tree the program's:
// every folder, and every file's path, size and bytes read through its
// source. Where it hands a game to the staged run, the program's own run
// is not a clean one. Each corpus prints how many games went which way.
#include "derivation/extraction.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "classify/destination.h"
#include "damage/damaged_games.h"
#include "damage/messages.h"
#include "e2e/game_folder.h"
#include "e2e/games.h"
#include "fixtures/seeds.h"
#include "unpack/linkdata.h"

namespace {

namespace fs = std::filesystem;
using classify::ContentType;
using testing_support::Files;

bool OnWindows() { return platform::kPathSeparator == '\\'; }

struct Game {
  std::string name;
  std::function<void(const fs::path&)> write;
  std::string folder;  // the game folder's name, UTF-8; empty for a plain one
};

// The pairs of a game folder, read into memory as the program opens them.
class GamePairs {
 public:
  explicit GamePairs(const fs::path& folder) {
    for (size_t pair = 0; pair < pairs_.size(); ++pair) {
      const std::string stem = unpack::kPairStems[pair];
      const fs::path index = folder / unpack::IndexFileName(stem);
      const fs::path data = folder / unpack::DataFileName(stem);
      if (!fs::is_regular_file(index) || !fs::is_regular_file(data)) continue;
      bytes_[pair][0] = testing_support::ReadFile(index);
      bytes_[pair][1] = testing_support::ReadFile(data);
      pairs_[pair] = {true, io::MemorySource(bytes_[pair][0]), io::MemorySource(bytes_[pair][1])};
    }
  }
  GamePairs(const GamePairs&) = delete;
  GamePairs& operator=(const GamePairs&) = delete;

  const derivation::Pairs& pairs() const { return pairs_; }

 private:
  std::string bytes_[2][2];
  derivation::Pairs pairs_;
};

// A run that ends with "EXTRACTION DONE!!!" and prints no message but
// those of a run without damage.
bool IsCleanRun(const std::string& console, const std::string& root) {
  std::istringstream lines(console);
  std::string line, before;
  for (; std::getline(lines, line); before = line) {
    const bool missingPair =
        line == "Could not open file." && before.compare(0, 19, "Unpacking LINKDATA") == 0;
    const bool clean = damage::IsDriverLine(line) || missingPair ||
                       line == "No files found in current directory or subdirectories." ||
                       line.compare(0, root.size() + 1, " " + root) == 0 ||
                       line.compare(0, 16, "Processing file ") == 0;
    if (!clean) return false;
  }
  return before == "EXTRACTION DONE!!!";
}

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), platform::kPathSeparator, '/');
  return path;
}

// The derived tree with the bytes of every file read through its ranges.
// Adds to `problems` where a file's offset and size disagree with them.
Files DerivedTree(const derivation::Extraction& derived, const derivation::Pairs& pairs,
                  std::string& problems) {
  Files tree;
  for (const std::string& folder : derived.folders) tree[Slashed(folder) + "/"];
  for (const derivation::FinalFile& file : derived.files) {
    const derivation::Record& record = derived.records[file.record];
    const auto content = derivation::OpenContent(record, pairs[record.layout.pair].data);
    io::ByteSource bytes = content->Source(content->Size());
    uint64_t offset = 0;
    for (const derivation::Range& range : file.ranges) {
      bytes = io::RangeOf(bytes, range.offset, range.size);
      offset += range.offset;
    }
    if (offset != file.offset || bytes.size != file.piece.size) {
      problems += file.piece.path + ": its offset and size are not those of its ranges\n";
    }
    if (!io::ReadAll(bytes, tree[Slashed(file.piece.path)])) {
      problems += file.piece.path + ": unreadable\n";
    }
  }
  if (tree.size() != derived.folders.size() + derived.files.size()) {
    problems += "a path is derived twice\n";
  }
  return tree;
}

// The working folder of the run, from the game folder.
Files RealTree(const fs::path& game) {
  Files tree;
  for (auto& [path, bytes] : testing_support::Snapshot(game)) {
    if (path.compare(0, 9, "LINKDATA/") == 0) tree[path] = std::move(bytes);
  }
  return tree;
}

std::string Listing(const Files& tree) {
  std::string listing;
  for (const auto& [path, bytes] : tree) {
    listing += path + (testing_support::IsFolder(path) ? "" : e2e::Fingerprint(bytes)) + "\n";
  }
  return listing;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The derived console as the program prints it.
std::string ConsoleOf(const derivation::Extraction& derived) {
  std::string text;
  for (const derivation::Line& line : derived.console) derivation::AppendLine(derived, line, text);
  return text;
}

// The first line in which two texts differ, for a short report.
std::string FirstDifference(const std::string& derived, const std::string& real) {
  std::istringstream a(derived), b(real);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreX = bool(std::getline(a, x)), moreY = bool(std::getline(b, y));
    if (!moreX && !moreY) return "at a line end\n";
    if (!moreX || !moreY || x != y) {
      return "line " + std::to_string(line) + ": \"" + (moreX ? x : "(none)") +
             "\", the program's \"" + (moreY ? y : "(none)") + "\"\n";
    }
  }
}

// The files of `derived` whose record the choice of records by pattern
// would rule out, for a pattern of the file's own path or of its folder.
std::string UnreachedFiles(const derivation::Extraction& derived) {
  std::string problems;
  for (const derivation::FinalFile& file : derived.files) {
    const std::string path = Slashed(file.piece.path).substr(9);  // from LINKDATA/
    const derivation::RecordLayout& layout = derived.records[file.record].layout;
    for (const std::string& pattern : {path, path.substr(0, path.rfind('/')) + "/**"}) {
      if (!classify::RecordMayMatch({pattern}, derivation::StemOf(layout), layout.number,
                                    layout.record, OnWindows())) {
        problems += file.piece.path + ": its record is ruled out for " + pattern + "\n";
      }
    }
  }
  return problems;
}

struct Outcome {
  bool staged = false;
  std::string reason;    // of a game handed to the staged run
  std::string problems;  // what the derivation got wrong
};

// What `extractor --list` printed against the tree of the real run: every
// file's path and size, in any order, under the header line. Where the
// derivation hands the game to the staged run, or no pair opens, the
// listing is refused with exit code 1, for the reason the derivation gives.
std::string ListingProblems(const testing_support::ProgramRun& run,
                            const derivation::Extraction& derived, bool anyPair,
                            const Files& real) {
  if (derived.staged || !anyPair) {
    const bool named = !derived.staged || run.output.find(derived.reason) != std::string::npos;
    return run.exitCode == 1 && named ? "" : "--list was not refused as it should be: " + run.output;
  }
  std::vector<std::string> expected = {"path\tsize"}, listed;
  for (const auto& [path, bytes] : real) {
    if (!testing_support::IsFolder(path)) expected.push_back(path + "\t" + std::to_string(bytes.size()));
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t second = line.find('\t', line.find('\t') + 1);
    listed.push_back(line.substr(0, second));
  }
  std::sort(expected.begin() + 1, expected.end());
  if (!listed.empty()) std::sort(listed.begin() + 1, listed.end());
  if (run.exitCode != 0) return "--list failed: " + run.output;
  return listed == expected ? "" : "--list differs, " + FirstDifference(Joined(listed), Joined(expected));
}

Outcome Check(const Game& game) {
  e2e::GameFolder folder{fs::u8path(game.folder)};
  game.write(folder.path());
  const GamePairs pairs(folder.path());
  const std::string root = folder.Expected("<root>/");
  const derivation::Extraction derived = derivation::Derive(root, pairs.pairs());
  const testing_support::ProgramRun listing =
      testing_support::RunProgram(folder.program(), folder.path(), {"--list"});
  const std::string console = folder.Run();
  Outcome outcome{derived.staged, derived.reason, ""};
  outcome.problems = ListingProblems(listing, derived,
                                     pairs.pairs()[0].opened || pairs.pairs()[1].opened,
                                     RealTree(folder.path()));
  if (derived.staged) {
    if (IsCleanRun(console, root)) {
      outcome.problems = "handed to the staged run (" + derived.reason + "), which ran clean";
    }
    return outcome;
  }
  outcome.problems += UnreachedFiles(derived);
  const std::string lines = ConsoleOf(derived);
  if (lines != console)
    outcome.problems += "the console differs, " + FirstDifference(lines, console);
  const std::string tree = Listing(DerivedTree(derived, pairs.pairs(), outcome.problems));
  const std::string real = Listing(RealTree(folder.path()));
  if (tree != real) outcome.problems += "the tree differs, " + FirstDifference(tree, real);
  return outcome;
}

// Checks every game and prints how many the derivation took and, by
// reason, how many it handed to the staged run.
void ExpectDerivationHolds(const char* corpus, const std::vector<Game>& games) {
  std::vector<Outcome> outcomes;
  for (const Game& game : games) outcomes.push_back(Check(game));
  std::map<std::string, size_t> reasons;
  size_t taken = 0;
  for (size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(outcomes[i].problems, "") << games[i].name;
    if (!outcomes[i].staged) ++taken;
    // The reason's last part is the message; before it, the record.
    const std::string& reason = outcomes[i].reason;
    if (outcomes[i].staged) ++reasons[reason.substr(reason.rfind(": ") + 2)];
  }
  std::cout << corpus << ": " << games.size() << " games, " << taken << " taken by the derivation, "
            << games.size() - taken << " handed to the staged run\n";
  for (const auto& [message, count] : reasons)
    std::cout << "  " << count << "  " << message << "\n";
}

Game GameOfCase(const damage::Case& made) {
  return {made.name, [made](const fs::path& folder) {
            testing_support::WriteFile(folder / "LINKDATA.IDX", made.first.index);
            testing_support::WriteFile(folder / "LINKDATA.BIN", made.first.data);
            if (made.second) {
              testing_support::WriteFile(folder / "LINKDATA2.IDX", made.second->index);
              testing_support::WriteFile(folder / "LINKDATA2.BIN", made.second->data);
            }
          }};
}

template <typename Writer>
Game GameOf(std::string name, Writer writer, std::string folder = "") {
  return {std::move(name), [writer](const fs::path& path) { writer.Write(path); },
          std::move(folder)};
}

TEST(DerivationCorpus, EndToEndGames) {
  const auto write = [](void (*writer)(const fs::path&)) { return writer; };
  const std::vector<Game> games = {
      {"a root without pairs", [](const fs::path&) {}},
      GameOf("both pairs with colliding numbers", e2e::PairsGame()),
      GameOf("packed and stored entries of several kinds", e2e::KindsGame()),
      GameOf("nested containers", e2e::NestedGame()),
      GameOf("a failing ZRC container", e2e::FailingZrcGame()),
      {"the sample game", write(fixtures::WriteSampleGame)},
      {"the sample game in a folder named in Japanese", write(fixtures::WriteSampleGame),
       u8"ゲーム"},
      {"the repack game", write(fixtures::WriteRepackGame)},
      {"containers nested 16 deep", write(e2e::WriteDeepGame)},
      {"a container larger than the helpers' budget",
       [](const fs::path& path) { e2e::WriteLargeGame(path, false); }},
      {"a large container failing in a middle chunk",
       [](const fs::path& path) { e2e::WriteLargeGame(path, true); }},
  };
  ExpectDerivationHolds("end-to-end games", games);
}

// The damaged corpus, a family a test, so that they run side by side.
void ExpectDamagedHold(const std::vector<damage::Case>& family) {
  if (OnWindows()) GTEST_SKIP() << "a thousand runs under Wine take too long; run natively";
  std::vector<Game> games;
  for (const damage::Case& made : family) games.push_back(GameOfCase(made));
  ExpectDerivationHolds("damaged games", games);
}

TEST(DerivationCorpus, DamagedGamesBaseAndCut) {
  std::vector<damage::Case> cases = damage::Truncations();
  cases.push_back(damage::MakeCase("the base game", damage::BaseGame()));
  for (damage::Case& colliding : damage::CollidingPairs()) cases.push_back(std::move(colliding));
  ExpectDamagedHold(cases);
}

TEST(DerivationCorpus, DamagedGamesBitFlips) {
  ExpectDamagedHold(damage::Seeded("bit flips", 400, damage::FlipBits));
}

TEST(DerivationCorpus, DamagedGamesSwappedAndZeroedWords) {
  std::vector<damage::Case> cases = damage::Seeded("swapped words", 150, damage::SwapWords);
  for (damage::Case& zeroed : damage::Seeded("zeroed words", 150, damage::ZeroWords)) {
    cases.push_back(std::move(zeroed));
  }
  ExpectDamagedHold(cases);
}

TEST(DerivationCorpus, DamagedGamesHugeAndWrappingValues) {
  std::vector<damage::Case> cases = damage::Seeded("huge values", 150, damage::PutHugeValue);
  for (damage::Case& wrapped : damage::Seeded("wrapping sizes", 100, damage::WrapSize)) {
    cases.push_back(std::move(wrapped));
  }
  ExpectDamagedHold(cases);
}

// Games at the edges of the rules: what gives no file, an empty stage 8,
// names that sort apart by bytes and by number, the second pair alone.
TEST(DerivationCorpus, EdgesOfTheRules) {
  using fixtures::PackedEntry;
  using fixtures::StoredEntry;
  const std::string sample = fixtures::SamplePayload(ContentType::G1m, "edge");
  // A PK1 whose first record is an empty slot: its table holds that one.
  const std::string emptyPk1 = fixtures::Words32({0, 16, 16, 16}) + std::string(16, 'x');
  const auto pair = [](const char* stem, std::vector<fixtures::LinkRecord> records) {
    return
        [stem, records](const fs::path& folder) { fixtures::WriteLinkData(folder, stem, records); };
  };
  std::vector<fixtures::LinkRecord> numbered(10001, StoredEntry(""));
  numbered[1000] = numbered[10000] = StoredEntry(fixtures::SamplePayload(ContentType::Pk1));
  // Stage 8 lists the entries of 10000 before those of 1001, and 1000.bin
  // between 100.bin and 101.bin.
  std::vector<fixtures::LinkRecord> apart(10001, StoredEntry(""));
  apart[1001] = StoredEntry(fixtures::MakePk1(std::vector<std::string>(1001, sample)));
  apart[10000] = StoredEntry(fixtures::SamplePayload(ContentType::Pk1));
  const std::vector<Game> games = {
      {"the second pair alone", pair("LINKDATA2", {StoredEntry(sample), StoredEntry(emptyPk1)})},
      {"records that give no file or one under 4 bytes",
       pair("LINKDATA",
            {fixtures::RawRecord({1 << 20, 0, 0, 0}), StoredEntry(""), StoredEntry("abc"),
             PackedEntry("1234567"), PackedEntry(fixtures::Words32({0, 0, 0})),
             PackedEntry(fixtures::MakeZrc({fixtures::CompressedChunk("ab")})),
             StoredEntry(fixtures::MakePk1({sample, "abc"})), StoredEntry(sample)})},
      {"a container without a file, so that stage 8 finds none",
       pair("LINKDATA", {StoredEntry(emptyPk1)})},
      {"containers of records 1000 and 10000", pair("LINKDATA", numbered)},
      {"entry folders and entries whose names sort apart from their numbers",
       pair("LINKDATA", apart)},
  };
  ExpectDerivationHolds("edges of the rules", games);
}

// Each seed is mixed into the game of the whole-run fuzz target as its
// own target reads it: a pair, a ZRC container, or any other bytes as a
// stored entry; the whole-run target's seeds say so themselves.
TEST(DerivationCorpus, FuzzSeeds) {
  const std::map<std::string, char> modes = {{"fuzz_linkdata", '\2'}, {"fuzz_zrc", '\1'}};
  std::vector<Game> games;
  for (const auto& [target, seeds] : fixtures::FuzzSeeds()) {
    for (size_t i = 0; i < seeds.size(); ++i) {
      const auto mode = modes.find(target);
      const std::string input =
          target == "fuzz_run" ? seeds[i] : (mode != modes.end() ? mode->second : '\0') + seeds[i];
      games.push_back({target + " seed " + std::to_string(i),
                       [input](const fs::path& folder) { fixtures::WriteRunGame(folder, input); }});
    }
  }
  ExpectDerivationHolds("fuzz seeds", games);
}

// Pairs in memory: LINKDATA of `records`, no LINKDATA2.
struct MemoryGame {
  fixtures::LinkDataFiles files;
  derivation::Pairs pairs;
  explicit MemoryGame(const std::vector<fixtures::LinkRecord>& records)
      : files(fixtures::MakeLinkData(records)) {
    pairs[0] = {true, io::MemorySource(files.index), io::MemorySource(files.data)};
  }
  MemoryGame(const MemoryGame&) = delete;
  MemoryGame& operator=(const MemoryGame&) = delete;
};

// PK1 containers of one entry each, nested `levels` deep around a model.
std::string NestedPk1(size_t levels) {
  const std::string inner = fixtures::SamplePayload(ContentType::G1m);
  std::string bytes;
  for (size_t level = 0; level < levels; ++level) {
    bytes += fixtures::Words32({8, static_cast<uint32_t>(8 * (levels - level - 1) + inner.size())});
  }
  return bytes + inner;
}

TEST(DerivationLimits, ContainersNestedPastTheLongestPathGoToTheStagedRun) {
  // A hundred thousand levels: a derivation without a bound would recurse
  // that deep.
  const MemoryGame game({fixtures::StoredEntry(NestedPk1(100000))});
  const derivation::Extraction derived = derivation::Derive("/game/", game.pairs);
  EXPECT_TRUE(derived.staged);
  EXPECT_EQ(derived.reason, "LINKDATA record 0: Containers nested too deep to follow.");
  EXPECT_FALSE(
      derivation::Derive("/game/", MemoryGame({fixtures::StoredEntry(NestedPk1(20))}).pairs)
          .staged);
}

TEST(DerivationLimits, APathPastTheLongestGoesToTheStagedRun) {
  const MemoryGame game({fixtures::StoredEntry(fixtures::SamplePayload(ContentType::G1m))});
  const std::string root = "/" + std::string(derivation::kLongestPath - 30, 'g') + "/";
  EXPECT_FALSE(derivation::Derive(root, game.pairs).staged);
  const derivation::Extraction derived = derivation::Derive(root + "longer/", game.pairs);
  EXPECT_TRUE(derived.staged);
  EXPECT_EQ(Slashed(derived.reason),
            root + "longer/LINKDATA/models/0000.g1m: longer than the derivation vouches for");
}

// A record no larger than a read buffer is read from the data file once:
// its header, its chunks' first words and their bytes alike; only the
// output of a stored chunk is read again where it lies. And it still
// derives to the file it was packed from.
TEST(DerivationReads, ASmallZrcRecordIsReadFromTheDataFileOnce) {
  const std::string payload = fixtures::SamplePayload(ContentType::G1m, std::string(600, 'x'));
  const std::string half = payload.substr(0, payload.size() / 2);
  const std::string rest = payload.substr(half.size());
  struct Case {
    const char* name;
    std::string zrc;
    size_t reads;
  };
  const std::vector<Case> cases = {
      {"one compressed chunk", fixtures::PackZrc(payload, payload.size()), 1},
      {"chunks of 100 bytes", fixtures::PackZrc(payload, 100), 1},
      {"a stored chunk after a compressed one",
       fixtures::MakeZrc({fixtures::CompressedChunk(half), rest}), 2},
  };
  for (const auto& [name, zrc, expectedReads] : cases) {
    ASSERT_LE(zrc.size(), io::SourceBuffer::kBufferSize) << name;
    MemoryGame game({fixtures::PackedEntry(zrc)});
    size_t reads = 0;
    const io::ByteSource data = game.pairs[0].data;
    game.pairs[0].data.read = [&reads, data](uint64_t offset, char* bytes, size_t count) {
      ++reads;
      return data.read(offset, bytes, count);
    };
    const derivation::Extraction derived = derivation::Derive("/game/", game.pairs);
    ASSERT_FALSE(derived.staged) << name << ": " << derived.reason;
    EXPECT_EQ(reads, expectedReads) << name;
    ASSERT_EQ(derived.files.size(), 1u) << name;
    EXPECT_EQ(Slashed(derived.files[0].piece.path), "LINKDATA/models/0000.g1m") << name;
    const std::unique_ptr<derivation::RecordContent> content =
        derivation::OpenContent(derived.records[0], data);
    std::string bytes(payload.size(), '\0');
    ASSERT_EQ(derived.files[0].piece.size, payload.size()) << name;
    ASSERT_TRUE(content->Source(content->Size()).read(derived.files[0].offset, &bytes[0],
                                                      bytes.size()))
        << name;
    EXPECT_EQ(bytes, payload) << name;
  }
}

// A final file as its path, offset, record and line, on a line.
std::string FileLine(const derivation::FinalFile& file) {
  return Slashed(file.piece.path) + " " + std::to_string(file.offset) + " " +
         std::to_string(file.record) + " " + std::to_string(file.line) + "\n";
}

// The pairs of the game of nested containers, read.
GamePairs NestedPairs() {
  e2e::GameFolder folder;
  e2e::NestedGame().Write(folder.path());
  return GamePairs(folder.path());
}

// A copy of the records of `derived`, their chunks with them.
std::vector<derivation::Record> RecordsOf(const derivation::Extraction& derived) {
  std::vector<derivation::Record> records(derived.records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    records[r].layout = derived.records[r].layout;
    if (derived.records[r].chunks) {
      records[r].chunks = std::make_unique<const unpack::ZrcOriginal>(*derived.records[r].chunks);
    }
  }
  return records;
}

// Told to hold only the files not written, the derivation leaves out
// exactly those whose piece is marked, and its lines and folders are the
// same as with every file, also once what the written files no longer need
// is freed: their paths, the chunks of a record whose files are all
// written, and the piece of a record whose content is one file written.
TEST(DerivationFinalFiles, TheFilesWrittenAreLeftOutAndNothingElse) {
  const GamePairs pairs = NestedPairs();
  const derivation::Extraction every = derivation::Derive("/game/", pairs.pairs());
  ASSERT_FALSE(every.staged) << every.reason;
  ASSERT_GT(every.files.size(), 3u);
  // Which files, by their place in the order the records' pieces give them.
  struct Case {
    const char* name;
    std::function<bool(size_t)> written;
    bool freesPieces;  // some record's content is one file, written
  };
  const std::vector<Case> cases = {
      {"none written", [](size_t) { return false; }, false},
      {"every other written", [](size_t at) { return at % 2 == 0; }, false},
      {"all but the first written", [](size_t at) { return at != 0; }, true},
      {"all written", [](size_t) { return true; }, true},
  };
  for (const Case& c : cases) {
    const char* name = c.name;
    derivation::Extraction left;
    left.records = RecordsOf(every);
    derivation::Begin("/game/", pairs.pairs(), left);
    std::set<std::string> expected;
    size_t at = 0;
    size_t piecesFreed = 0;
    for (derivation::Record& record : left.records) {
      if (!record.layout.hasContent) continue;
      bool everyWritten = true;
      derivation::Piece& content = derivation::OwnContent(record.layout);
      const bool oneFile = !derivation::IsContainer(content) && !content.dropped;
      derivation::ForEachFile(content, 0, [&](derivation::Piece& file, uint64_t) {
        file.written = c.written(at++);
        if (!file.written) expected.insert(Slashed(file.path));
        everyWritten = everyWritten && file.written;
      });
      const bool hadChunks = record.chunks != nullptr;
      derivation::ForgetWritten("/game/", record);
      EXPECT_EQ(record.chunks != nullptr, hadChunks && !everyWritten) << name;
      // The piece of a content that is one file written is freed, no other.
      const bool freed = !record.layout.heldContent;
      EXPECT_EQ(freed, oneFile && everyWritten) << name;
      piecesFreed += freed ? 1 : 0;
      derivation::ForEachFile(derivation::ContentOf(record.layout), 0,
                              [&](const derivation::Piece& file, uint64_t) {
                                EXPECT_EQ(file.path.empty(), file.written) << name;
                              });
    }
    EXPECT_EQ(piecesFreed != 0, c.freesPieces) << name;
    derivation::Assemble(left, derivation::FinalFiles::kNotWritten);
    ASSERT_FALSE(left.staged) << name << ": " << left.reason;
    EXPECT_EQ(ConsoleOf(left), ConsoleOf(every)) << name;
    EXPECT_EQ(left.folders, every.folders) << name;
    std::string kept, held;
    for (const derivation::FinalFile& file : every.files) {
      if (expected.count(Slashed(file.piece.path)) != 0) kept += FileLine(file);
    }
    for (const derivation::FinalFile& file : left.files) held += FileLine(file);
    EXPECT_EQ(held, kept) << name;
  }
}

// A written file's path too long for the derivation to vouch for is kept,
// so that Assemble still finds it and says the staged run is needed.
TEST(DerivationFinalFiles, APathTooLongIsKeptWhenTheRestIsFreed) {
  const GamePairs pairs = NestedPairs();
  const derivation::Extraction every = derivation::Derive("/game/", pairs.pairs());
  ASSERT_FALSE(every.staged) << every.reason;
  const std::string longRoot = "/" + std::string(derivation::kLongestPath, 'r') + "/";
  std::vector<derivation::Record> records = RecordsOf(every);
  size_t files = 0;
  for (derivation::Record& record : records) {
    if (!record.layout.hasContent) continue;
    derivation::ForEachFile(derivation::OwnContent(record.layout), 0,
                            [](derivation::Piece& file, uint64_t) { file.written = true; });
    derivation::ForgetWritten(longRoot, record);
    derivation::ForEachFile(derivation::ContentOf(record.layout), 0,
                            [&](const derivation::Piece& file, uint64_t) {
                              EXPECT_FALSE(file.path.empty());
                              ++files;
                            });
  }
  EXPECT_EQ(files, every.files.size());
}

}  // namespace
