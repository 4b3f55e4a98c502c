// The extractor given options, run as a user runs it: --only writes
// exactly the matching files of a full run, with only their folders, into
// the game folder or --output's; usage errors, bad patterns and refusals
// end with their exit code and message, and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "e2e/game_folder.h"
#include "e2e/games.h"
#include "io/path_pattern.h"

namespace e2e {
namespace {

bool OnWindows() { return platform::kPathSeparator == '\\'; }

// The sample game with the nested containers of NestedGame as its second pair.
void WriteOptionsGame(const fs::path& root) {
  fixtures::WriteSampleGame(root);
  WriteNestedAsSecondPair(root);
}

// The files of the whole extraction, from LINKDATA/.
const Files& FullTree() {
  static const Files tree = [] {
    GameFolder game;
    WriteOptionsGame(game.path());
    game.RunOnce(game.program(), {});
    return testing_support::FilesBelow(game.Working());
  }();
  return tree;
}

// The files of the full tree that match one of `patterns`.
Files Matching(const std::vector<std::string>& patterns) {
  Files files;
  for (const auto& [path, bytes] : FullTree()) {
    for (const std::string& pattern : patterns) {
      if (io::MatchesPattern(pattern, path, OnWindows())) files[path] = bytes;
    }
  }
  return files;
}

// A run with the game folder named; its output with line ends as "\n".
testing_support::ProgramRun RunWith(const GameFolder& game, std::vector<std::string> arguments) {
  testing_support::ScratchFolder elsewhere;
  arguments.insert(arguments.begin(), {"--game", game.path().string()});
  testing_support::ProgramRun run =
      testing_support::RunProgram(game.program(), elsewhere.path(), arguments);
  run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
  return run;
}

// The files of the tree of `game` that match `pattern`.
Files MatchingBelow(const GameFolder& game, const std::string& pattern) {
  Files files;
  for (const auto& [path, bytes] : testing_support::FilesBelow(game.Working())) {
    if (io::MatchesPattern(pattern, path, OnWindows())) files[path] = bytes;
  }
  return files;
}

// Nothing but the pairs and the program in the game folder.
void ExpectNothingWritten(const GameFolder& game) {
  EXPECT_FALSE(fs::exists(game.Working()));
  EXPECT_FALSE(fs::exists(game.Partial()));
}

const std::vector<std::vector<std::string>> kPatternSets = {
    {"textures/*"},
    {"**/*.g1m"},
    {"anim/0005/**"},
    {"LINKDATA/images/0001.png", "LINKDATA2/wbd/*/*"},
    {"**"},
    {"LINKDATA2/**"},
    {"**/0001.*"},
};

TEST(OptionsRun, OnlyWritesExactlyTheMatchingFilesOfAFullRunAndTheirFolders) {
  for (const std::vector<std::string>& patterns : kPatternSets) {
    GameFolder game;
    WriteOptionsGame(game.path());
    std::vector<std::string> arguments;
    std::vector<std::string> relative;
    for (const std::string& pattern : patterns) {
      arguments.insert(arguments.end(), {"--only", pattern});
      relative.push_back(pattern.compare(0, 9, "LINKDATA/") == 0 ? pattern.substr(9) : pattern);
    }
    const testing_support::ProgramRun run = RunWith(game, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const Files expected = Matching(relative);
    ASSERT_FALSE(expected.empty());
    // The manifest lists the parents of every file: no other folder may be there.
    EXPECT_EQ(TreeManifest(game.Working()), Manifest(expected)) << patterns[0];
    EXPECT_FALSE(fs::exists(game.Partial()));
  }
}

// A record written on the size its chunks promise, and again on its own:
// the files of the first try that were chosen go, and their folders.
TEST(OptionsRun, OnlyWritesARecordThatBreaksItsPromiseAsAFullRunDoes) {
  for (const BrokenPromiseGame& test : BrokenPromiseGames()) {
    SCOPED_TRACE(test.name);
    GameFolder full, chosen;
    test.Write(full.path());
    test.Write(chosen.path());
    full.RunOnce(full.program(), {});
    // Noise is of unknown kind: the files of either try, and their folders.
    const std::string pattern = "**/*.unk";
    const testing_support::ProgramRun run = RunWith(chosen, {"--only", pattern});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Files expected = MatchingBelow(full, pattern);
    EXPECT_EQ(chosen.WorkingManifest(), Manifest(expected));
  }
}

// A container of more output than a deriving thread keeps, its chunks
// decoded on every core: only the chosen entry is written.
TEST(OptionsRun, OnlyWritesOneEntryOfALargeContainerDecodedOnEveryCore) {
  const std::string content = ManyEntryContainer();
  GameFolder full, chosen;
  for (const GameFolder* game : {&full, &chosen}) {
    fixtures::WriteLinkData(game->path(), "LINKDATA",
                            {fixtures::StoredEntry(content.substr(0, 4096)),
                             fixtures::PackedEntry(fixtures::PackZrc(content, 128 * 1024))});
  }
  full.RunOnce(full.program(), {});
  const std::string pattern = "**/017.*";
  const testing_support::ProgramRun run = RunWith(chosen, {"--only", pattern});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Files expected = MatchingBelow(full, pattern);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(testing_support::FilesBelow(chosen.Working()), expected);
  EXPECT_EQ(chosen.WorkingManifest(), Manifest(expected));
}

TEST(OptionsRun, OnlyStopsAtDamageInARecordAPatternReachesAndAtNoOther) {
  const FailingZrcGame failing;  // record 0 damaged, 1 a model, 2 a sound
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    Files written;
  };
  const std::vector<Case> cases = {
      {{"--only", "models/0001.g1m"}, 0, {{"models/0001.g1m", SamplePayload(ContentType::G1m)}}},
      {{"--only", "sounds/0002.wav", "--only", "models/0001.*"},
       0,
       {{"models/0001.g1m", SamplePayload(ContentType::G1m)}, {"sounds/0002.wav", failing.stored}}},
      {{"--only", "images/0000.png"}, 1, {}},
      // Any record may be a sound: the damaged one too.
      {{"--only", "sounds/*"}, 1, {}},
  };
  for (const Case& c : cases) {
    GameFolder game;
    failing.Write(game.path());
    const testing_support::ProgramRun run = RunWith(game, c.arguments);
    ASSERT_EQ(run.exitCode, c.exitCode) << c.arguments[1] << ": " << run.output;
    if (c.exitCode == 0) {
      EXPECT_EQ(TreeManifest(game.Working()), Manifest(c.written)) << c.arguments[1];
      EXPECT_FALSE(fs::exists(game.Partial()));
    } else {
      EXPECT_NE(run.output.find("cannot extract this game: LINKDATA record 0: "), std::string::npos)
          << run.output;
      ExpectNothingWritten(game);
    }
  }
}

// The first damaged record in index order is named, also when a large
// damaged record after it, which is derived before the others, fails
// while the records before it are still to be derived.
TEST(OptionsRun, TheFirstDamagedRecordIsNamedWhenALargeOneAfterItFailsFirst) {
  const size_t chunk = 128 * 1024;
  std::vector<std::string> chunks =
      fixtures::CompressedChunks(fixtures::NoiseBytes(40 * chunk, 3), chunk);
  std::string small = fixtures::CompressedChunk(fixtures::NoiseBytes(3000, 1));
  chunks[0][4] = small[4] = 0;  // not a zlib header
  constexpr size_t kBefore = 5000;
  std::vector<fixtures::LinkRecord> records;
  for (size_t r = 0; r < kBefore; ++r) {
    records.push_back(fixtures::StoredEntry(fixtures::NoiseBytes(100, static_cast<uint32_t>(r))));
  }
  records.push_back(fixtures::PackedEntry(fixtures::MakeZrc({small})));
  records.push_back(fixtures::PackedEntry(fixtures::MakeZrc(chunks)));
  GameFolder game;
  fixtures::WriteLinkData(game.path(), "LINKDATA", records);
  const testing_support::ProgramRun run = RunWith(game, {"--list"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("cannot extract this game: LINKDATA record " + std::to_string(kBefore) +
                            ": "),
            std::string::npos)
      << run.output;
}

TEST(OptionsRun, OutputWritesTheTreeIntoAnotherFolderNamedInAnyLanguage) {
  GameFolder game(fs::u8path(u8"ゲーム"));
  WriteOptionsGame(game.path());
  testing_support::ScratchFolder scratch;
  const fs::path output = scratch.path() / fs::u8path(u8"出力");
  const testing_support::ProgramRun run = RunWith(game, {"--output", output.string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(TreeManifest(output / "LINKDATA"), Manifest(FullTree()));
  ExpectNothingWritten(game);

  // A second run would write over it: refused.
  const testing_support::ProgramRun again =
      RunWith(game, {"--only", "textures/*", "--output", output.string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("exists"), std::string::npos) << again.output;
  EXPECT_EQ(TreeManifest(output / "LINKDATA"), Manifest(FullTree()));
}

TEST(OptionsRun, ListNamesEveryFileOfAFullRunInAFolderNamedInJapanese) {
  GameFolder game(fs::u8path(u8"ゲーム"));
  WriteOptionsGame(game.path());
  const testing_support::ProgramRun text = RunWith(game, {"--list"});
  const testing_support::ProgramRun json = RunWith(game, {"--list", "--json", "--only", "**/*.g1m"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(json.exitCode, 0);
  std::map<std::string, std::string> listed;
  std::istringstream lines(text.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "path\tsize\tkind\tpair\trecord");
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    listed[line.substr(0, tab)] = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
  }
  std::map<std::string, std::string> expected;
  for (const auto& [path, bytes] : FullTree()) {
    expected["LINKDATA/" + path] = std::to_string(bytes.size());
  }
  EXPECT_EQ(listed, expected);
  EXPECT_NE(json.output.find("{\"path\":\"LINKDATA/LINKDATA2/"), std::string::npos) << json.output;
  EXPECT_EQ(json.output.find("\"kind\":\"png\""), std::string::npos) << json.output;
  ExpectNothingWritten(game);
}

TEST(OptionsRun, UsageErrorsAndBadPatternsEndWithExitCodeTwoAndTheirMessage) {
  GameFolder game;
  WriteOptionsGame(game.path());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--only"}, "--only needs a pattern"},
      {{"--only", ""}, "--only '' is empty"},
      {{"--only", "/textures/*"}, "--only '/textures/*' starts with '/'"},
      {{"--only", "../LINKDATA.IDX"}, "--only '../LINKDATA.IDX' has a part '..'"},
      {{"--only", "textures//*"}, "--only 'textures//*' has an empty part"},
      {{"--json"}, "--json goes with --list"},
      {{"--list", "--output", "x"}, "--list writes nothing"},
      {{"--output"}, "--output needs a folder"},
  };
  for (const auto& [arguments, message] : cases) {
    const testing_support::ProgramRun run = RunWith(game, arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments[0];
    EXPECT_NE(run.output.find("extractor: " + message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Usage: extractor"), std::string::npos);
    ExpectNothingWritten(game);
  }
  const testing_support::ProgramRun help = RunWith(game, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--only PATTERN"), std::string::npos);
}

TEST(OptionsRun, RefusalsEndWithExitCodeOneAndWriteNothing) {
  GameFolder game;
  WriteOptionsGame(game.path());
  const testing_support::ProgramRun unmatched =
      RunWith(game, {"--only", "textures/*", "--only", "nothing/**"});
  EXPECT_EQ(unmatched.exitCode, 1);
  EXPECT_NE(unmatched.output.find("--only 'nothing/**' matches no file"), std::string::npos)
      << unmatched.output;
  ExpectNothingWritten(game);
  // Nor is the folder --output names left behind.
  testing_support::ScratchFolder scratch;
  const fs::path output = scratch.path() / "new";
  const testing_support::ProgramRun unmatchedElsewhere =
      RunWith(game, {"--only", "textures/*", "--only", "nothing/**", "--output", output.string()});
  EXPECT_EQ(unmatchedElsewhere.exitCode, 1);
  EXPECT_FALSE(fs::exists(output)) << unmatchedElsewhere.output;

  GameFolder damaged;
  FailingZrcGame().Write(damaged.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list"}, {"--only", "**"}}) {
    const testing_support::ProgramRun run = RunWith(damaged, arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("cannot extract this game: LINKDATA record"), std::string::npos)
        << run.output;
    ExpectNothingWritten(damaged);
  }

  game.Place("textures/0000.g1t", "kept");
  const testing_support::ProgramRun existing = RunWith(game, {"--only", "textures/*"});
  EXPECT_EQ(existing.exitCode, 1);
  EXPECT_NE(existing.output.find("exists"), std::string::npos) << existing.output;
  EXPECT_EQ(testing_support::FilesBelow(game.Working()), (Files{{"textures/0000.g1t", "kept"}}));
}

}  // namespace
}  // namespace e2e
