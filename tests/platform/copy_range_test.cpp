// Tests of the platform's byte-range copy on real scratch files.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/fixture_writer.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::CopyResult;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Exercises the platform's file handles by copying ranges of a 300000-byte noise file, which SetUp
// writes anew and leaves open in from_ for each test. The tests create targets in the same scratch
// folder, copy into them through a second handle, and compare the result with the matching part of
// source_. Since source_ is the expected content, no test may change the source file. Targets that
// are read back by content are mostly closed first, so that the comparison sees the finished file.
class CopyRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than the plain copy's buffer, so that every copy takes turns.
    source_ = fixtures::NoiseBytes(300000, 7);
    WriteFile(Path("source"), source_);
    // A fatal failure in SetUp keeps gtest from running the test's body, so no test works with an
    // unopened from_.
    ASSERT_TRUE(platform::OpenToRead(Path("source"), from_, length_));
  }

  // Adds no separator of its own and so relies on folder() ending in one.
  std::string Path(const char* name) const { return scratch_.folder() + name; }

  // Declared before from_ and so destroyed after it, as members go in reverse order.
  ScratchFolder scratch_;
  std::string source_;
  platform::FileHandle from_;
  std::optional<uint64_t> length_;
};

TEST_F(CopyRangeTest, RangesAreAppendedToTheTarget) {
  // An optional without a value equals no number, so this also fails if opening a regular file
  // gives no length.
  EXPECT_EQ(length_, source_.size());
  platform::FileHandle to;
  ASSERT_TRUE(platform::CreateToCopyTo(Path("target"), to));
  struct Range {
    uint64_t offset, size;
  };
  // An empty range, the whole file, a single byte, the last byte, and a long stretch that ends at
  // 212345, inside the file. Together they leave 0 + 300000 + 1 + 1 + 200000 = 500002 bytes in the
  // target.
  const Range ranges[] = {{0, 0}, {0, 300000}, {1, 1}, {299999, 1}, {12345, 200000}};
  std::string expected;
  for (const Range& range : ranges) {
    EXPECT_EQ(platform::CopyRange(from_, range.offset, range.size, to), CopyResult::kCopied)
        << range.offset << "+" << range.size;
    expected += source_.substr(range.offset, range.size);
  }
  ASSERT_TRUE(platform::CloseFileHandle(to));
  EXPECT_EQ(ReadFile(Path("target")), expected);
}

TEST_F(CopyRangeTest, ARangePastTheEndIsAReadFailureAfterTheBytesThatExist) {
  // Of the 2000 bytes asked for, 299000 leaves 1000 to copy; 300000 is exactly the end and 400000
  // lies past it, so both leave none.
  const uint64_t offsets[] = {299000, 300000, 400000};
  for (uint64_t offset : offsets) {
    platform::FileHandle to;
    ASSERT_TRUE(platform::CreateToCopyTo(Path("target"), to));
    EXPECT_EQ(platform::CopyRange(from_, offset, 2000, to), CopyResult::kReadFailed) << offset;
    platform::CloseFileHandle(to);
    // substr throws std::out_of_range for a start past the end, as 400000 is, so the guard picks
    // the empty string instead.
    EXPECT_EQ(ReadFile(Path("target")), offset < source_.size() ? source_.substr(offset) : "");
  }
}

TEST_F(CopyRangeTest, CreatingTruncatesAnExistingFile) {
  // These 11 bytes are more than the 3 copied below, so without truncation a tail of the old
  // content would show.
  WriteFile(Path("target"), "old content");
  platform::FileHandle to;
  ASSERT_TRUE(platform::CreateToCopyTo(Path("target"), to));
  EXPECT_EQ(platform::CopyRange(from_, 10, 3, to), CopyResult::kCopied);
  platform::CloseFileHandle(to);
  EXPECT_EQ(ReadFile(Path("target")), source_.substr(10, 3));
}

TEST_F(CopyRangeTest, ReadsAtAnOffsetStopAtTheEnd) {
  struct Read {
    uint64_t offset;
    size_t size;
    int64_t expected;
  };
  // Unlike a copied range, a read that meets the end is no failure: from 299995 only 5 of the 10
  // bytes are left, and at or past the end the count is 0.
  const Read reads[] = {{0, 10, 10}, {299995, 10, 5}, {300000, 10, 0}, {400000, 10, 0}};
  for (const Read& read : reads) {
    std::string bytes(read.size, '\0');
    EXPECT_EQ(platform::ReadAt(from_, read.offset, &bytes[0], read.size), read.expected)
        << read.offset;
    if (read.expected > 0) {
      EXPECT_EQ(bytes.substr(0, static_cast<size_t>(read.expected)),
                source_.substr(read.offset, static_cast<size_t>(read.expected)));
    }
  }
}

TEST_F(CopyRangeTest, FoldersAndMissingFilesCannotBeOpened) {
  fs::create_directory(scratch_.path() / "folder");
  platform::FileHandle file;
  std::optional<uint64_t> length;
  EXPECT_FALSE(platform::OpenToRead(Path("folder"), file, length));
  EXPECT_FALSE(platform::OpenToRead(Path("missing"), file, length));
  // A failed open leaves -1, the value of a handle that holds no file.
  EXPECT_EQ(file.handle, -1);
  EXPECT_FALSE(platform::CreateToCopyTo(Path("folder"), file));
  // The parent folder does not exist, and the call must fail without creating it.
  const std::string deep = Path("missing") + std::string(1, platform::kPathSeparator) + "target";
  EXPECT_FALSE(platform::CreateToCopyTo(deep, file));
  EXPECT_FALSE(fs::exists(Path("missing")));
}

// A file made to be named shows at its path only once named, with every
// byte; unnamed it leaves nothing, and a name taken stays the other's.
// Where the system makes no file without a name, it is there at once.
TEST_F(CopyRangeTest, AnUnnamedFileShowsAtItsPathOnlyOnceNamed) {
  {
    platform::FileHandle to;
    ASSERT_TRUE(platform::CreateUnnamed(Path("target"), to));
    ASSERT_EQ(platform::CopyRange(from_, 0, source_.size(), to), CopyResult::kCopied);
    EXPECT_EQ(fs::exists(Path("target")), !to.unnamed);
    // Naming works through the open handle, so it has to come before the close.
    ASSERT_TRUE(platform::NameCreated(to, Path("target")));
    EXPECT_TRUE(fs::exists(Path("target")));
    ASSERT_TRUE(platform::CloseFileHandle(to));
    EXPECT_EQ(ReadFile(Path("target")), source_);
  }
  {
    platform::FileHandle dropped;
    ASSERT_TRUE(platform::CreateUnnamed(Path("dropped"), dropped));
    // Taken before the close, so that the expectation does not depend on what closing leaves in
    // the handle.
    const bool unnamed = dropped.unnamed;
    ASSERT_TRUE(platform::CloseFileHandle(dropped));
    EXPECT_EQ(fs::exists(Path("dropped")), !unnamed);
  }
  platform::FileHandle taken;
  ASSERT_TRUE(platform::CreateUnnamed(Path("taken"), taken));
  // Where the file already has its name, writing to that path would reach this very file and not
  // another's.
  if (taken.unnamed) {
    WriteFile(Path("taken"), "the other's");
    EXPECT_FALSE(platform::NameCreated(taken, Path("taken")));
    EXPECT_EQ(ReadFile(Path("taken")), "the other's");
  }
  const std::string deep = Path("missing") + std::string(1, platform::kPathSeparator) + "target";
  platform::FileHandle nowhere;
  EXPECT_FALSE(platform::CreateUnnamed(deep, nowhere));
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(CopyRangeTest, AFullDeviceIsAWriteFailure) {
  // On Linux /dev/full opens like a file but fails each write for lack of space, so creating
  // succeeds and only the copy can report the failure.
  if (platform::kPathSeparator == '\\' || !fs::exists("/dev/full")) {
    GTEST_SKIP() << "needs /dev/full";
  }
  platform::FileHandle to;
  ASSERT_TRUE(platform::CreateToCopyTo("/dev/full", to));
  EXPECT_EQ(platform::CopyRange(from_, 0, 1000, to), CopyResult::kWriteFailed);
}

}  // namespace
