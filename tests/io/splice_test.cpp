// Tests of splices and the stream over a source: a splice reads as the
// bytes its runs stand for, a range of it as the same bytes, and the stream
// over it as a file stream over those bytes would.
#include "io/splice.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/fixture_writer.h"

namespace {

std::string Read(const io::ByteSource& source) {
  std::string bytes;
  EXPECT_TRUE(io::ReadAll(source, bytes));
  return bytes;
}

TEST(SpliceTest, RunsReadAsTheirBytesAndRangesAsTheSame) {
  const std::string a = fixtures::NoiseBytes(5000, 1), b = fixtures::NoiseBytes(300, 2);
  const io::ByteSource sourceA = io::MemorySource(a), sourceB = io::MemorySource(b);
  io::Splice splice;
  splice.AppendSource(0, 100, 900);
  splice.AppendSource(0, 1000, 50);  // continues the run before: one run
  splice.AppendZeros(7);
  splice.AppendHeld("held");
  splice.AppendSource(1, 10, 200);
  const std::string expected =
      a.substr(100, 950) + std::string(7, '\0') + "held" + b.substr(10, 200);
  EXPECT_EQ(splice.runs().size(), 4u);
  EXPECT_EQ(Read(io::SpliceSource(splice, {&sourceA, &sourceB})), expected);

  for (uint64_t offset : {0, 1, 949, 950, 957, 960, 1000}) {
    for (uint64_t size : {0, 1, 10, 200}) {
      if (offset + size > splice.size()) continue;
      io::Splice range;
      range.AppendRange(splice, offset, size);
      EXPECT_TRUE(range.IsRangeOf(splice, offset, size));
      EXPECT_EQ(Read(io::SpliceSource(range, {&sourceA, &sourceB})), expected.substr(offset, size));
    }
  }
  io::Splice other;
  other.AppendSource(0, 100, 10);
  EXPECT_TRUE(other.IsRangeOf(splice, 0, 10));
  EXPECT_FALSE(other.IsRangeOf(splice, 1, 10));
}

TEST(SpliceTest, AStreamOverASourceReadsAndSeeksWithinIt) {
  const std::string bytes = fixtures::NoiseBytes(3 * io::SourceBuffer::kBufferSize + 5, 3);
  io::SourceInput input(io::RangeOf(io::MemorySource(bytes), 5, bytes.size() - 5));
  std::string got(20000, '\0');
  input.read(&got[0], 20000);
  EXPECT_EQ(got, bytes.substr(5, 20000));
  input.seekg(-3, std::ios::end);
  char tail[8];
  input.read(tail, 8);
  EXPECT_EQ(input.gcount(), 3);
  EXPECT_TRUE(input.eof() && input.fail());
  input.clear();
  input.seekg(0, std::ios::end);
  EXPECT_EQ(input.tellg(), static_cast<std::streamoff>(bytes.size() - 5));

  io::SourceInput nothing{io::ByteSource()};  // no source behind it, as a pipe
  nothing.seekg(0, std::ios::end);
  EXPECT_TRUE(nothing.fail());
}

// A source read through another gives its first bytes and their origins,
// so that comparing it with the other reads nothing; through a source
// without readers it has none either.
TEST(SpliceTest, ASourceReadThroughAnotherIsItsBeginning) {
  const std::string bytes = fixtures::NoiseBytes(1000, 4);
  const io::ByteSource memory = io::MemorySource(bytes);
  const io::ByteSource through = io::ThroughOf(memory, 600);
  EXPECT_EQ(Read(through), bytes.substr(0, 600));
  const std::vector<io::Origin> origins = io::OriginsOf(through, 10, 20);
  ASSERT_EQ(origins.size(), 1u);
  EXPECT_EQ(origins[0].holder, bytes.data());
  EXPECT_EQ(origins[0].offset, 10u);
  EXPECT_EQ(origins[0].size, 20u);

  const io::ByteSource none;
  const io::ByteSource throughNone = io::ThroughOf(none, 0);
  EXPECT_FALSE(throughNone.read);
  EXPECT_FALSE(throughNone.origins);
}

}  // namespace
