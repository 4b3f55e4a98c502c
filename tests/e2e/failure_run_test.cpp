// End-to-end runs that stop: a ZRC container that fails in stage 3, a
// container that fails in stage 5, and a container that cannot be deleted.
#include <cstdlib>

#include "e2e/game_folder.h"

namespace e2e {
namespace {

using classify::ContentType;
using fixtures::PackedEntry;
using fixtures::SamplePayload;
using fixtures::StoredEntry;

TEST(FailureRun, FailingZrcStopsTheRunInStage3) {
  GameFolder game;
  std::string broken = fixtures::CompressedChunk(SamplePayload(ContentType::Png));
  broken[4] = 0;  // no longer a zlib header
  const std::string brokenZrc = fixtures::MakeZrc({broken});
  const std::string goodZrc = fixtures::PackZrc(SamplePayload(ContentType::G1m), 16);
  const std::string stored = SamplePayload(ContentType::Wav);
  fixtures::WriteLinkData(game.path(), "LINKDATA",
                          {PackedEntry(brokenZrc), PackedEntry(goodZrc), StoredEntry(stored)});

  EXPECT_EQ(game.Run(), game.Expected(R"(STAGE 1
Unpacking LINKDATA files...
 <root>/LINKDATA/0000.zrc
 <root>/LINKDATA/0001.zrc
 <root>/LINKDATA/0002.bin


)" + kWithoutSecondPair + R"(STAGE 3
Unpacking .ZRC files...
Processing file 1 of 2: <root>/LINKDATA/0000.zrc.
ZLIB data error.
)"));
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"0000.bin", ""},
                                              {"0000.zrc", brokenZrc},
                                              {"0001.zrc", goodZrc},
                                              {"0002.bin", stored}}));
}

TEST(FailureRun, FailingPk1StopsTheRunBeforeTheLaterContainers) {
  GameFolder game;
  const std::string invalid = fixtures::Words32({8 * 65535, 16, 0, 0});
  const Files containers = {{"wbd/0001.pk1", invalid},
                            {"wbd/0002.pk1", SamplePayload(ContentType::Pk1)},
                            {"anim/0003.pk2", SamplePayload(ContentType::Pk2)},
                            {"gem/0004.pk3", SamplePayload(ContentType::Pk3)}};
  for (const auto& [path, bytes] : containers) game.Place(path, bytes);

  EXPECT_EQ(game.Run(), game.Expected(kNoPairsUpToStage4 + R"(STAGE 5: 1
Processing .pk1 files...
Processing file 1 of 2: <root>/LINKDATA/wbd/0001.pk1.
Invalid PK1 file.
)"));
  EXPECT_EQ(game.WorkingManifest(), Manifest(containers, {"wbd/0001"}));
}

// Makes a file immutable for as long as it lives, where chattr works.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : path_(path) {
    applied_ = std::system(Command("+i").c_str()) == 0;
  }
  ~ImmutableFile() {
    if (applied_) std::system(Command("-i").c_str());
  }
  bool applied() const { return applied_; }

 private:
  std::string Command(const char* flag) const {
    return std::string("chattr ") + flag + " \"" + path_.string() + "\"";
  }

  fs::path path_;
  bool applied_ = false;
};

TEST(FailureRun, UndeletableContainerStopsTheRun) {
  GameFolder game;
  const std::string model = SamplePayload(ContentType::G1m),
                    image = SamplePayload(ContentType::Png);
  const std::string container = fixtures::MakePk1({model, image});
  game.Place("wbd/0001.pk1", container);
  ImmutableFile immutable(game.Working() / "wbd/0001.pk1");
  if (!immutable.applied()) GTEST_SKIP() << "chattr +i is not available here";

  EXPECT_EQ(game.Run(),
            game.Expected(kNoPairsUpToStage4 + kNoFilesFound + kNoFilesFound + R"(STAGE 5: 1
Processing .pk1 files...
Processing file 1 of 1: <root>/LINKDATA/wbd/0001.pk1.
Could not delete file.
)"));
  EXPECT_EQ(game.WorkingManifest(), Manifest({{"wbd/0001.pk1", container},
                                              {"wbd/0001/000.bin", model},
                                              {"wbd/0001/001.bin", image}}));
}

}  // namespace
}  // namespace e2e
