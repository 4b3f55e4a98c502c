// Trees that the extractor writes with --only and --output are mod folders
// as they stand: repack --apply takes their edits, counts their untouched
// files as no change and --restore takes it all out again; a partial tree
// in the game folder is told to go through --apply.
#include <gtest/gtest.h>

#include "repack/repack_game.h"

namespace repack_test {
namespace {

// Runs the real extractor on the game with `arguments`.
testing_support::ProgramRun Extractor(const ExtractedGame& game,
                                      std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--game", game.path().string()});
  testing_support::ScratchFolder elsewhere;
  return testing_support::RunProgram(fs::path(PROGRAM_PATH), elsewhere.path(), arguments);
}

TEST(PartialTree, OutputAndOnlyTreesRoundTripThroughApply) {
  const ExtractedGame game(fixtures::WriteRepackGame, false);
  const Files pairs = PairBytes(game.path());
  const Files full = ExtractPairs(game.path());
  testing_support::ScratchFolder scratch;
  const fs::path mod = scratch.path() / "mod";
  ASSERT_EQ(Extractor(game, {"--only", "textures/*", "--output", mod.string()}).exitCode, 0);
  const Files taken = testing_support::FilesBelow(mod / "LINKDATA");
  ASSERT_FALSE(taken.empty());

  // Untouched, the tree is no change at all.
  const testing_support::ProgramRun unchanged = game.Repack({"--apply", mod.string(), "--in-place"});
  EXPECT_EQ(unchanged.exitCode, 0) << unchanged.output;
  EXPECT_TRUE(Contains(unchanged.output, "Nothing changed")) << unchanged.output;
  EXPECT_EQ(PairBytes(game.path()), pairs);

  // One file edited: the game gives it, and every other file as before.
  const std::string edited = taken.begin()->first;
  std::string bytes = taken.begin()->second;
  bytes.back() ^= 1;
  testing_support::WriteFile(mod / "LINKDATA" / edited, bytes);
  const testing_support::ProgramRun applied = game.Repack({"--apply", mod.string(), "--in-place"});
  EXPECT_EQ(applied.exitCode, 0) << applied.output;
  Files expected = full;
  expected[edited] = bytes;
  EXPECT_EQ(Fingerprints(ExtractPairs(game.path())), Fingerprints(expected));

  EXPECT_EQ(game.Repack({"--restore"}).exitCode, 0);
  EXPECT_EQ(PairBytes(game.path()), pairs);
}

TEST(PartialTree, APartialTreeInTheGameFolderIsToldToGoThroughApply) {
  const ExtractedGame game(fixtures::WriteRepackGame, false);
  ASSERT_EQ(Extractor(game, {"--only", "textures/*"}).exitCode, 0);
  const testing_support::ProgramRun run = game.Repack({"--dry-run"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, ": missing; put it back under this name")) << run.output;
  EXPECT_TRUE(Contains(run.output, "(extractor --only) is a mod folder")) << run.output;
  EXPECT_TRUE(Contains(run.output, "run repack --apply MOD")) << run.output;
}

}  // namespace
}  // namespace repack_test
