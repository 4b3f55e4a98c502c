// End-to-end runs over the index/data pairs: a root without them, both
// pairs with colliding numbers, and packed entries sorted by kind.
#include "e2e/game_folder.h"
#include "e2e/games.h"

namespace e2e {
namespace {

TEST(LinkDataRun, RootWithoutPairsFindsNothing) {
  GameFolder game;
  EXPECT_EQ(game.Run(), game.Expected(kNoPairsUpToStage4 + kNoContainersLeft));
  EXPECT_TRUE(fs::is_directory(game.Working()));
  // Manifests list empty folders as well, so an empty one shows that no kind folder was made
  // either.
  EXPECT_EQ(game.WorkingManifest(), "");
}

// Numbers 0, 1 and 2 occur in both pairs; the second pair's files must stay under LINKDATA2, in
// kind folders of their own.
TEST(LinkDataRun, BothPairsKeepTheirEntriesApart) {
  GameFolder game;
  const PairsGame pairs;
  pairs.Write(game.path());
  std::string emptyEntries;  // records 2 to 9999 have no bytes and make no file
  for (int number = 2; number < 10000; ++number) {
    char line[40];
    // %04d pads to at least four digits, giving 0002 to 9999. A line takes 26 characters and its
    // terminator, which fits the 40.
    std::snprintf(line, sizeof line, " <root>/LINKDATA/%04d.bin\n", number);
    emptyEntries += line;
  }

  // Stage 1 names the empty records too, but stage 4 counts only files that exist: three from each
  // pair, where 0001.bin of the first and 0000.bin of the second come from stage 3. The run has to
  // come before the manifest check, since it makes the tree.
  EXPECT_EQ(game.Run(), game.Expected(R"(STAGE 1
Unpacking LINKDATA files...
 <root>/LINKDATA/0000.bin
 <root>/LINKDATA/0001.zrc
)" + emptyEntries + R"( <root>/LINKDATA/10000.bin


STAGE 2
Unpacking LINKDATA2 files...
 <root>/LINKDATA/LINKDATA2/0000.zrc
 <root>/LINKDATA/LINKDATA2/0001.bin
 <root>/LINKDATA/LINKDATA2/0002.bin


STAGE 3
Unpacking .ZRC files...
Processing file 1 of 2: <root>/LINKDATA/0001.zrc.
Processing file 2 of 2: <root>/LINKDATA/LINKDATA2/0000.zrc.

STAGE 4
Processing .BIN files...
Processing file 1 of 6: <root>/LINKDATA/0000.bin.
Processing file 2 of 6: <root>/LINKDATA/0001.bin.
Processing file 3 of 6: <root>/LINKDATA/10000.bin.
Processing file 4 of 6: <root>/LINKDATA/LINKDATA2/0000.bin.
Processing file 5 of 6: <root>/LINKDATA/LINKDATA2/0001.bin.
Processing file 6 of 6: <root>/LINKDATA/LINKDATA2/0002.bin.

)" + kNoContainersLeft));
  // Both sets of nine are expected, including folders that stay empty, because Manifest would
  // otherwise list just the parents of the files.
  std::vector<std::string> folders = KindFolders();
  for (const std::string& folder : KindFolders("LINKDATA2/")) folders.push_back(folder);
  // Matching the whole tree also shows that no .zrc or unsorted .bin file is left behind.
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"models/0000.g1m", pairs.model},
                                              {"images/0001.png", pairs.image},
                                              {"bin/10000.ktf", pairs.animation},
                                              {"LINKDATA2/sounds/0000.wav", pairs.sound},
                                              {"LINKDATA2/bin/0001.gvs", pairs.shader},
                                              {"LINKDATA2/bin/0002.lx", pairs.script}},
                                             folders));
}

// Record 1 reaches stage 4 through stage 3, the others directly, yet all three are sorted alike
// and keep their numbers.
TEST(LinkDataRun, PackedAndStoredEntriesAreSortedByKind) {
  GameFolder game;
  const KindsGame kinds;
  kinds.Write(game.path());

  EXPECT_EQ(game.Run(), game.Expected(R"(STAGE 1
Unpacking LINKDATA files...
 <root>/LINKDATA/0000.bin
 <root>/LINKDATA/0001.zrc
 <root>/LINKDATA/0002.bin


)" + kWithoutSecondPair + R"(STAGE 3
Unpacking .ZRC files...
Processing file 1 of 1: <root>/LINKDATA/0001.zrc.

STAGE 4
Processing .BIN files...
Processing file 1 of 3: <root>/LINKDATA/0000.bin.
Processing file 2 of 3: <root>/LINKDATA/0001.bin.
Processing file 3 of 3: <root>/LINKDATA/0002.bin.

)" + kNoContainersLeft));
  // The image's fingerprint matches only if its three inflated chunks and stored tail were joined
  // in order. Without a second pair there is one set of kind folders and no LINKDATA2.
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"textures/0000.g1t", kinds.texture},
                                              {"images/0001.png", kinds.image},
                                              {"sounds/0002.wav", kinds.sound}},
                                             KindFolders()));
}

}  // namespace
}  // namespace e2e
