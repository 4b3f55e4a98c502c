// Tests of the streams over memory.
#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include "io/binary_read.h"

namespace {

using testing_support::MemoryInput;
using testing_support::MemoryOutput;

TEST(MemoryStreamTest, InputReadsAndSeeksLikeAFile) {
  const std::string bytes = "0123456789";
  MemoryInput input(bytes.data(), bytes.size());
  // One byte more than is read, so that the zero left at the end terminates the text.
  char part[4] = {};
  input.seekg(3);
  input.read(part, 3);
  EXPECT_EQ(std::string(part), "345");
  EXPECT_EQ(input.tellg(), 6);
  input.seekg(-2, std::ios::end);
  EXPECT_EQ(input.get(), '8');
  EXPECT_EQ(io::BytesLeft(input), 1u);
  // The read position goes from 9 to 10, the end, which is still valid; 11 is not.
  input.seekg(1, std::ios::cur);
  EXPECT_EQ(input.tellg(), 10);
  input.seekg(11);
  EXPECT_TRUE(input.fail());
  // A seek does nothing while the fail bit is set, so it is cleared first.
  input.clear();
  input.seekg(8);
  // Only the bytes at 8 and 9 are left, so a read of three comes up short.
  input.read(part, 3);
  EXPECT_TRUE(input.fail());
  EXPECT_EQ(input.gcount(), 2);
}

TEST(MemoryStreamTest, OutputKeepsNothingPastItsLimit) {
  MemoryOutput output(5);
  output.write("abc", 3);
  EXPECT_TRUE(output.good());
  // Three bytes held and three more would make six, so the whole write is refused, though two
  // would fit.
  output.write("def", 3);
  EXPECT_TRUE(output.bad());
  EXPECT_EQ(std::string(output.bytes().begin(), output.bytes().end()), "abc");
}

}  // namespace
