// End-to-end runs that stop: a ZRC container that fails in stage 3, a
// container that fails in stage 5, and a container that cannot be deleted.
#include <cstdlib>

#include "e2e/game_folder.h"
#include "e2e/games.h"

namespace e2e {
namespace {

TEST(FailureRun, FailingZrcStopsTheRunInStage3) {
  GameFolder game;
  const FailingZrcGame failing;
  failing.Write(game.path());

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
                                              {"0000.zrc", failing.brokenZrc},
                                              {"0001.zrc", failing.goodZrc},
                                              {"0002.bin", failing.stored}}));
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

bool OnWindows() { return platform::kPathSeparator == '\\'; }

// Makes a file undeletable for as long as it lives: immutable (chattr +i)
// on POSIX, read-only on Windows, whose DeleteFileA refuses such a file.
// Wine's DeleteFileA reports success on an immutable file and leaves it.
class UndeletableFile {
 public:
  explicit UndeletableFile(const fs::path& path) : path_(path) {
    if (OnWindows()) {
      std::error_code error;
      fs::permissions(path_, kWrite, fs::perm_options::remove, error);
      applied_ = !error;
    } else {
      applied_ = std::system(Chattr("+i").c_str()) == 0;
    }
  }
  ~UndeletableFile() {
    if (!applied_) return;
    if (OnWindows()) {
      std::error_code ignored;
      fs::permissions(path_, kWrite, fs::perm_options::add, ignored);
    } else {
      std::system(Chattr("-i").c_str());
    }
  }
  bool applied() const { return applied_; }

 private:
  static constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

  std::string Chattr(const char* flag) const {
    return std::string("chattr ") + flag + " '" + path_.string() + "'";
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
  const fs::path file = game.Working() / "wbd/0001.pk1";
  UndeletableFile undeletable(file);
  if (!undeletable.applied()) GTEST_SKIP() << "cannot make a file undeletable here";
  // A deletion that reports success and leaves the file would make the run endless.
  const bool deleted = platform::RemoveFile(file.string());
  if (!fs::exists(file)) GTEST_SKIP() << "the file could be deleted after all";
  ASSERT_FALSE(deleted) << "the platform reports a deletion that did not happen";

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
