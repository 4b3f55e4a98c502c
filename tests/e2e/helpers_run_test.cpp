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

// ---- Killed runs ----

// Runs the game's program and kills it once the file at `watched` holds
// `bytes` bytes; its console.
std::string RunAndKill(const GameFolder& game, const fs::path& watched, uintmax_t bytes) {
  const fs::path console = game.path() / "console.txt";
  testing_support::ScratchFolder elsewhere;
  EXPECT_TRUE(testing_support::RunAndKill(game.program(), elsewhere.path(), console, [&] {
    std::error_code error;
    const uintmax_t size = fs::file_size(watched, error);
    return !error && size >= bytes;
  }));
  return testing_support::ReadFile(console);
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

TEST(HelpersRun, AKillDuringALargeContainerLeavesWhatTheSerialProgramCan) {
  if (OnWindows()) GTEST_SKIP() << "killed with kill -9, which Windows has not";
  const std::vector<std::string> outputs = {SamplePayload(ContentType::Png), "", LargeOutput(),
                                            SamplePayload(ContentType::Gem),
                                            SamplePayload(ContentType::Ktf)};
  const std::string full = RunGame(WriteWholeLargeGame, "taskset -c 0").console;
  // Kills while the large container is a quarter, half and two thirds written.
  const size_t kills[] = {outputs[kLargeEntry].size() / 4, outputs[kLargeEntry].size() / 2,
                          outputs[kLargeEntry].size() * 2 / 3};
  bool partial = false;
  for (size_t bytes : kills) {
    GameFolder game;
    WriteWholeLargeGame(game.path());
    std::string console = RunAndKill(game, game.Working() / EntryName(kLargeEntry, "bin"), bytes);
    const std::string root = fs::canonical(game.path()).string() + "/";
    for (size_t at; (at = console.find(root)) != std::string::npos;) {
      console.replace(at, root.size(), "<root>/");
    }
    SCOPED_TRACE("killed at " + std::to_string(bytes) + " bytes");
    EXPECT_EQ(full.compare(0, console.size(), console), 0) << console;
    const size_t line = console.rfind("Processing file ");
    ASSERT_NE(line, std::string::npos) << console;
    ASSERT_EQ(console.find("STAGE 4"), std::string::npos) << "killed after stage 3";
    // "Processing file K of 4: <root>/LINKDATA/NNNN.zrc."
    const size_t name = console.find(".zrc.", line) - 4;
    const size_t inHand = std::stoul(console.substr(name, 4));
    partial =
        ExpectSerialState(testing_support::FilesBelow(game.Working()), outputs, inHand) || partial;
  }
  EXPECT_TRUE(partial) << "no run was killed inside a large container";
}

}  // namespace
}  // namespace e2e
