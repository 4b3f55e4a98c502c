// Game updates after an in-place repack: the updated pairs are never
// harmed. --restore and --in-place leave them byte for byte and say why;
// the edits kept in repack-edits/ go into the updated game once it is
// extracted again.
#include <chrono>
#include <thread>

#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;
using fixtures::Word64;

// Writes the pair files of `pairs` into the game folder, as an update
// does: later than every file of the tree.
void WriteUpdate(const fs::path& game, const Files& pairs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& [name, bytes] : pairs) testing_support::WriteFile(game / name, bytes);
}

std::string IndexRecord(uint64_t offset, uint64_t size) {
  return Word64(offset) + Word64(size) + Word64(size) + Word64(0);
}

// An update that appends: a new texture in place of record 0, and a new
// record, behind the original data.
Files AppendingUpdate(const Files& original) {
  Files pairs = original;
  std::string& index = pairs["LINKDATA.IDX"];
  std::string& data = pairs["LINKDATA.BIN"];
  const std::string texture = SamplePayload(ContentType::G1t0050, "updated texture");
  index.replace(0, 32, IndexRecord(data.size(), texture.size()));
  data += texture;
  const std::string sound = SamplePayload(ContentType::Wav, "new in the update");
  index += IndexRecord(data.size(), sound.size());
  data += sound;
  return pairs;
}

// Another game altogether, with data files of other lengths.
Files ReplacedGame() {
  testing_support::ScratchFolder other;
  fixtures::WriteSampleGame(other.path());
  return PairBytes(other.path());
}

// The user's mod, put in place: an edit of a file that the update changes
// too, and of one it keeps.
void ModInPlace(const ExtractedGame& game) {
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "the mod's texture"));
  game.Edit("unknown/0008.unk", SamplePayload(ContentType::Unknown, "the mod's table"));
  const testing_support::ProgramRun run = game.Repack({"--in-place"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(fs::exists(game.path() / "repack-edits" / "LINKDATA" / "textures" / "0000.g1t"));
}

TEST(RepackUpdate, UpdatedPairsAreLeftAsTheyAre) {
  for (const bool appending : {true, false}) {
    SCOPED_TRACE(appending ? "an update that appends" : "a game replaced whole");
    ExtractedGame game;
    const Files original = PairBytes(game.path());
    ModInPlace(game);
    WriteUpdate(game.path(), appending ? AppendingUpdate(original) : ReplacedGame());
    const Files updated = PairBytes(game.path());

    const testing_support::ProgramRun restore = game.Repack({"--restore"});
    EXPECT_EQ(restore.exitCode, 1) << restore.output;
    EXPECT_TRUE(Contains(restore.output, "repack: LINKDATA changed since repack wrote it"))
        << restore.output;
    EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));

    // The tree is older than the update: its files are not written back.
    const testing_support::ProgramRun inPlace = game.Repack({"--in-place"});
    EXPECT_EQ(inPlace.exitCode, 1) << inPlace.output;
    EXPECT_TRUE(Contains(inPlace.output, "extract the game again")) << inPlace.output;
    EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));
    EXPECT_TRUE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  }
}

TEST(RepackUpdate, TheKeptEditsGoIntoTheUpdatedGame) {
  ExtractedGame game;
  const Files original = PairBytes(game.path());
  ModInPlace(game);
  const Files modded = game.Tree();
  WriteUpdate(game.path(), AppendingUpdate(original));
  const Files updated = PairBytes(game.path());
  fs::remove_all(game.Working());
  Extract(game.path());
  Files expected = game.Tree();  // the update's
  expected["textures/0000.g1t"] = modded.at("textures/0000.g1t");
  expected["unknown/0008.unk"] = modded.at("unknown/0008.unk");

  const testing_support::ProgramRun run =
      game.Repack({"--apply", (game.path() / "repack-edits").string(), "--in-place"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "note      LINKDATA changed since repack wrote it"));
  EXPECT_TRUE(Contains(run.output, "set aside ")) << run.output;
  EXPECT_TRUE(Contains(run.output, Native("warning   LINKDATA/textures/0000.g1t: the mod was made "
                                          "for another version of the game")))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "2 changed")) << run.output;
  EXPECT_EQ(Fingerprints(ExtractPairs(game.path())), Fingerprints(expected));

  // Taken out again: the update as it came.
  ASSERT_EQ(game.Repack({"--restore"}).exitCode, 0);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));
}

TEST(RepackUpdate, APairPutBackByTheLauncherIsTheOriginal) {
  ExtractedGame game;
  const Files original = PairBytes(game.path());
  ModInPlace(game);
  WriteUpdate(game.path(), original);  // the launcher's check of the game's files
  const testing_support::ProgramRun run = game.Repack({"--restore"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "restored  LINKDATA (it was the original already)"))
      << run.output;
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(original));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  // It got the original's time back: the tree is not older than it.
  const testing_support::ProgramRun dryRun = game.Repack({"--dry-run"});
  EXPECT_EQ(dryRun.exitCode, 0) << dryRun.output;
  EXPECT_TRUE(Contains(dryRun.output, "2 changed")) << dryRun.output;
}

TEST(RepackUpdate, ARestoredGameTakesItsTreeAgain) {
  ExtractedGame game;
  ModInPlace(game);
  ASSERT_EQ(game.Repack({"--restore"}).exitCode, 0);
  const testing_support::ProgramRun run = game.Repack({"--dry-run"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "2 changed")) << run.output;
}

}  // namespace
}  // namespace repack_test
