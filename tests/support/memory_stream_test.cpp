// Tests of the streams over memory and the output file.
#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include "io/binary_read.h"
#include "io/output_file.h"
#include "support/scratch.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchFolder;

TEST(MemoryStreamTest, InputReadsAndSeeksLikeAFile) {
  const std::string bytes = "0123456789";
  testing_support::MemoryInput input(bytes.data(), bytes.size());
  char part[4] = {};
  input.seekg(3);
  input.read(part, 3);
  EXPECT_EQ(std::string(part), "345");
  EXPECT_EQ(input.tellg(), 6);
  input.seekg(-2, std::ios::end);
  EXPECT_EQ(input.get(), '8');
  EXPECT_EQ(io::BytesLeft(input), 1u);
  input.seekg(1, std::ios::cur);
  EXPECT_EQ(input.tellg(), 10);
  input.seekg(11);
  EXPECT_TRUE(input.fail());
  input.clear();
  input.seekg(8);
  input.read(part, 3);
  EXPECT_TRUE(input.fail());
  EXPECT_EQ(input.gcount(), 2);
}

TEST(MemoryStreamTest, OutputKeepsNothingPastItsLimit) {
  testing_support::MemoryOutput output(5);
  output.write("abc", 3);
  EXPECT_TRUE(output.good());
  output.write("def", 3);
  EXPECT_TRUE(output.bad());
  EXPECT_EQ(std::string(output.bytes().begin(), output.bytes().end()), "abc");
}

TEST(MemoryStreamTest, OutputFileWritesSmallAndLargeBlocksInOrder) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "out.bin";
  const std::string large(3 * io::OutputFileBuffer::kBufferSize + 7, 'L');
  io::OutputFile output;
  output.Open(path);
  ASSERT_TRUE(output.IsOpen());
  output.write("head", 4);
  output.write(large.data(), static_cast<std::streamsize>(large.size()));
  output.put('!');
  EXPECT_TRUE(output.Close());
  EXPECT_TRUE(ReadFile(path) == "head" + large + "!");

  output.Open(scratch.folder() + "missing/out.bin");
  EXPECT_FALSE(output.IsOpen());
  EXPECT_TRUE(output.fail());
}

TEST(MemoryStreamTest, AnOutputFileLeftOpenKeepsWhatWasWritten) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "partial.bin";
  {
    io::OutputFile output;
    output.Open(path);
    output.write("partial", 7);
  }
  EXPECT_EQ(ReadFile(path), "partial");
}

TEST(MemoryStreamTest, AFullDeviceFailsTheClose) {
  ScratchFolder scratch;
  const auto full = scratch.path() / "full";
  if (!testing_support::LinkToFullDevice(full)) GTEST_SKIP() << "no device that is always full";
  io::OutputFile output;
  output.Open(full.string());
  output.write("bytes", 5);
  EXPECT_FALSE(output.Close());
  EXPECT_TRUE(output.bad());
}

}  // namespace
