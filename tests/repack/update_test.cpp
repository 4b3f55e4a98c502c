// Game updates and the tree: an edit is told by its bytes, whatever its
// time, and a tree extracted before an update is never written over it,
// however its edits are dated. After an in-place repack the updated pairs
// are never harmed: --restore and --in-place leave them byte for byte and
// say what to do, and what they advise works; the edits kept in
// repack-edits/ go into the updated game.
#include <chrono>
#include <functional>

#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;
using fixtures::Word64;
using FileTime = fs::file_time_type;

// Gives every file below `folder`, the tree among them, the time of last
// change `date` makes of its own.
void Redate(const fs::path& folder, const std::function<FileTime(FileTime)>& date) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      fs::last_write_time(entry.path(), date(fs::last_write_time(entry.path())));
    }
  }
}

// A game installed and extracted an hour ago: whatever is written from now
// on is later than its pairs and its tree.
class GameOfAnHourAgo : public ExtractedGame {
 public:
  GameOfAnHourAgo() {
    Redate(path(), [](FileTime time) { return time - std::chrono::hours(1); });
  }
};

// 1 June 2019, a time that copies keep from where they came.
FileTime In2019() {
  const auto since =
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(1559347200);
  return FileTime::clock::now() - std::chrono::duration_cast<FileTime::duration>(since);
}

// Replaces a file of the tree as a copy that keeps its time does.
void CopyIn(const ExtractedGame& game, const std::string& relative, const std::string& bytes) {
  game.Edit(relative, bytes);
  fs::last_write_time(game.Working() / relative, In2019());
}

// Writes the pair files of `pairs` into the game folder, as an update does.
void WriteUpdate(const fs::path& game, const Files& pairs) {
  for (const auto& [name, bytes] : pairs) testing_support::WriteFile(game / name, bytes);
}

std::string IndexRecord(uint64_t offset, uint64_t size) {
  return Word64(offset) + Word64(size) + Word64(size) + Word64(0);
}

// An update that gives record 0 of the pair `stem` the new content
// `content`, appended behind the original data: the tree keeps every name.
Files ContentUpdate(const Files& original, const std::string& stem, const std::string& content) {
  Files pairs = original;
  std::string& data = pairs[stem + ".BIN"];
  pairs[stem + ".IDX"].replace(0, 32, IndexRecord(data.size(), content.size()));
  data += content;
  return pairs;
}

// An update that appends: a new texture in place of record 0, and a new
// record, behind the original data.
Files AppendingUpdate(const Files& original) {
  Files pairs =
      ContentUpdate(original, "LINKDATA", SamplePayload(ContentType::G1t0050, "updated texture"));
  std::string& data = pairs["LINKDATA.BIN"];
  const std::string sound = SamplePayload(ContentType::Wav, "new in the update");
  pairs["LINKDATA.IDX"] += IndexRecord(data.size(), sound.size());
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

// The mod folder of the edits that --in-place kept, as repack names it
// in what it advises, and the folder.
std::string KeptEditsName(const ExtractedGame& game) {
  return (game.path() / "repack-edits").string();
}
std::string KeptEdits(const ExtractedGame& game) {
  return KeptEditsName(game) + platform::kPathSeparator;
}

// A game extracted an hour ago, modded in place, then updated.
struct UpdatedAfterAMod {
  explicit UpdatedAfterAMod(bool appending) {
    ModInPlace(game);
    modded = game.Tree();
    keptEdits = testing_support::FilesBelow(KeptEdits(game));
    WriteUpdate(game.path(), appending ? AppendingUpdate(original) : ReplacedGame());
    updated = PairBytes(game.path());
  }

  GameOfAnHourAgo game;
  const Files original = PairBytes(game.path());
  Files modded, keptEdits, updated;
};

TEST(RepackUpdate, UpdatedPairsAreLeftAsTheyAre) {
  for (const bool appending : {true, false}) {
    SCOPED_TRACE(appending ? "an update that appends" : "a game replaced whole");
    const UpdatedAfterAMod updatedGame(appending);
    const ExtractedGame& game = updatedGame.game;
    const Files& updated = updatedGame.updated;

    const testing_support::ProgramRun restore = game.Repack({"--restore"});
    EXPECT_EQ(restore.exitCode, 1) << restore.output;
    EXPECT_TRUE(Contains(restore.output, "repack: LINKDATA changed since repack wrote it"))
        << restore.output;
    EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));

    // The tree is older than the update: its files are not written back,
    // and the kept files stay where they are, as the run says.
    const testing_support::ProgramRun inPlace = game.Repack({"--in-place"});
    EXPECT_EQ(inPlace.exitCode, 1) << inPlace.output;
    EXPECT_TRUE(Contains(inPlace.output, "extract the game again")) << inPlace.output;
    EXPECT_FALSE(Contains(inPlace.output, "note      ")) << inPlace.output;
    EXPECT_FALSE(Contains(inPlace.output, "set aside")) << inPlace.output;
    EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));
    EXPECT_TRUE(fs::exists(game.path() / "LINKDATA.IDX.orig"));

    // Both advise what works (WhatIsAdvisedAfterAnUpdateWorks).
    const std::string apply =
        "repack: to put the edits of the last in-place run into the game as it is now, run "
        "repack --apply " +
        KeptEditsName(game) + " --in-place\nrepack: or extract the game again";
    EXPECT_TRUE(Contains(restore.output, apply)) << restore.output;
    EXPECT_TRUE(Contains(inPlace.output, apply)) << inPlace.output;
  }
}

TEST(RepackUpdate, TheKeptEditsGoIntoTheUpdatedGame) {
  const UpdatedAfterAMod updatedGame(true);
  const ExtractedGame& game = updatedGame.game;
  const Files& modded = updatedGame.modded;
  const Files& updated = updatedGame.updated;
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
  GameOfAnHourAgo game;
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
  const testing_support::ProgramRun restore = game.Repack({"--restore"});
  ASSERT_EQ(restore.exitCode, 0) << restore.output;
  EXPECT_TRUE(Contains(restore.output, "kept      the edits taken out as the mod folder " +
                                           KeptEdits(game) + "; repack --apply " +
                                           KeptEditsName(game) +
                                           " --in-place puts them in again\n"))
      << restore.output;
  const testing_support::ProgramRun run = game.Repack({"--dry-run"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "2 changed")) << run.output;
}

// What --restore and --in-place advise after an update: the kept edits
// applied to the updated game, or a new tree put in; either way the kept
// edits are not lost.
TEST(RepackUpdate, WhatIsAdvisedAfterAnUpdateWorks) {
  for (const bool applyTheKeptEdits : {true, false}) {
    SCOPED_TRACE(applyTheKeptEdits ? "the kept edits applied" : "a new tree");
    const UpdatedAfterAMod updatedGame(true);
    const ExtractedGame& game = updatedGame.game;
    const Files& keptEdits = updatedGame.keptEdits;
    ASSERT_EQ(game.Repack({"--restore"}).exitCode, 1);

    if (applyTheKeptEdits) {
      const testing_support::ProgramRun run =
          game.Repack({"--apply", KeptEditsName(game), "--in-place"});
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_TRUE(Contains(run.output, "2 changed")) << run.output;
      EXPECT_EQ(testing_support::FilesBelow(KeptEdits(game)).size(), keptEdits.size());
    } else {
      fs::remove_all(game.Working());
      Extract(game.path());
      const testing_support::ProgramRun run = game.Repack({"--in-place"});
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_TRUE(Contains(run.output, "set aside " + KeptEdits(game) + " as ")) << run.output;
      EXPECT_TRUE(Contains(run.output, "the game holds its original pairs")) << run.output;
      EXPECT_FALSE(fs::exists(KeptEdits(game)));
      EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
      EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updatedGame.updated));
      const testing_support::ProgramRun restore = game.Repack({"--restore"});
      EXPECT_EQ(restore.exitCode, 0) << restore.output;
      EXPECT_TRUE(Contains(restore.output, "Nothing to restore")) << restore.output;
    }
    // The edits of the game before the update, set aside whole.
    EXPECT_EQ(Fingerprints(testing_support::FilesBelow(game.path() / "repack-edits.outdated")),
              Fingerprints(keptEdits));
  }
}

// A replacement that keeps the time of its source (cp -p, an unzipped mod,
// Explorer's copy) is an edit: in both pairs, on a fresh extraction and
// after an in-place run changed the pairs; a copy of a file as the game
// gives it, with such a time, changes nothing.
TEST(RepackUpdate, AReplacementThatKeepsAnOldTimeIsAnEdit) {
  for (const bool repackedBefore : {false, true}) {
    SCOPED_TRACE(repackedBefore ? "after an in-place run" : "a fresh extraction");
    ExtractedGame game;
    if (repackedBefore) {
      game.Edit("images/0001.png", SamplePayload(ContentType::Png, "repacked before"));
      ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
    }
    CopyIn(game, "textures/0000.g1t", SamplePayload(ContentType::G1t0050, "new.g1t, from 2019"));
    CopyIn(game, "LINKDATA2/models/0000.g1m", SamplePayload(ContentType::G1m, "also from 2019"));
    CopyIn(game, "unknown/0008.unk", game.Tree().at("unknown/0008.unk"));
    const testing_support::ProgramRun run = game.Repack({"--in-place"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, Native("changed   LINKDATA/textures/0000.g1t\n")));
    EXPECT_TRUE(Contains(run.output, Native("changed   LINKDATA/LINKDATA2/models/0000.g1m\n")));
    EXPECT_TRUE(Contains(run.output, repackedBefore ? " 3 changed" : " 2 changed")) << run.output;
    EXPECT_EQ(Fingerprints(ExtractPairs(game.path())), Fingerprints(game.Tree()));
  }
}

// A tree extracted before an update of either pair is refused, however the
// user's edit is dated, and also when a file as the game gives it was
// saved again after the update.
TEST(RepackUpdate, ATreeExtractedBeforeAnUpdateIsRefused) {
  struct Case {
    const char* stem;
    const char* updated;  // the file of the tree that the update changes
    ContentType type;
    bool editCopiedIn;  // the user's edit keeps a time from 2019
    bool savedAgain;
  };
  const Case cases[] = {
      {"LINKDATA", "textures/0000.g1t", ContentType::G1t0050, false, false},
      {"LINKDATA", "textures/0000.g1t", ContentType::G1t0050, true, true},
      {"LINKDATA2", "LINKDATA2/models/0000.g1m", ContentType::G1m, false, true},
      {"LINKDATA2", "LINKDATA2/models/0000.g1m", ContentType::G1m, true, false},
  };
  for (const Case& update : cases) {
    SCOPED_TRACE(std::string(update.stem) + (update.editCopiedIn ? ", edit from 2019" : "") +
                 (update.savedAgain ? ", a file saved again" : ""));
    GameOfAnHourAgo game;
    const Files tree = game.Tree();
    WriteUpdate(game.path(), ContentUpdate(PairBytes(game.path()), update.stem,
                                           SamplePayload(update.type, "the update's")));
    const Files updated = PairBytes(game.path());
    const std::string edit = SamplePayload(ContentType::Unknown, "the user's edit");
    if (update.editCopiedIn) {
      CopyIn(game, "unknown/0008.unk", edit);
    } else {
      game.Edit("unknown/0008.unk", edit);
    }
    if (update.savedAgain) game.Edit("images/0001.png", tree.at("images/0001.png"));
    for (const char* mode : {"--in-place", "--dry-run", "--export"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> arguments = {mode};
      if (std::string(mode) == "--export") arguments.push_back((game.path() / "mod").string());
      const testing_support::ProgramRun run = game.Repack(arguments);
      EXPECT_EQ(run.exitCode, 1) << run.output;
      EXPECT_TRUE(Contains(run.output, "repack: " + std::string(update.stem) +
                                           " changed after the tree was extracted (a game "
                                           "update?): the tree's files that are as the pairs "
                                           "give them are older than " +
                                           update.stem))
          << run.output;
      EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(updated));
      EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
      EXPECT_FALSE(fs::exists(game.path() / "mod"));
    }
  }
}

// A tree and its pairs of the same time (a clock of coarse steps, 2 s on
// FAT) are taken as extracted from them; a pair a step later is not.
TEST(RepackUpdate, APairOfTheTreesOwnTimeIsItsSource) {
  for (const int later : {0, 2}) {
    SCOPED_TRACE(later);
    ExtractedGame game;
    game.Edit("unknown/0008.unk", SamplePayload(ContentType::Unknown, "edited"));
    const FileTime then = In2019();
    Redate(game.path(), [then](FileTime) { return then; });
    fs::last_write_time(game.path() / "LINKDATA.IDX", then + std::chrono::seconds(later));
    const testing_support::ProgramRun run = game.Repack({"--dry-run"});
    EXPECT_EQ(run.exitCode, later == 0 ? 0 : 1) << run.output;
  }
}

}  // namespace
}  // namespace repack_test
