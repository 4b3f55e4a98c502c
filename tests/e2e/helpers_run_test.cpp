// The real program on all cores and pinned to one core, where it starts no
// helper thread: the same console and the same tree, also with containers
// larger than the helpers' budget; and runs killed in the middle of such a
// container, which leave only what the serial program can leave.
#include "e2e/game_folder.h"
#include "e2e/games.h"

namespace e2e {
namespace {

bool OnWindows() { return platform::kPathSeparator == '\\'; }

struct Outcome {
  std::string console;
  std::string tree;
};

// A console of the game's program with its root as "<root>/".
std::string WithRootNamed(std::string console, const GameFolder& game) {
  const std::string root = fs::canonical(game.path()).string() + platform::kPathSeparator;
  for (size_t at; (at = console.find(root)) != std::string::npos;) {
    console.replace(at, root.size(), "<root>/");
  }
  return console;
}

// Runs a fresh copy of the game; the console with the root as "<root>/".
Outcome RunGame(void (*writeGame)(const fs::path&), const std::string& launcher) {
  GameFolder game;
  writeGame(game.path());
  const std::string console = game.Run(launcher);
  return {WithRootNamed(console, game), game.WorkingManifest()};
}

// ---- Containers larger than the budget ----

void WriteWholeLargeGame(const fs::path& root) { WriteLargeGame(root, false); }
void WriteFailingLargeGame(const fs::path& root) { WriteLargeGame(root, true); }

TEST(HelpersRun, TheSameOnOneCoreAsOnAll) {
  if (OnWindows()) GTEST_SKIP() << "pinned with taskset, which Windows has not";
  const std::pair<const char*, void (*)(const fs::path&)> games[] = {
      {"the sample game", fixtures::WriteSampleGame},
      {"a container larger than the budget", WriteWholeLargeGame},
      {"a failure in a middle chunk of a large container", WriteFailingLargeGame},
  };
  for (const auto& [name, writeGame] : games) {
    const Outcome all = RunGame(writeGame, "");
    const Outcome one = RunGame(writeGame, "taskset -c 0");
    EXPECT_EQ(one.console, all.console) << name;
    EXPECT_EQ(one.tree, all.tree) << name;
  }
}

// ---- Lists in temporary files ----

// The stages with every list and queue past their first string in
// temporary files, read by the helpers and the driver at once, and each
// folder's names sorted in runs on disk, give the console and the tree
// they give in memory.
TEST(HelpersRun, ListsInTemporaryFilesGiveTheSameRun) {
  const std::pair<const char*, void (*)(const fs::path&)> games[] = {
      {"the sample game", fixtures::WriteSampleGame},
      {"nested containers", [](const fs::path& root) { NestedGame().Write(root); }},
      {"a container nested 15 times", WriteDeepGame},
      {"a container larger than the budget", WriteWholeLargeGame},
  };
  for (const auto& [name, writeGame] : games) {
    SCOPED_TRACE(name);
    Outcome runs[2];
    const char* choices[] = {"staged", "staged-spilled"};
    for (size_t k = 0; k < 2; ++k) {
      GameFolder game;
      writeGame(game.path());
      runs[k] = {WithRootNamed(game.RunOnce(game.StagedProgram(), {choices[k]}), game),
                 game.WorkingManifest()};
    }
    EXPECT_EQ(runs[1].console, runs[0].console);
    EXPECT_EQ(runs[1].tree, runs[0].tree);
    EXPECT_NE(runs[0].console.find("EXTRACTION DONE!!!"), std::string::npos);
  }
}

// ---- Killed runs ----

// Runs the game's program, killed by the system as it writes past `bytes`
// bytes of any file; its console with the root as "<root>/".
std::string RunKilledAt(const GameFolder& game, uint64_t bytes) {
  const fs::path console = game.path() / "console.txt";
  testing_support::ScratchFolder elsewhere;
  EXPECT_TRUE(
      testing_support::RunKilledAtFileSize(game.StagedProgram(), elsewhere.path(), console, bytes,
                                           {"staged"}))
      << "not killed at " << bytes << " bytes";
  return WithRootNamed(testing_support::ReadFile(console), game);
}

std::string EntryName(size_t number, const char* extension) {
  char name[16];
  std::snprintf(name, sizeof name, "%04zu.%s", number, extension);
  return name;
}

// Where the serial program can be killed in stage 3: every container
// before the one in hand unpacked and deleted; the one in hand kept, with
// no output or any start of it, or unpacked and not yet deleted; those
// behind it as stage 1 left them. `inHand` is the one of the last progress
// line. Returns whether the one in hand had part of its output.
bool ExpectSerialState(const testing_support::Files& tree, const std::vector<std::string>& outputs,
                       size_t inHand) {
  bool partial = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string zrc = EntryName(i, "zrc"), bin = EntryName(i, "bin");
    if (outputs[i].empty()) continue;  // a stored entry
    const auto output = tree.find(bin);
    SCOPED_TRACE(bin);
    if (i < inHand) {
      EXPECT_EQ(tree.count(zrc), 0u);
      EXPECT_TRUE(output != tree.end() && output->second == outputs[i]);
    } else if (i > inHand) {
      EXPECT_EQ(tree.count(zrc), 1u);
      EXPECT_TRUE(output == tree.end());
    } else if (output != tree.end()) {
      EXPECT_TRUE(outputs[i].compare(0, output->second.size(), output->second) == 0);
      EXPECT_TRUE(tree.count(zrc) == 1 || output->second == outputs[i]);
      partial = output->second.size() < outputs[i].size();
    }
  }
  return partial;
}

// The kill lands where the program writes the given byte of the large
// container's output, which it cannot pass; stage 1 writes no file as large.
TEST(HelpersRun, AKillDuringALargeContainerLeavesWhatTheSerialProgramCan) {
  if (OnWindows()) GTEST_SKIP() << "killed by a file size limit, which Windows has not";
  const std::vector<std::string> outputs = {SamplePayload(ContentType::Png), "", LargeOutput(),
                                            SamplePayload(ContentType::Gem),
                                            SamplePayload(ContentType::Ktf)};
  const std::string full = RunGame(WriteWholeLargeGame, "taskset -c 0").console;
  const std::string inLarge = "Processing file 2 of 4: <root>/LINKDATA/0002.zrc.\n";
  ASSERT_NE(full.find(inLarge), std::string::npos) << full;
  const std::string upToLarge = full.substr(0, full.find(inLarge) + inLarge.size());
  // Kills while the large container is a third, half and two thirds written.
  const size_t kills[] = {outputs[kLargeEntry].size() / 3, outputs[kLargeEntry].size() / 2,
                          outputs[kLargeEntry].size() * 2 / 3};
  for (size_t bytes : kills) {
    SCOPED_TRACE("killed at " + std::to_string(bytes) + " bytes");
    ASSERT_GT(bytes, LargeContainer(false).size());
    GameFolder game;
    WriteWholeLargeGame(game.path());
    const std::string console = RunKilledAt(game, bytes);
    EXPECT_EQ(console, upToLarge);
    const Files tree = testing_support::FilesBelow(game.Working());
    const auto output = tree.find(EntryName(kLargeEntry, "bin"));
    ASSERT_NE(output, tree.end());
    EXPECT_EQ(output->second.size(), bytes);
    EXPECT_TRUE(ExpectSerialState(tree, outputs, kLargeEntry)) << "not killed inside the container";
  }
}

}  // namespace
}  // namespace e2e
