// The real program on all cores and pinned to one core, where it starts no
// helper thread: the same console and the same tree.
#include "e2e/game_folder.h"

namespace e2e {
namespace {

bool OnWindows() { return platform::kPathSeparator == '\\'; }

struct Outcome {
  std::string console;
  std::string tree;
};

// Runs a fresh copy of the game; the console with the root as "<root>/".
Outcome RunGame(void (*writeGame)(const fs::path&), const std::string& launcher) {
  GameFolder game;
  writeGame(game.path());
  Outcome outcome{game.Run(launcher), game.WorkingManifest()};
  const std::string root = fs::canonical(game.path()).string() + platform::kPathSeparator;
  for (size_t at; (at = outcome.console.find(root)) != std::string::npos;) {
    outcome.console.replace(at, root.size(), "<root>/");
  }
  return outcome;
}

TEST(HelpersRun, TheSampleGameGivesTheSameOnOneCoreAsOnAll) {
  if (OnWindows()) GTEST_SKIP() << "pinned with taskset, which Windows has not";
  const Outcome all = RunGame(fixtures::WriteSampleGame, "");
  const Outcome one = RunGame(fixtures::WriteSampleGame, "taskset -c 0");
  EXPECT_EQ(one.console, all.console);
  EXPECT_EQ(one.tree, all.tree);
  EXPECT_NE(all.console.find("EXTRACTION DONE!!!"), std::string::npos) << all.console;
}

}  // namespace
}  // namespace e2e
