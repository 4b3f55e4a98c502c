// Tests of the output file.
#include "disk/output_file.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchFolder;

TEST(OutputFileTest, WritesSmallAndLargeBlocksInOrder) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "out.bin";
  // Larger than the buffer several times over and not a multiple of it, with small writes on both
  // sides: bytes still held from "head" must reach the file before these do.
  const std::string large(3 * disk::OutputFileBuffer::kBufferSize + 7, 'L');
  disk::OutputFile output;
  output.Open(path);
  ASSERT_TRUE(output.IsOpen());
  output.write("head", 4);
  output.write(large.data(), static_cast<std::streamsize>(large.size()));
  output.put('!');
  // The file is read back only after Close, since until then some bytes may still be in the
  // buffer.
  EXPECT_TRUE(output.Close());
  EXPECT_TRUE(ReadFile(path) == "head" + large + "!");

  output.Open(scratch.folder() + "missing/out.bin");
  EXPECT_FALSE(output.IsOpen());
  EXPECT_TRUE(output.fail());
}

TEST(OutputFileTest, AFileLeftOpenKeepsWhatWasWritten) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "partial.bin";
  {
    disk::OutputFile output;
    output.Open(path);
    // There is no Close here: the end of the block destroys the file object, and that alone must
    // bring the seven bytes to disk.
    output.write("partial", 7);
  }
  EXPECT_EQ(ReadFile(path), "partial");
}

TEST(OutputFileTest, AFullDeviceFailsTheClose) {
  ScratchFolder scratch;
  const auto full = scratch.path() / "full";
  if (!testing_support::LinkToFullDevice(full)) GTEST_SKIP() << "no device that is always full";
  disk::OutputFile output;
  output.Open(full.string());
  output.write("bytes", 5);
  // Five bytes can wait in the buffer, so the write may seem to succeed; the error must then come
  // out of Close, both in its result and as badbit.
  EXPECT_FALSE(output.Close());
  EXPECT_TRUE(output.bad());
}

}  // namespace
