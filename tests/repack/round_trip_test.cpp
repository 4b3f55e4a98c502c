// Round trips: a game extracted by the real extractor, its tree edited,
// the real repack run, and the pairs it wrote extracted again.
#include <regex>

#include "io/big_endian.h"
#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;
using testing_support::ReadFile;

// Edits at every depth, in stored, ZRC and container records, growing and
// shrinking; the last two leave files under 4 bytes.
void EditEverywhere(const ExtractedGame& game) {
  // The ten edits here fix the totals that EditedTreeComesBackFromTheNewPairs expects: 10 changed
  // and 2 warnings. An edit added or removed here must be counted there too. Records 2, 6 and 8 of
  // LINKDATA stay untouched on purpose, because that test compares their index records with the
  // original ones.
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "a stored record, grown"));
  std::string image = ReadFile(game.Working() / "images/0001.png");
  // The image has to be longer than 5000 bytes. With record 1's chunk length of 4096, byte 5000 is
  // byte 904 of the second chunk, so the first chunk's content stays as it was.
  image[5000] ^= 0x5A;  // one byte, in the second ZRC chunk
  game.Edit("images/0001.png", image);
  game.Edit("anim/0003/001.ktf", SamplePayload(ContentType::Ktf, std::string(40, 'k')));
  game.Edit("anim/0003/000/000.g1m", SamplePayload(ContentType::G1m, std::string(70, 'm')));
  game.Edit("gem/0004/001.wbd", SamplePayload(ContentType::Wbd, "in a PK3 in a ZRC, new"));
  // Grown by the entries' alignment, 32, so that no gap opens behind it.
  game.Edit("wbd/0005/001/000.gfx", SamplePayload(ContentType::Gfx, std::string(120, 'g')));
  // Cutting to 9000 bytes shrinks the record but still leaves more than one chunk of 8192. A file
  // already shorter than that would come through substr unchanged and would not count as an edit.
  game.Edit("wbd/0007/000.png", ReadFile(game.Working() / "wbd/0007/000.png").substr(0, 9000));
  game.Edit("LINKDATA2/models/0000.g1m", SamplePayload(ContentType::G1m, std::string(50, '2')));
  // An empty file and, below, a file of one byte: both are still packed into the new pairs, but an
  // extraction drops them, which is why each gives a warning.
  game.Edit("LINKDATA2/anim/0002/001.gvs", "");
  game.Edit("LINKDATA2/bin/0001.ksh", "k");
}

// The three modes run one after another on the same game, so anything that one of them wrote would
// still be there for the checks behind the loop.
TEST(RepackRoundTrip, UnchangedExtractionWritesNothing) {
  ExtractedGame game;
  const Files pairs = PairBytes(game.path());
  for (const char* mode : {"--dry-run", "--output", "--in-place"}) {
    std::vector<std::string> arguments = {mode};
    // The comparison goes through std::string because comparing two const char pointers would
    // compare addresses, not text. Only --output takes a folder.
    if (std::string(mode) == "--output") arguments.push_back((game.path() / "out").string());
    const testing_support::ProgramRun run = game.Repack(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Checked 18 files")) << run.output;
    EXPECT_TRUE(Contains(run.output, "0 changed, 0 left out, 0 warnings")) << run.output;
  }
  // Even the folder named with --output is not created when there is nothing to put in it.
  EXPECT_FALSE(fs::exists(game.path() / "out"));
  EXPECT_FALSE(fs::exists(game.path() / "repacked"));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
}

// One edited tree goes through the whole cycle: repacked into a folder, extracted and compared,
// repacked in place, compared with that folder, then restored. The order matters, since the
// in-place check needs the repacked folder and --restore needs what the in-place run kept.
TEST(RepackRoundTrip, EditedTreeComesBackFromTheNewPairs) {
  ExtractedGame game;
  // Taken before any run, because --in-place changes these files and the later checks need the
  // bytes from before it.
  const Files originalPairs = PairBytes(game.path());
  EditEverywhere(game);
  const testing_support::ProgramRun run = game.Repack({});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A single edit in a nested container is reported at each level it touches: the file itself, the
  // PK1 around it, the PK2 around that, and at last the index record that holds them all.
  EXPECT_TRUE(Contains(run.output, Native("changed   LINKDATA/anim/0003/000/000.g1m\n")));
  EXPECT_TRUE(Contains(run.output, Native("rebuilt   LINKDATA/anim/0003/000.pk1\n")));
  EXPECT_TRUE(Contains(run.output, Native("rebuilt   LINKDATA/anim/0003.pk2\n")));
  EXPECT_TRUE(Contains(run.output, "rebuilt   LINKDATA record 3 (stored, "));
  EXPECT_TRUE(Contains(run.output, "rebuilt   LINKDATA2 record 1 (ZRC, "));
  EXPECT_TRUE(Contains(run.output, Native("warning   LINKDATA/LINKDATA2/anim/0002/001.gvs: under "
                                          "4 bytes now; the next extraction leaves it out\n")));
  EXPECT_TRUE(Contains(run.output, Native("warning   LINKDATA/LINKDATA2/bin/0001.ksh: under 4")));
  EXPECT_TRUE(Contains(run.output, "Checked 18 files")) << run.output;
  EXPECT_TRUE(Contains(run.output, "10 changed, 0 left out, 2 warnings")) << run.output;

  const fs::path repacked = game.path() / "repacked";
  // The tree still has the two files under 4 bytes, which no extraction gives back, so they are
  // taken out of the expected side before comparing.
  EXPECT_EQ(Fingerprints(ExtractPairs(repacked)), Fingerprints(WithoutShortFiles(game.Tree())));

  // In place: the same pairs, without copies.
  ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(PairBytes(repacked)));
  // The kept index must be the one from before the run, not the new one, or a later --restore
  // would have nothing to go back to.
  EXPECT_EQ(ReadFile(game.path() / "LINKDATA.IDX.orig"), originalPairs.at("LINKDATA.IDX"));

  // Unchanged records keep their index records, and the data file begins
  // with the original one.
  for (const char* stem : {"LINKDATA", "LINKDATA2"}) {
    const std::string before = originalPairs.at(std::string(stem) + ".BIN");
    // Only the first before.size() bytes are compared: new content may follow the original data
    // but must not overwrite it, since the untouched index records still point into it.
    EXPECT_EQ(ReadFile(repacked / (std::string(stem) + ".BIN")).substr(0, before.size()), before);
  }
  const std::string index = ReadFile(repacked / "LINKDATA.IDX");
  // An index record is 32 bytes, so record 2 is bytes 64 to 95 of the file. These three are the
  // records that EditEverywhere leaves alone, and their offsets and sizes must not move.
  for (size_t unchanged : {2, 6, 8}) {
    EXPECT_EQ(index.substr(32 * unchanged, 32),
              originalPairs.at("LINKDATA.IDX").substr(32 * unchanged, 32));
  }

  // Undone: the original pairs, byte for byte, and nothing kept.
  ASSERT_EQ(game.Repack({"--restore"}).exitCode, 0);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(originalPairs));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.BIN.orig-length"));
}

// The second in-place run must give what a single run from the original pairs would give, not a
// pair with the first edit's data still inside. Comparing it byte for byte with an --output run of
// the same tree shows that, where comparing extracted files alone would not.
TEST(RepackRoundTrip, LaterInPlaceRunsStartFromTheOriginal) {
  ExtractedGame game;
  const Files originalPairs = PairBytes(game.path());
  const Files originalTree = game.Tree();
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "first edit"));
  ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "second edit, longer"));
  game.Edit("unknown/0008.unk", SamplePayload(ContentType::Unknown, "also changed"));
  ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
  EXPECT_EQ(Fingerprints(ExtractPairs(game.path())), Fingerprints(game.Tree()));
  ASSERT_EQ(game.Repack({"--output", (game.path() / "out").string()}).exitCode, 0);
  Files inPlace = PairBytes(game.path());
  // No edit touches LINKDATA2, so the out folder has no such pair. Its files are dropped here, or
  // the two sides would differ by names alone.
  inPlace.erase("LINKDATA2.IDX"), inPlace.erase("LINKDATA2.BIN");  // unchanged: not written
  EXPECT_EQ(Fingerprints(inPlace), Fingerprints(PairBytes(game.path() / "out")));

  // Edits taken back: in place gives the original pairs again.
  for (const auto& [path, bytes] : originalTree) game.Edit(path, bytes);
  const testing_support::ProgramRun run = game.Repack({"--in-place"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "the game holds its original pairs")) << run.output;
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(originalPairs));
  // Restoring must also succeed when the pairs are already the original ones, and it still has to
  // clear away the kept index.
  ASSERT_EQ(game.Repack({"--restore"}).exitCode, 0);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(originalPairs));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
}

// --in-place says once what it kept, and where; repack-edits/ holds
// exactly the edits now in the game, and goes with the last of them.
TEST(RepackRoundTrip, InPlaceKeepsTheOriginalsAndTheEditsNowInTheGame) {
  ExtractedGame game;
  const Files originalTree = game.Tree();
  const std::string folder = game.path().string() + platform::kPathSeparator;
  const std::string edits = folder + "repack-edits" + platform::kPathSeparator;
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "kept"));
  game.Edit("LINKDATA2/models/0000.g1m", SamplePayload(ContentType::G1m, "kept too"));
  testing_support::ProgramRun run = game.Repack({"--in-place"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string stem : {"LINKDATA", "LINKDATA2"}) {
    const std::string kept = "kept      the original " + stem + " pair as " + stem + ".IDX.orig, " +
                             stem + ".BIN.orig-length and " + stem + ".repack-state in " + folder +
                             "; repack --restore puts it back\n";
    // Equal results of find and rfind mean that the line occurs at most once. They are also equal
    // when it is missing, as both then give npos, so the next check is needed as well.
    EXPECT_EQ(run.output.find(kept), run.output.rfind(kept)) << run.output;
    EXPECT_TRUE(Contains(run.output, kept)) << run.output;
  }
  EXPECT_TRUE(
      Contains(run.output,
               "kept      the edits now in the game (2 files) as the mod folder " + edits + "\n"))
      << run.output;
  using Names = std::vector<std::string>;
  // Lists the folder anew at each call, so the same lambda shows its state after each of the runs
  // below.
  const auto keptEdits = [&] {
    Names names;
    for (const auto& [path, bytes] : testing_support::FilesBelow(edits)) names.push_back(path);
    return names;
  };
  // The run speaks of 2 files while the folder has three, because repack-mod.txt is not counted as
  // an edit. The names are in byte order, where capitals come before small letters, so LINKDATA2
  // stands before textures.
  EXPECT_EQ(keptEdits(), (Names{"LINKDATA/LINKDATA2/models/0000.g1m", "LINKDATA/textures/0000.g1t",
                                "repack-mod.txt"}));

  // With its original bytes back, the texture is no longer an edit and must leave the folder,
  // while the model in the other pair stays.
  game.Edit("textures/0000.g1t", originalTree.at("textures/0000.g1t"));
  ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
  EXPECT_EQ(keptEdits(), (Names{"LINKDATA/LINKDATA2/models/0000.g1m", "repack-mod.txt"}));

  game.Edit("LINKDATA2/models/0000.g1m", originalTree.at("LINKDATA2/models/0000.g1m"));
  run = game.Repack({"--in-place"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "removed   " + edits + ": the game holds no edits now\n"))
      << run.output;
  // Without edits the originals are still kept: only --restore removes them, not an in-place run
  // that happens to give the original pairs.
  EXPECT_TRUE(Contains(run.output, "kept      the original LINKDATA pair as ")) << run.output;
  EXPECT_FALSE(fs::exists(edits));
}

TEST(RepackRoundTrip, DryRunPrintsWhatWouldChangeAndWritesNothing) {
  ExtractedGame game;
  const Files pairs = PairBytes(game.path());
  game.Edit("wbd/0005/001/000.gfx", SamplePayload(ContentType::Gfx, "dry"));
  const testing_support::ProgramRun run = game.Repack({"--dry-run"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // All four lines are searched for as one string, so they must follow each other directly and run
  // from the edited file outwards to its record.
  EXPECT_TRUE(Contains(run.output, Native("changed   LINKDATA/wbd/0005/001/000.gfx\n"
                                          "rebuilt   LINKDATA/wbd/0005/001.pk3\n"
                                          "rebuilt   LINKDATA/wbd/0005.pk1\n"
                                          "rebuilt   LINKDATA record 5 (stored, ")))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "; would write ")) << run.output;
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
  EXPECT_FALSE(fs::exists(game.path() / "repacked"));
}

TEST(RepackRoundTrip, FilesNothingDerivesAreLeftOut) {
  ExtractedGame game;
  testing_support::WriteFile(game.Working() / "notes.txt", "my notes");
  testing_support::WriteFile(game.Working() / "anim/0003/001.ktf.bak", "backup");
  const testing_support::ProgramRun run = game.Repack({"--dry-run"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, Native("left out  LINKDATA/anim/0003/001.ktf.bak\n")));
  EXPECT_TRUE(Contains(run.output, Native("left out  LINKDATA/notes.txt\n")));
  EXPECT_TRUE(Contains(run.output, "0 changed, 2 left out")) << run.output;
}

// Edits that the next extraction names differently: each gives a warning
// naming the file, and the pairs are written.
TEST(RepackRoundTrip, EditsThatChangeNamesGiveWarnings) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* warning;
  };
  // The record number stays and the content picks folder and extension: G1M bytes in record 0 turn
  // textures/0000.g1t into models/0000.g1m. The second case has 3 bytes, one under the limit of 4.
  const Case cases[] = {
      {"textures/0000.g1t", SamplePayload(ContentType::G1m, "now a model"),
       "warning   LINKDATA/textures/0000.g1t: its content now reads as another kind; the next "
       "extraction gives LINKDATA/models/0000.g1m\n"},
      {"wbd/0005/000.g1c", "abc",
       "warning   LINKDATA/wbd/0005/000.g1c: under 4 bytes now; the next extraction leaves it "
       "out\n"},
  };
  for (const Case& edit : cases) {
    SCOPED_TRACE(edit.file);
    // Each case gets a game of its own, so that an earlier edit cannot add its warning to a later
    // run.
    ExtractedGame game;
    game.Edit(edit.file, edit.bytes);
    const testing_support::ProgramRun run = game.Repack({});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, Native(edit.warning))) << run.output;
    EXPECT_TRUE(fs::exists(game.path() / "repacked" / "LINKDATA.IDX"));
  }
}

// Sizes that the containers' shape tests would refuse as they stand: a PK2
// entry that is no multiple of 16 gets zero padding, which the changed line
// names; a grown PK3 entry moves the next one to the container's alignment.
TEST(RepackRoundTrip, ContainersKeepTheirShapeWhateverTheSizes) {
  ExtractedGame game;
  // The added x puts the length one byte past a multiple of 16, so 15 zero bytes are needed to
  // reach the next one. The padding line expected below depends on that.
  const std::string ktf = SamplePayload(ContentType::Ktf, "not a multiple of 16") + "x";
  const std::string gfx = SamplePayload(ContentType::Gfx, std::string(100, 'g'));
  game.Edit("anim/0003/001.ktf", ktf);
  game.Edit("wbd/0005/001/000.gfx", gfx);
  const testing_support::ProgramRun run = game.Repack({});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string padding = std::to_string(15) + " zero bytes of padding added behind it";
  EXPECT_TRUE(
      Contains(run.output, Native("changed   LINKDATA/anim/0003/001.ktf (" + padding + ")\n")))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "2 changed, 0 left out, 0 warnings")) << run.output;
  Files expected = game.Tree();
  // The padding becomes part of the entry, and an extraction cannot tell it from content. The
  // expected file therefore has the zeros that the edited one in the tree lacks.
  expected["anim/0003/001.ktf"] = fixtures::PadTo16(ktf);
  EXPECT_EQ(Fingerprints(ExtractPairs(game.path() / "repacked")),
            Fingerprints(PairPart(expected, "LINKDATA")));
}

// PK2 containers that hold PK1 and PK3 containers and other PK2s, stored
// and packed into ZRC chunks.
void WriteNestedGame(const fs::path& folder) {
  using fixtures::MakePk1;
  using fixtures::MakePk2;
  using fixtures::MakePk3;
  // Each leaf has its own seed, so no two have the same noise and a swapped or misplaced entry
  // shows up in the comparison. The sizes are mostly uneven, to put the containers' alignment to
  // work.
  auto leaf = [](ContentType type, size_t size, uint32_t seed) {
    return SamplePayload(type, fixtures::NoiseBytes(size, seed));
  };
  // Record 1 has over 19000 bytes of leaves packed at 4096 bytes a chunk, so its nested containers
  // run across several chunks. Records 0 and 2 are the stored ones.
  fixtures::WriteLinkData(
      folder, "LINKDATA",
      {fixtures::StoredEntry(
           MakePk2({MakePk1({leaf(ContentType::G1m, 100, 1), leaf(ContentType::Kps, 37, 2),
                             leaf(ContentType::Ktf, 250, 3)}),
                    MakePk3({leaf(ContentType::Slo, 60, 4), leaf(ContentType::Wbd, 90, 5)}),
                    leaf(ContentType::Wav, 70, 6)})),
       fixtures::PackedEntry(fixtures::PackZrc(
           MakePk2({MakePk3({leaf(ContentType::Gfx, 3000, 7),
                             MakePk1({leaf(ContentType::G1a, 5000, 8),
                                      leaf(ContentType::G2a, 1234, 9)})}),
                    leaf(ContentType::Png, 9000, 10),
                    MakePk1({leaf(ContentType::Clk, 700, 11), leaf(ContentType::O2o, 333, 12)})}),
           4096)),
       fixtures::StoredEntry(
           MakePk2({MakePk2({leaf(ContentType::Ost, 48, 13), leaf(ContentType::Gvs, 64, 14)}),
                    leaf(ContentType::Wbh, 20, 15)}))});
}

// The padding that the changed lines of `output` name, by path from LINKDATA/.
std::map<std::string, size_t> Paddings(const std::string& output) {
  // For a line that names LINKDATA/anim/0003/001.ktf with 15 zero bytes, the map gets the key
  // anim/0003/001.ktf with the value 15. Changed lines without padding do not match and are
  // absent.
  std::map<std::string, size_t> paddings;
  // The dot behind LINKDATA stands for either path separator. The regex needs a name of its own
  // because the iterators refer to it for as long as they run.
  const std::regex line("changed   LINKDATA.(\\S+) \\(([0-9]+) zero bytes of padding added");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::string path = (*it)[1].str();
    // The program prints the platform's separator, while the keys of the tree use a slash, so the
    // path is converted before it serves as a key.
    for (char& c : path) {
      if (c == platform::kPathSeparator) c = '/';
    }
    paddings[path] = std::stoul((*it)[2].str());
  }
  return paddings;
}

// One pass keeps every size and the other grows and shrinks files in turn, so that entries move
// within their containers at each level.
TEST(RepackRoundTrip, NestedContainersTakeEditsAtEveryDepth) {
  for (const bool sameSize : {true, false}) {
    SCOPED_TRACE(sameSize ? "same sizes" : "other sizes");
    ExtractedGame game(WriteNestedGame);
    size_t n = 0;
    for (const auto& [path, bytes] : game.Tree()) {
      std::string edited = bytes;
      if (sameSize) {
        // Flips one bit and leaves the size alone. Each file must be longer than 30 bytes, and the
        // byte must not decide the file's kind, or the run would give a warning.
        edited[30] ^= 0x20;
      } else if (n++ % 2 == 0) {
        edited += std::string(1 + n * 7, 'g');
      } else {
        edited.resize(bytes.size() - 1 - n % 13);
      }
      game.Edit(path, edited);
    }
    const testing_support::ProgramRun run = game.Repack({});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The space in front of the 0 keeps a count such as 10 left out from matching.
    EXPECT_TRUE(Contains(run.output, " 0 left out, 0 warnings")) << run.output;
    Files expected = game.Tree();
    const std::map<std::string, size_t> paddings = Paddings(run.output);
    if (sameSize) EXPECT_TRUE(paddings.empty()) << run.output;
    // Adds to each expected file the zeros that the run reported, since the extraction returns
    // them too. A reported path that is not in the tree makes at() throw, which fails the test.
    for (const auto& [path, padding] : paddings) expected.at(path).append(padding, '\0');
    EXPECT_EQ(Fingerprints(ExtractPairs(game.path() / "repacked")), Fingerprints(expected));
  }
}

TEST(RepackRoundTrip, TheProgramsFolderIsTheDefaultGame) {
  ExtractedGame game;
  game.Edit("unknown/0008.unk", SamplePayload(ContentType::Unknown, "edited"));
  const fs::path program = game.path() / fs::path(REPACK_PATH).filename();
  fs::copy_file(fs::path(REPACK_PATH), program);
  testing_support::ScratchFolder elsewhere;
  // The program gets no arguments and the other folder holds no game, so it can find the pairs
  // only by where it lies itself.
  const testing_support::ProgramRun run = testing_support::RunProgram(program, elsewhere.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ExtractPairs(game.path() / "repacked").at("unknown/0008.unk"),
            SamplePayload(ContentType::Unknown, "edited"));
}

// The index field `field` (0 offset, 1 unpacked size) of record `number`
// of the pair in `folder`.
uint64_t IndexField(const fs::path& folder, size_t number, size_t field) {
  // A record is four big-endian words of 8 bytes. The unpacked size of record 4 is at 32 * 4 + 8 =
  // byte 136. The record must exist, as nothing checks the range.
  const std::string index = testing_support::ReadFile(folder / "LINKDATA.IDX");
  return io::LoadBigEndian(&index[32 * number + 8 * field], 8);
}

// The chunk count of the ZRC record `number` of the pair in `folder`.
uint64_t ChunkCount(const fs::path& folder, size_t number) {
  const std::string data = testing_support::ReadFile(folder / "LINKDATA.BIN");
  // The count is the 4-byte big-endian word that starts 4 bytes into the record. The number means
  // a chunk count only for a ZRC record, so callers must not pass a stored one.
  return io::LoadBigEndian(&data[IndexField(folder, number, 0) + 4], 4);
}

// A ZRC record of several chunks keeps the output length of its first
// chunk (record 1: 4096, record 7: 8192), whatever else changed; one of a
// single chunk (record 4) takes the pair's most common one (4096 and 8192
// once each: the smaller).
TEST(RepackRoundTrip, ZrcRecordsKeepTheirChunkLength) {
  // The edits are a list, so the first one can name the case in the trace. The map has only the
  // records whose chunk length is checked.
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    std::map<size_t, uint64_t> chunkLengths;  // by record
  };
  // The sizes are chosen so that the two lengths give different counts: 20000 bytes make 5 chunks
  // of 4096 but 3 of 8192, and 5000 bytes make 2 against 1. A smaller edit could pass with the
  // wrong length.
  const std::string bigImage = SamplePayload(ContentType::Png, std::string(20000, 'p'));
  const std::string wbd = SamplePayload(ContentType::Wbd, std::string(5000, 'w'));
  const Case cases[] = {
      {{{"images/0001.png", bigImage}}, {{1, 4096}}},
      {{{"images/0001.png", bigImage}, {"gem/0004/001.wbd", wbd}}, {{1, 4096}, {4, 4096}}},
      {{{"wbd/0007/000.png", bigImage + bigImage}, {"gem/0004/001.wbd", wbd}},
       {{7, 8192}, {4, 4096}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edits.front().first);
    ExtractedGame game;
    for (const auto& [path, bytes] : c.edits) game.Edit(path, bytes);
    ASSERT_EQ(game.Repack({}).exitCode, 0);
    const fs::path repacked = game.path() / "repacked";
    for (const auto& [record, length] : c.chunkLengths) {
      // The size comes from the new index, so it covers the containers around the edited file too.
      // The count is that size divided by the chunk length, rounded up: (20000 + 4095) / 4096
      // gives 5.
      const uint64_t size = IndexField(repacked, record, 1);
      EXPECT_EQ(ChunkCount(repacked, record), (size + length - 1) / length) << record;
    }
    // Only LINKDATA changed, so only LINKDATA was written.
    EXPECT_EQ(Fingerprints(ExtractPairs(repacked)),
              Fingerprints(PairPart(game.Tree(), "LINKDATA")));
  }
}

}  // namespace
}  // namespace repack_test
