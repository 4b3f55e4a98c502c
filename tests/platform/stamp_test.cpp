// Tests of the platform calls for helper threads: the usable cores and the
// stamps that tell whether a file changed since it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Checks the count of usable cores and the stamps by which a file is recognised as unchanged. Two
// helpers take a stamp, one through an open handle and one by path, and the tests compare stamps
// taken before and after a change to a file. A stamp has to differ with the file, its size, its
// time of change and its number of links.
TEST(UsableCoresTest, AtLeastOneAndNoMoreThanTheMachineHas) {
  EXPECT_GE(platform::UsableCores(), 1u);
  // hardware_concurrency may return 0 when the number is unknown, so the upper bound is raised to
  // 1 to agree with the lower one.
  EXPECT_LE(platform::UsableCores(), std::max(1u, std::thread::hardware_concurrency()));
}

platform::FileStamp StampOfOpened(const std::string& path) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  EXPECT_TRUE(platform::OpenToRead(path, file, length)) << path;
  platform::FileStamp stamp;
  EXPECT_TRUE(platform::StampOf(file, stamp));
  return stamp;
}

platform::FileStamp StampOfPath(const std::string& path) {
  platform::FileStamp stamp;
  EXPECT_TRUE(platform::StampOfPath(path, stamp)) << path;
  return stamp;
}

TEST(FileStampTest, AnOpenFileAndItsPathGiveTheSameStamp) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "a.zrc";
  WriteFile(path, "12345");
  const platform::FileStamp stamp = StampOfOpened(path);
  EXPECT_EQ(stamp, StampOfPath(path));
  EXPECT_EQ(stamp.size, 5u);
  EXPECT_EQ(stamp.links, 1u);
}

TEST(FileStampTest, AnotherFileOrAChangedFileGivesAnotherStamp) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "a.zrc";
  const std::string other = scratch.folder() + "b.zrc";
  WriteFile(path, "12345");
  WriteFile(other, "12345");
  const platform::FileStamp before = StampOfPath(path);
  EXPECT_NE(before, StampOfPath(other));  // same size, another file

  // One byte longer, so the size alone tells the stamps apart even if both writes get the same
  // time.
  WriteFile(path, "123456");
  EXPECT_NE(before, StampOfPath(path));
  const platform::FileStamp longer = StampOfPath(path);
  // The same size, written again later: the time of the change tells.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_NE(longer, StampOfPath(path));
}

TEST(FileStampTest, AHardLinkCountsInTheStamp) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "a.zrc";
  WriteFile(path, "12345");
  const platform::FileStamp alone = StampOfPath(path);
  std::error_code error;
  fs::create_hard_link(path, scratch.folder() + "b.bin", error);
  if (error) GTEST_SKIP() << "no hard links here";
  const platform::FileStamp linked = StampOfPath(path);
  EXPECT_EQ(linked.links, 2u);
  EXPECT_NE(alone, linked);
  // Both names lead to one file, so their stamps must be equal.
  EXPECT_EQ(linked, StampOfPath(scratch.folder() + "b.bin"));
}

TEST(FileStampTest, AMissingFileHasNoStamp) {
  ScratchFolder scratch;
  platform::FileStamp stamp;
  EXPECT_FALSE(platform::StampOfPath(scratch.folder() + "missing.zrc", stamp));
}

}  // namespace
