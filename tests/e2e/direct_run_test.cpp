// The direct path's own cases: kills at any moment, a leftover folder of a
// killed run, a failed write, a folder that cannot be made, and a run that
// gives up after lines were printed.
#include <gtest/gtest.h>

#include <random>

#include "e2e/game_folder.h"
#include "e2e/games.h"
#include "pipeline/direct.h"
#include "unpack/linkdata.h"

namespace e2e {
namespace {

bool OnWindows() { return platform::kPathSeparator == '\\'; }

// A console with the game's root as "<root>/".
std::string WithRootNamed(std::string console, const GameFolder& game) {
  const std::string root = fs::canonical(game.path()).string() + platform::kPathSeparator;
  for (size_t at; (at = console.find(root)) != std::string::npos;) {
    console.replace(at, root.size(), "<root>/");
  }
  return console;
}

// The nested game and the large container: many files, one of them large.
void WriteMixedGame(const fs::path& root) {
  WriteLargeGame(root, false);
  WriteNestedAsSecondPair(root);
}

struct Outcome {
  std::string console;  // with the root as "<root>/"
  std::string tree;
};

// What the stages alone give for the game.
const Outcome& Staged() {
  static const Outcome staged = [] {
    GameFolder game;
    WriteMixedGame(game.path());
    const std::string console = game.RunOnce(game.StagedProgram(), {"staged"});
    return Outcome{WithRootNamed(console, game), game.WorkingManifest()};
  }();
  return staged;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The program's run of the game as it is now must be the stages' whole result.
void ExpectTheWholeResult(const GameFolder& game) {
  EXPECT_EQ(WithRootNamed(game.RunOnce(game.program(), {}), game), Staged().console);
  EXPECT_EQ(game.WorkingManifest(), Staged().tree);
}

// File sizes at which the runs below stop: within the large file, spread
// from a fixed seed, and in the small files before it.
std::vector<uint64_t> StopPoints() {
  std::vector<uint64_t> points = {1, 200, LargeOutput().size() / 3, LargeOutput().size() / 2};
  std::mt19937_64 random(21);
  for (int i = 0; i < 4; ++i) points.push_back(4096 + random() % (LargeOutput().size() - 4096));
  return points;
}

TEST(DirectRun, TheGameIsWrittenByTheDirectPathAsTheStagesWouldWriteIt) {
  GameFolder game;
  WriteMixedGame(game.path());
  ExpectTheWholeResult(game);
  EXPECT_NE(Staged().console.find("EXTRACTION DONE!!!"), std::string::npos);
}

// A large record whose chunks give other lengths than its first: the size
// they promise is not its size, and what was written on that size goes,
// also the entry folder of a container that the promised size made.
TEST(DirectRun, ARecordWhoseChunksBreakTheirPromiseIsWrittenOnItsSize) {
  for (const BrokenPromiseGame& test : BrokenPromiseGames()) {
    SCOPED_TRACE(test.name);
    GameFolder staged, direct;
    for (const GameFolder* game : {&staged, &direct}) test.Write(game->path());
    const std::string expected =
        WithRootNamed(staged.RunOnce(staged.StagedProgram(), {"staged"}), staged);
    EXPECT_EQ(WithRootNamed(direct.RunOnce(direct.program(), {}), direct), expected);
    EXPECT_EQ(direct.WorkingManifest(), staged.WorkingManifest());
  }
}

// A record of more output than a deriving thread keeps, decoded in runs
// of chunks on every core: a leaf and a container whose entries straddle
// chunks and share them, whole or with a middle chunk damaged, and such
// records side by side, whose runs are posted while the others' are run,
// give the stages' console and tree.
TEST(DirectRun, ALargeRecordDecodedOnEveryCoreIsTheStagesResult) {
  const size_t chunk = 128 * 1024;
  std::string leaf = fixtures::NoiseBytes(80 * chunk + 1000, 7);
  const std::string container = ManyEntryContainer();
  const struct {
    const char* name;
    const std::string& content;
    bool damaged;
    size_t records;  // of this content, side by side
  } cases[] = {{"a leaf", leaf, false, 1},
               {"a container of many entries", container, false, 1},
               {"a leaf with a damaged middle chunk", leaf, true, 1},
               {"a container with a damaged middle chunk", container, true, 1},
               {"leaves side by side", leaf, false, 4},
               {"containers side by side, one damaged", container, true, 4}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> chunks = fixtures::CompressedChunks(test.content, chunk);
    std::vector<fixtures::LinkRecord> records = {
        fixtures::PackedEntry(fixtures::PackZrc(leaf.substr(0, 5000), 4096))};
    for (size_t r = 0; r < test.records; ++r) {
      const bool damaged = test.damaged && r == test.records / 2;
      if (damaged) chunks[chunks.size() / 2].back() ^= 1;  // its checksum
      records.push_back(fixtures::PackedEntry(fixtures::MakeZrc(chunks)));
      if (damaged) chunks[chunks.size() / 2].back() ^= 1;
    }
    records.push_back(fixtures::StoredEntry(test.content.substr(0, 4096)));
    GameFolder staged, direct;
    for (const GameFolder* game : {&staged, &direct}) {
      fixtures::WriteLinkData(game->path(), "LINKDATA", records);
    }
    const std::string expected =
        WithRootNamed(staged.RunOnce(staged.StagedProgram(), {"staged"}), staged);
    EXPECT_EQ(WithRootNamed(direct.RunOnce(direct.program(), {}), direct), expected);
    EXPECT_EQ(direct.WorkingManifest(), staged.WorkingManifest());
    EXPECT_EQ(expected.find("EXTRACTION DONE!!!") == std::string::npos, test.damaged) << expected;
  }
}

// A kill leaves no working folder or the whole tree; the next run removes
// what is left and gives the whole result.
TEST(DirectRun, AKillAtAnyMomentLeavesNoWorkingFolderOrTheWholeTree) {
  if (OnWindows()) GTEST_SKIP() << "killed by a file size limit, which Windows has not";
  for (uint64_t bytes : StopPoints()) {
    SCOPED_TRACE("killed at " + std::to_string(bytes) + " bytes");
    GameFolder game;
    WriteMixedGame(game.path());
    testing_support::ScratchFolder elsewhere;
    const fs::path console = elsewhere.path() / "console.txt";
    // The console's own file is limited too: a kill in it is a kill as good.
    testing_support::RunKilledAtFileSize(game.program(), elsewhere.path(), console, bytes);
    const std::string shown = WithRootNamed(testing_support::ReadFile(console), game);
    EXPECT_TRUE(StartsWith(Staged().console, shown)) << shown;
    if (fs::exists(game.Working())) {
      EXPECT_EQ(game.WorkingManifest(), Staged().tree);
    } else {
      fs::remove(console);
      ExpectTheWholeResult(game);
      EXPECT_FALSE(fs::exists(fs::symlink_status(game.Partial())));
    }
  }
}

TEST(DirectRun, TheLeftoverFolderOfAKilledRunIsRemovedFirst) {
  GameFolder game;
  WriteMixedGame(game.path());
  fs::create_directories(game.Partial() / "LINKDATA2" / "bin");
  testing_support::WriteFile(game.Partial() / "LINKDATA2" / "bin" / "0000.g1m", "half written");
  testing_support::WriteFile(game.Partial() / "0001.bin", "left behind");
  ExpectTheWholeResult(game);
  EXPECT_FALSE(fs::exists(fs::symlink_status(game.Partial())));
}

// Only a real folder of the name is the leftover: a file or a link of the
// name stays, and the stages give the result, as the folder cannot be made.
TEST(DirectRun, AFolderThatCannotBeMadeLeavesTheRunToTheStages) {
  {
    GameFolder game;
    WriteMixedGame(game.path());
    testing_support::WriteFile(game.Partial(), "a file of the user's");
    ExpectTheWholeResult(game);
    EXPECT_EQ(testing_support::ReadFile(game.Partial()), "a file of the user's");
  }
  if (OnWindows()) return;  // no symbolic links to folders without rights there
  GameFolder game;
  WriteMixedGame(game.path());
  testing_support::ScratchFolder target;
  testing_support::WriteFile(target.path() / "kept", "not the run's");
  fs::create_directory_symlink(target.path(), game.Partial());
  EXPECT_EQ(WithRootNamed(game.RunOnce(game.program(), {}), game), Staged().console);
  EXPECT_EQ(game.WorkingManifest(), Staged().tree);
  EXPECT_TRUE(fs::is_symlink(game.Partial()));
  EXPECT_EQ(testing_support::ReadFile(target.path() / "kept"), "not the run's");
}

// A write that fails, as on a full disk, after lines were printed: the
// lines so far, the stages' message, and nothing left of the run.
TEST(DirectRun, AFailedWriteEndsWithTheStagesMessageAndLeavesNothing) {
  if (OnWindows()) GTEST_SKIP() << "no file size limit on Windows";
  for (uint64_t bytes : StopPoints()) {
    if (bytes < 4096) continue;  // the console file's own limit
    SCOPED_TRACE("writes fail past " + std::to_string(bytes) + " bytes");
    GameFolder game;
    WriteMixedGame(game.path());
    testing_support::ScratchFolder elsewhere;
    const fs::path console = elsewhere.path() / "console.txt";
    ASSERT_TRUE(
        testing_support::RunWithFileSizeLimit(game.program(), elsewhere.path(), console, bytes));
    const std::string shown = WithRootNamed(testing_support::ReadFile(console), game);
    const std::string failure = "Write failure.\n";
    ASSERT_GT(shown.size(), failure.size());
    EXPECT_EQ(shown.substr(shown.size() - failure.size()), failure);
    EXPECT_TRUE(StartsWith(Staged().console, shown.substr(0, shown.size() - failure.size())))
        << shown;
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.Working())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.Partial())));
  }
}

// A direct run that gives up after printing lines: the stages go on from
// the line after them, and what was printed is the start of their console.
TEST(DirectRun, AGiveUpAfterLinesLeavesTheRestToTheStages) {
  for (size_t files : {1, 3, 10}) {
    SCOPED_TRACE("gives up after " + std::to_string(files) + " files");
    GameFolder game;
    WriteMixedGame(game.path());
    const std::string console = WithRootNamed(
        game.RunOnce(game.StagedProgram(), {"give-up-after", std::to_string(files)}), game);
    EXPECT_EQ(console, Staged().console);
    EXPECT_EQ(game.WorkingManifest(), Staged().tree);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.Partial())));
  }
}

// A game larger than the direct run's derivation may hold is left to the
// stages: before any line when its records alone pass the most, else once
// the pieces of the records derived pass it, after the lines printed of
// them. Within the most, the direct run gives the whole result.
TEST(DirectRun, AGameLargerThanTheDerivationMayHoldIsLeftToTheStages) {
  GameFolder probe;
  WriteMixedGame(probe.path());
  uint64_t records = 0;
  for (const char* index : {"LINKDATA.IDX", "LINKDATA2.IDX"}) {
    records += fs::file_size(probe.path() / index) / unpack::kIdxRecordSize;
  }
  struct Case {
    uint64_t most;
    bool direct;  // the direct run takes the game
  };
  const Case cases[] = {{0, false},
                        {pipeline::HeldBytes(records, 0) - 1, false},
                        {pipeline::HeldBytes(records, 0), false},
                        {pipeline::HeldBytes(records, 3), false},
                        {pipeline::HeldBytes(records, 100000), true}};
  for (const Case& test : cases) {
    SCOPED_TRACE("at most " + std::to_string(test.most) + " bytes");
    GameFolder alone, game;
    for (GameFolder* folder : {&alone, &game}) WriteMixedGame(folder->path());
    const std::string most = std::to_string(test.most);
    const std::string shown = WithRootNamed(
        alone.RunOnce(alone.StagedProgram(), {"direct-only", "hold-at-most", most}), alone);
    if (test.direct) {
      EXPECT_EQ(shown, Staged().console);
    } else {
      EXPECT_TRUE(StartsWith(Staged().console, shown)) << shown;
      EXPECT_EQ(shown.find("STAGE 4"), std::string::npos) << shown;
      EXPECT_FALSE(fs::exists(fs::symlink_status(alone.Working())));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(alone.Partial())));

    const std::string console =
        WithRootNamed(game.RunOnce(game.StagedProgram(), {"hold-at-most", most}), game);
    EXPECT_EQ(console, Staged().console);
    EXPECT_EQ(game.WorkingManifest(), Staged().tree);
  }
}

// A damaged record met in stage 3, after stage 3 printed the lines of the
// records before it: the direct path has printed them, as it derives, and
// no more, and the stages go on from there.
TEST(DirectRun, ADamagedRecordInStageThreeComesAfterTheLinesBeforeIt) {
  constexpr size_t kRecords = 5;
  for (size_t damaged : {size_t{0}, size_t{2}, kRecords - 1}) {
    SCOPED_TRACE("record " + std::to_string(damaged) + " damaged");
    std::vector<fixtures::LinkRecord> records;
    for (size_t r = 0; r < kRecords; ++r) {
      std::string chunk = fixtures::CompressedChunk(fixtures::NoiseBytes(3000, r + 1));
      if (r == damaged) chunk[4] = 0;  // not a zlib header
      records.push_back(fixtures::PackedEntry(fixtures::MakeZrc({chunk})));
    }
    GameFolder staged, alone, direct;
    for (const GameFolder* game : {&staged, &alone, &direct}) {
      fixtures::WriteLinkData(game->path(), "LINKDATA", records);
    }
    const std::string expected =
        WithRootNamed(staged.RunOnce(staged.StagedProgram(), {"staged"}), staged);
    const std::string line = "Processing file " + std::to_string(damaged + 1) + " of " +
                             std::to_string(kRecords) + ":";
    ASSERT_NE(expected.find(line), std::string::npos) << expected;
    EXPECT_EQ(WithRootNamed(alone.RunOnce(alone.StagedProgram(), {"direct-only"}), alone),
              expected.substr(0, expected.find(line)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(alone.Partial())));
    EXPECT_EQ(WithRootNamed(direct.RunOnce(direct.program(), {}), direct), expected);
    EXPECT_EQ(direct.WorkingManifest(), staged.WorkingManifest());
  }
}

}  // namespace
}  // namespace e2e
