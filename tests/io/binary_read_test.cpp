// Tests of the big-endian readers and writers and the bounded buffer reads.
#include "io/binary_read.h"

#include <gtest/gtest.h>

#include <sstream>

#include "io/big_endian.h"
#include "support/scratch.h"

namespace {

using testing_support::CaptureStdout;

// An argument given as a plain literal ends at its first zero byte, so tests whose data holds
// zeros pass a std::string built with its length.
std::istringstream Bytes(const std::string& bytes) { return std::istringstream(bytes); }

struct WordCase {
  std::string bytes;
  uint32_t value;
};

TEST(BinaryReadTest, ReadUInt32IsBigEndian) {
  const WordCase cases[] = {
      {std::string("\x00\x00\x00\x01", 4), 1},
      {std::string("\x01\x00\x00\x00", 4), 1u << 24},
      {std::string("\x00\x00\x01\x02", 4), 258},
      {std::string("\xff\xff\xff\xfe", 4), 0xfffffffe},
  };
  for (const WordCase& c : cases) {
    // The four extra bytes show that the read stops after one word: the position must be 4, not
    // the end.
    std::istringstream stream = Bytes(c.bytes + "tail");
    EXPECT_EQ(io::ReadUInt32(stream), c.value);
    EXPECT_FALSE(stream.fail());
    EXPECT_EQ(stream.tellg(), 4);
  }
}

TEST(BinaryReadTest, ShortReadsReturnZeroAndFailTheStream) {
  // One byte short of a word: the result must be 0, not the 0x123456 made from the bytes that were
  // there.
  std::istringstream three = Bytes("\x12\x34\x56");
  EXPECT_EQ(io::ReadUInt32(three), 0u);
  EXPECT_TRUE(three.fail());

  std::istringstream seven = Bytes("\x01\x02\x03\x04\x05\x06\x07");
  EXPECT_EQ(io::ReadUInt64(seven), 0u);
  EXPECT_TRUE(seven.fail());

  // A failed stream stays failed: a later read of a whole word fails too.
  EXPECT_EQ(io::ReadUInt32(three), 0u);
  EXPECT_TRUE(three.fail());
}

TEST(BinaryReadTest, ReadUInt64ReversesAllEightBytes) {
  // The second word has its top bit set and zeros inside, so a sign-extended byte or a swap of
  // only half the word would show.
  std::istringstream stream =
      Bytes(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xff\x00\x00\x00\x00\x00\x00\x01", 16));
  EXPECT_EQ(io::ReadUInt64(stream), 0x0102030405060708u);
  EXPECT_EQ(io::ReadUInt64(stream), 0xff00000000000001u);
  EXPECT_FALSE(stream.fail());
}

TEST(BinaryReadTest, ReadUInt32ArrayConvertsEveryWord) {
  std::istringstream stream = Bytes(std::string("\x00\x00\x00\x02\x00\x00\x01\x00", 8));
  uint32_t words[2] = {};
  EXPECT_TRUE(io::ReadUInt32Array(stream, words, 2));
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 256u);
}

TEST(BinaryReadTest, ReadUInt32ArrayOfNothingFollowsTheStreamState) {
  // The 7 is a marker: a count of 0 must leave the caller's word as it was.
  uint32_t word = 7;
  std::istringstream good = Bytes("abcd");
  EXPECT_TRUE(io::ReadUInt32Array(good, &word, 0));
  EXPECT_EQ(good.tellg(), 0);

  std::istringstream failed = Bytes("abcd");
  // Four bytes are still unread here, so only the stream's state can make the empty read return
  // false.
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(io::ReadUInt32Array(failed, &word, 0));
  EXPECT_EQ(word, 7u);
}

TEST(BinaryReadTest, ReadUInt32ArrayPastTheEndFails) {
  // One whole word and half of the second: a partly filled array still counts as a failure.
  std::istringstream stream = Bytes(std::string("\x00\x00\x00\x02\x00\x00", 6));
  uint32_t words[2] = {};
  EXPECT_FALSE(io::ReadUInt32Array(stream, words, 2));
  EXPECT_TRUE(stream.fail());
}

TEST(BinaryReadTest, StoredWordsLoadBack) {
  const uint64_t values[] = {0, 1, 258, 0xfffffffe, 0x0102030405060708u, ~uint64_t{0}};
  for (uint64_t value : values) {
    for (size_t size : {4, 8}) {
      // Four bytes hold only the low half of the value: 0x0102030405060708 comes back as
      // 0x05060708.
      const uint64_t expected = size == 8 ? value : value & 0xffffffffu;
      char bytes[8];
      io::StoreBigEndian(bytes, value, size);
      EXPECT_EQ(io::LoadBigEndian(bytes, size), expected);
      // The same bytes go through the stream readers too, so the memory and stream versions must
      // agree on the byte order.
      std::istringstream stream(std::string(bytes, size));
      EXPECT_EQ(size == 8 ? io::ReadUInt64(stream) : io::ReadUInt32(stream), expected);
    }
  }
  EXPECT_EQ(io::WordBytes(258), std::string("\x00\x00\x01\x02", 4));
}

TEST(BinaryReadTest, BytesLeftCountsFromThePositionAndMovesNothing) {
  std::istringstream stream = Bytes("0123456789");
  EXPECT_EQ(io::BytesLeft(stream), 10u);
  stream.seekg(4);
  EXPECT_EQ(io::BytesLeft(stream), 6u);
  EXPECT_EQ(stream.tellg(), 4);
  // Position 10 is just past the last byte, which is a valid place to be: nothing is left, yet the
  // stream must not fail.
  stream.seekg(10);
  EXPECT_EQ(io::BytesLeft(stream), 0u);
  EXPECT_FALSE(stream.fail());

  stream.seekg(2);
  // Eight bytes lie after position 2, but a failed stream counts as having none, and asking must
  // not clear its failure.
  stream.setstate(std::ios::failbit);
  EXPECT_EQ(io::BytesLeft(stream), 0u);
  EXPECT_TRUE(stream.fail());
}

TEST(BinaryReadTest, ReadBytesTakesExactlyTheCount) {
  std::istringstream stream = Bytes("xxhello!");
  stream.seekg(2);
  std::shared_ptr<char[]> buffer;
  EXPECT_TRUE(io::ReadBytes(stream, 5, buffer));
  EXPECT_FALSE(stream.fail());
  EXPECT_EQ(std::string(buffer.get(), 5), "hello");
  // Two bytes skipped and five read leave the position at 7, with the "!" unread.
  EXPECT_EQ(stream.tellg(), 7);
}

TEST(BinaryReadTest, ReadUInt32TableConvertsEveryWord) {
  std::istringstream stream = Bytes(std::string("\x00\x00\x00\x03\x80\x00\x00\x00", 8));
  std::shared_ptr<uint32_t[]> table;
  EXPECT_TRUE(io::ReadUInt32Table(stream, 2, table));
  EXPECT_FALSE(stream.fail());
  EXPECT_EQ(table[0], 3u);
  EXPECT_EQ(table[1], 0x80000000u);
}

// A count the stream does not hold fails the stream, as a short read would,
// before anything is allocated; a damaged size must never ask for gigabytes.
TEST(BinaryReadTest, CountsBeyondTheStreamAllocateNothing) {
  // The stream holds 8 bytes, so 9 is the smallest count that must fail. 2^32 would become 0 if
  // cut to 32 bits and pass for an empty read.
  const uint64_t byteCounts[] = {9, uint64_t{1} << 32, uint64_t{1} << 62, ~uint64_t{0}};
  for (uint64_t count : byteCounts) {
    std::istringstream stream = Bytes("12345678");
    std::shared_ptr<char[]> buffer;
    CaptureStdout output;
    // The result is true although nothing was read, so a caller must check the stream as well
    // before it uses the buffer, which is still null.
    EXPECT_TRUE(io::ReadBytes(stream, count, buffer)) << count;
    EXPECT_TRUE(stream.fail()) << count;
    EXPECT_EQ(buffer.get(), nullptr) << count;
    EXPECT_EQ(output.text(), "") << count;
  }
  // Three words need 12 of the 8 bytes. 0x40000000 words are 2^32 bytes, which a 32-bit product
  // would turn into 0.
  const uint32_t wordCounts[] = {3, 0x40000000, 0xffffffff};
  for (uint32_t count : wordCounts) {
    std::istringstream stream = Bytes("12345678");
    std::shared_ptr<uint32_t[]> table;
    EXPECT_TRUE(io::ReadUInt32Table(stream, count, table)) << count;
    EXPECT_TRUE(stream.fail()) << count;
    EXPECT_EQ(table.get(), nullptr) << count;
  }
}

TEST(BinaryReadTest, AReadFromAFailedStreamAllocatesNothing) {
  std::istringstream stream = Bytes("12345678");
  stream.setstate(std::ios::failbit);
  std::shared_ptr<char[]> buffer;
  // One byte would fit in what is left, so the null buffer comes from the failed state alone.
  EXPECT_TRUE(io::ReadBytes(stream, 1, buffer));
  EXPECT_EQ(buffer.get(), nullptr);
}

TEST(BinaryReadTest, AnImpossibleAllocationFailsQuietly) {
  std::shared_ptr<char[]> bytes;
  std::shared_ptr<uint32_t[]> words;
  CaptureStdout output;
  // 2^62 elements are too many for either type. As 4-byte words they make 2^64 bytes, which wraps
  // to 0 in 64 bits, so an unchecked product would look like an empty request.
  EXPECT_FALSE(io::AllocateArray(uint64_t{1} << 62, bytes));
  EXPECT_FALSE(io::AllocateArray(uint64_t{1} << 62, words));
  EXPECT_EQ(output.text(), "");
}

}  // namespace
