// End-to-end runs over the index/data pairs: a root without them, both
// pairs with colliding numbers, and packed entries sorted by kind.
#include "e2e/game_folder.h"

namespace e2e {
namespace {

using classify::ContentType;
using fixtures::PackedEntry;
using fixtures::SamplePayload;
using fixtures::StoredEntry;

TEST(LinkDataRun, RootWithoutPairsFindsNothing) {
  GameFolder game;
  EXPECT_EQ(game.Run(), game.Expected(kNoPairsUpToStage4 + kNoContainersLeft));
  EXPECT_TRUE(fs::is_directory(game.Working()));
  EXPECT_EQ(game.WorkingManifest(), "");
}

TEST(LinkDataRun, BothPairsKeepTheirEntriesApart) {
  GameFolder game;
  const std::string model = SamplePayload(ContentType::G1m, "first pair 0");
  const std::string image = SamplePayload(ContentType::Png, "first pair 1");
  const std::string animation = SamplePayload(ContentType::Ktf, "first pair 10000");
  std::vector<fixtures::LinkRecord> first = {StoredEntry(model),
                                             PackedEntry(fixtures::PackZrc(image, 20))};
  std::string emptyEntries;  // records 2 to 9999 have no bytes and make no file
  for (int number = 2; number < 10000; ++number) {
    first.push_back(StoredEntry(""));
    char line[40];
    std::snprintf(line, sizeof line, " <root>/LINKDATA/%04d.bin\n", number);
    emptyEntries += line;
  }
  first.push_back(StoredEntry(animation));
  fixtures::WriteLinkData(game.path(), "LINKDATA", first);

  const std::string sound = SamplePayload(ContentType::Wav, "second pair 0");
  const std::string shader = SamplePayload(ContentType::Gvs, "second pair 1");
  const std::string script = SamplePayload(ContentType::Lx13, "second pair 2");
  fixtures::WriteLinkData(
      game.path(), "LINKDATA2",
      {PackedEntry(fixtures::PackZrc(sound, 64)), StoredEntry(shader), StoredEntry(script)});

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
  std::vector<std::string> folders = KindFolders();
  for (const std::string& folder : KindFolders("LINKDATA2/")) folders.push_back(folder);
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"models/0000.g1m", model},
                                              {"images/0001.png", image},
                                              {"bin/10000.ktf", animation},
                                              {"LINKDATA2/sounds/0000.wav", sound},
                                              {"LINKDATA2/bin/0001.gvs", shader},
                                              {"LINKDATA2/bin/0002.lx", script}},
                                             folders));
}

TEST(LinkDataRun, PackedAndStoredEntriesAreSortedByKind) {
  GameFolder game;
  const std::string texture = SamplePayload(ContentType::G1t0050, "stored");
  const std::string sound = SamplePayload(ContentType::Wav, "stored");
  // Two chunks that inflate to exactly one 64 KiB window each, a third
  // one of a different size, and a stored tail.
  const std::string image = SamplePayload(ContentType::Png, fixtures::NoiseBytes(200000, 7));
  const std::string zrc = fixtures::MakeZrc({fixtures::CompressedChunk(image.substr(0, 65536)),
                                             fixtures::CompressedChunk(image.substr(65536, 65536)),
                                             fixtures::CompressedChunk(image.substr(131072, 60000)),
                                             image.substr(191072)});
  fixtures::WriteLinkData(game.path(), "LINKDATA",
                          {StoredEntry(texture), PackedEntry(zrc), StoredEntry(sound)});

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
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"textures/0000.g1t", texture},
                                              {"images/0001.png", image},
                                              {"sounds/0002.wav", sound}},
                                             KindFolders()));
}

}  // namespace
}  // namespace e2e
