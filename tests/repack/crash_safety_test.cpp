// In-place crash safety: the repack stopped right after each of its write
// steps, as if killed there, leaves a game whose pairs each extract to the
// original tree or the edited one, never anything else.
#include "repack/repack.h"
#include "repack/repack_game.h"
#include "repack/write.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// The files of the game folder that a repack may write, and their bytes.
Files GameFiles(const fs::path& game) {
  Files files;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = testing_support::ReadFile(entry.path());
  }
  return files;
}

// The game folder's files with the times of their last change.
struct SavedGame {
  Files files;
  std::map<std::string, fs::file_time_type> times;
};

SavedGame Save(const fs::path& game) {
  SavedGame saved{GameFiles(game), {}};
  for (const auto& [name, bytes] : saved.files)
    saved.times[name] = fs::last_write_time(game / name);
  return saved;
}

// Puts the files back as they were, times included, as a stop that never
// happened would have left them.
void PutBack(const fs::path& game, const SavedGame& saved) {
  for (const auto& [name, bytes] : GameFiles(game)) fs::remove(game / name);
  for (const auto& [name, bytes] : saved.files) {
    testing_support::WriteFile(game / name, bytes);
    fs::last_write_time(game / name, saved.times.at(name));
  }
}

// Runs the repack in this process, stopped after write step `step`.
void RunRepack(const repack::Options& given, int step) {
  repack::Options options = given;
  options.stopAfterWriteStep = step;
  testing_support::CaptureStdout quiet;
  ASSERT_EQ(repack::Run(options), repack::kDone);
}

repack::Options OptionsOf(const ExtractedGame& game, repack::Mode mode) {
  repack::Options options;
  options.game = game.path().string() + platform::kPathSeparator;
  options.mode = mode;
  return options;
}

void RunRepack(const ExtractedGame& game, repack::Mode mode, int step) {
  RunRepack(OptionsOf(game, mode), step);
}

void RepackInPlace(const ExtractedGame& game, int step) {
  RunRepack(game, repack::Mode::kInPlace, step);
}

void EditSome(const ExtractedGame& game, const std::string& text) {
  game.Edit("anim/0003/000/001.kps", SamplePayload(ContentType::Kps, text));
  game.Edit("LINKDATA2/bin/0001.ksh", SamplePayload(ContentType::Ksh, text + ", second pair"));
}

// The fingerprints of the part of a tree that the pair `stem` gives.
std::map<std::string, std::string> Part(const Files& tree, const std::string& stem) {
  return Fingerprints(PairPart(tree, stem));
}

// Runs the in-place repack of `options`, stopped after each write step in
// turn. `original` is the tree of the original pairs, `earlier` that of an
// earlier in-place run, `edited` the tree it puts in. Each pair, after each
// stop, extracts to its part of one of them.
void ExpectEveryStopSafe(const ExtractedGame& game, const repack::Options& options,
                         const Files& original, const Files& earlier, const Files& edited) {
  const SavedGame start = Save(game.path());
  int originals = 0;
  for (int step = 1; step <= 14; ++step) {
    SCOPED_TRACE("stopped after write step " + std::to_string(step));
    PutBack(game.path(), start);
    RunRepack(options, step);
    const Files extracted = ExtractPairs(game.path());
    for (const char* stem : {"LINKDATA", "LINKDATA2"}) {
      const auto part = Part(extracted, stem);
      EXPECT_TRUE(part == Part(original, stem) || part == Part(earlier, stem) ||
                  part == Part(edited, stem))
          << stem;
      if (step == 14) EXPECT_EQ(part, Part(edited, stem));
    }
    originals += Fingerprints(extracted) == Fingerprints(original);
  }
  EXPECT_GE(originals, 4);  // the stops fell inside the run
}

void ExpectEveryStopSafe(const ExtractedGame& game, const Files& original, const Files& earlier) {
  ExpectEveryStopSafe(game, OptionsOf(game, repack::Mode::kInPlace), original, earlier,
                      game.Tree());
}

TEST(RepackCrashSafety, TheFirstInPlaceRun) {
  ExtractedGame game;
  const Files original = game.Tree();
  EditSome(game, "the first in-place run");
  ExpectEveryStopSafe(game, original, original);
}

// The files of a mod folder put in place, with no extracted tree beside.
TEST(RepackCrashSafety, AModFolderPutInPlace) {
  ExtractedGame game;
  const Files original = game.Tree();
  EditSome(game, "a mod");
  const Files edited = game.Tree();
  repack::Options exported = OptionsOf(game, repack::Mode::kExport);
  exported.output = (game.path() / "mod").string() + platform::kPathSeparator;
  RunRepack(exported, 0);
  fs::remove_all(game.Working());
  repack::Options apply = OptionsOf(game, repack::Mode::kInPlace);
  apply.apply = {exported.output};
  ExpectEveryStopSafe(game, apply, original, original, edited);
}

TEST(RepackCrashSafety, ALaterInPlaceRunReturnsToTheOriginalFirst) {
  ExtractedGame game;
  const Files original = game.Tree();
  EditSome(game, "an earlier run");
  const Files earlier = game.Tree();
  RepackInPlace(game, 0);
  EditSome(game, "a later run, with longer files");
  ExpectEveryStopSafe(game, original, earlier);
}

TEST(RepackCrashSafety, RestoreStoppedAnywhereCanBeRunAgain) {
  ExtractedGame game;
  const Files originalPairs = PairBytes(game.path());
  EditSome(game, "to be undone");
  RepackInPlace(game, 0);
  const SavedGame start = Save(game.path());
  for (int step = 1; step <= 8; ++step) {
    SCOPED_TRACE("stopped after step " + std::to_string(step));
    PutBack(game.path(), start);
    RunRepack(game, repack::Mode::kRestore, step);
    RunRepack(game, repack::Mode::kRestore, 0);
    EXPECT_EQ(Fingerprints(GameFiles(game.path())), Fingerprints(originalPairs));
  }
}

}  // namespace
}  // namespace repack_test
