// Tests of the buffered input file: it must answer every read, seek and
// position query exactly as a binary std::ifstream does.
#include "disk/input_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures/fixture_writer.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// The same operation on both streams, compared step by step.
class BothStreams {
 public:
  explicit BothStreams(const std::string& path) : expected_(path, std::ios::binary) {
    actual_.Open(path);
  }

  // A fatal assertion here leaves only this helper, not the test that called it, so a caller that
  // loops has to look for failures itself.
  void Read(std::streamsize count) {
    std::string a(static_cast<size_t>(count), '\0'), b(static_cast<size_t>(count), '\0');
    expected_.read(&a[0], count);
    actual_.read(&b[0], count);
    ASSERT_EQ(actual_.gcount(), expected_.gcount());
    // Only the bytes both streams say they delivered are compared. The comparison sits inside
    // EXPECT_TRUE so that a mismatch doesn't print buffers of many kilobytes.
    EXPECT_TRUE(a.compare(0, expected_.gcount(), b, 0, actual_.gcount()) == 0);
    Compare();
  }

  void Seek(std::streamoff offset, std::ios::seekdir from) {
    expected_.seekg(offset, from);
    actual_.seekg(offset, from);
    Compare();
  }

  void Clear() {
    expected_.clear();
    actual_.clear();
  }

  // Runs after each read and seek, so a difference shows at the step that caused it. On a failed
  // stream tellg gives -1, which must match too.
  void Compare() {
    ASSERT_EQ(actual_.rdstate(), expected_.rdstate());
    ASSERT_EQ(actual_.tellg(), expected_.tellg());
  }

 private:
  std::ifstream expected_;
  disk::InputFile actual_;
};

TEST(InputFileTest, RandomReadsAndSeeksMatchAFileStream) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "input.bin";
  // The extra 123 bytes make the file end partway through a buffer, so the last fill is a short
  // one.
  const int64_t size = 3 * io::SourceBuffer::kBufferSize + 123;
  WriteFile(path, fixtures::NoiseBytes(static_cast<size_t>(size), 5));
  // The fixed seed gives the same steps on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 random(11);
  // The limit itself is included: upTo(6) gives 0 to 6, and 6 falls to the default case below.
  auto upTo = [&random](int64_t limit) {
    return std::uniform_int_distribution<int64_t>(0, limit)(random);
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    BothStreams streams(path);
    for (int step = 0; step < 200; ++step) {
      switch (upTo(6)) {
        case 0:
          streams.Read(upTo(16));
          break;
        case 1:
          streams.Read(upTo(3 * io::SourceBuffer::kBufferSize));
          break;
        case 2:
          streams.Seek(upTo(size + 10), std::ios::beg);
          break;
        case 3:
          // Offsets run from -100 to 100, so near the start of the file the target can lie before
          // byte 0, where the seek must fail as the file stream's does.
          streams.Seek(upTo(200) - 100, std::ios::cur);
          break;
        case 4:
          streams.Seek(-upTo(size + 10), std::ios::end);
          break;
        case 5:
          streams.Seek(upTo(20), std::ios::end);
          break;
        default:
          // Once failbit is set, reads and seeks do nothing until it is cleared; without this step
          // the rest of a round would test only a failed stream.
          streams.Clear();
          break;
      }
      // Stops at the first difference, since after it the two streams no longer stand at the same
      // place.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(InputFileTest, EmptyFilesAndTheEdgesOfTheBuffer) {
  ScratchFolder scratch;
  const std::streamsize buffer = io::SourceBuffer::kBufferSize;
  // With one byte less than a buffer, the first read falls short and sets failbit, so the seek and
  // second read do nothing. With exactly one buffer, the seek back leaves one byte and the read of
  // two gets just that. With one byte more, those two bytes lie on either side of the buffer's
  // edge.
  for (std::streamsize size : {std::streamsize{0}, buffer - 1, buffer, buffer + 1, 2 * buffer}) {
    SCOPED_TRACE(size);
    const std::string path = scratch.folder() + "input.bin";
    WriteFile(path, fixtures::NoiseBytes(static_cast<size_t>(size), 6));
    BothStreams streams(path);
    streams.Read(buffer);
    streams.Seek(-1, std::ios::cur);
    streams.Read(2);
    streams.Clear();
    streams.Seek(0, std::ios::beg);
    streams.Read(size);
    streams.Read(1);
  }
}

TEST(InputFileTest, FoldersAndMissingFilesDoNotOpen) {
  ScratchFolder scratch;
  fs::create_directory(scratch.path() / "folder");
  // A folder needs its own case because some systems let one be opened for reading like a file.
  for (const char* name : {"folder", "missing"}) {
    disk::InputFile input;
    input.Open(scratch.folder() + name);
    EXPECT_FALSE(input.IsOpen()) << name;
    EXPECT_TRUE(input.fail()) << name;
    EXPECT_FALSE(input.Length()) << name;
  }
}

TEST(InputFileTest, APipeOpensButCannotBeSoughtOrRead) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "pipe";
  if (std::system(("mkfifo '" + path.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no named pipes here";
  }
  std::fstream writer(path, std::ios::in | std::ios::out);  // keeps the open from waiting
  writer << "bytes" << std::flush;
  disk::InputFile input;
  input.Open(path.string());
  ASSERT_TRUE(input.IsOpen());
  EXPECT_FALSE(input.Length());
  input.seekg(0, std::ios::end);
  EXPECT_TRUE(input.fail());
  // The failed seek left failbit set; clearing it makes the read below fail on its own account,
  // though bytes are waiting in the pipe.
  input.clear();
  char byte;
  EXPECT_FALSE(input.read(&byte, 1));
}

TEST(InputFileTest, ReopeningStartsAfresh) {
  ScratchFolder scratch;
  WriteFile(scratch.path() / "a", "first file");
  WriteFile(scratch.path() / "b", "second");
  disk::InputFile input;
  input.Open(scratch.folder() + "a");
  char bytes[32];
  // Asks for 32 bytes of a file of 10, which leaves eofbit and failbit set. The second Open must
  // drop both, along with the old position, length and buffered bytes.
  input.read(bytes, sizeof bytes);
  EXPECT_TRUE(input.eof());
  input.Open(scratch.folder() + "b");
  EXPECT_TRUE(input.good());
  EXPECT_EQ(input.Length(), 6u);
  EXPECT_EQ(input.tellg(), 0);
  input.read(bytes, 6);
  EXPECT_EQ(std::string(bytes, 6), "second");
}

}  // namespace
