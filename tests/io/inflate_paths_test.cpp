// Differential tests of the two inflate paths: the fast decoder with zlib
// behind it, and zlib's streaming decoder alone, must give the same bytes,
// result and message for valid, truncated, corrupted and refused streams.
#include "support/inflate_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "fixtures/fixture_writer.h"
#include "io/fast_inflate.h"
#include "io/inflate.h"

namespace {

using testing_support::InflateOutcome;
using testing_support::RunInflatePath;

// Runs both paths on `stream` and expects the same outcome; returns it.
InflateOutcome ExpectSameOnBothPaths(const std::string& stream,
                                     size_t capacity = std::numeric_limits<size_t>::max()) {
  const InflateOutcome fast = RunInflatePath(io::InflateBytes, stream, capacity);
  const InflateOutcome zlib = RunInflatePath(io::InflateBytesWithZlib, stream, capacity);
  EXPECT_EQ(fast.result, zlib.result);
  EXPECT_EQ(fast.printed, zlib.printed);
  EXPECT_EQ(fast.bytes.size(), zlib.bytes.size());
  EXPECT_TRUE(fast.bytes == zlib.bytes);
  return zlib;
}

// Runs of random bytes between copies of earlier runs, as in real data.
std::string Mixed(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes = fixtures::NoiseBytes(64, seed);
  while (bytes.size() < size) {
    const size_t run = 4 + random() % 40;
    if (random() % 3 == 0) {
      bytes += fixtures::NoiseBytes(run, random());
    } else {
      const size_t distance = 1 + random() % std::min<size_t>(bytes.size(), 32768);
      for (size_t i = 0; i < run; ++i) bytes.push_back(bytes[bytes.size() - distance]);
    }
  }
  bytes.resize(size);
  return bytes;
}

// Payloads of the sizes around the window and the fast decoder's limit.
std::vector<std::string> Payloads() {
  std::vector<std::string> payloads;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{131072}, size_t{300000}, size_t{4194304}, size_t{4194305}}) {
    payloads.push_back(Mixed(size, static_cast<uint32_t>(size)));
  }
  payloads.push_back(fixtures::NoiseBytes(200000, 5));  // stored blocks
  payloads.push_back(std::string(5000000, 'z'));        // past the limit in a tiny stream
  return payloads;
}

// `stream` with its two header bytes replaced.
std::string WithHeader(const std::string& stream, unsigned char method, unsigned char flags) {
  std::string changed = stream;
  changed[0] = static_cast<char>(method);
  changed[1] = static_cast<char>(flags);
  return changed;
}

TEST(InflatePathsTest, ValidStreamsInflateAlike) {
  for (const std::string& payload : Payloads()) {
    SCOPED_TRACE(payload.size());
    const std::string stream = fixtures::ZlibStream(payload);
    for (const std::string& padded : {stream, stream + std::string(100, '\x55')}) {
      const InflateOutcome outcome = ExpectSameOnBothPaths(padded);
      EXPECT_TRUE(outcome.result);
      EXPECT_TRUE(outcome.bytes == payload);
    }
  }
}

TEST(InflatePathsTest, TruncatedStreamsKeepTheSameBytesAndSilence) {
  for (size_t size : {size_t{1000}, size_t{65536}, size_t{300000}}) {
    const std::string stream = fixtures::ZlibStream(Mixed(size, 9));
    const size_t n = stream.size();
    for (size_t length : {size_t{2}, size_t{3}, n / 4, n / 2, n - 5, n - 4, n - 1}) {
      SCOPED_TRACE(std::to_string(size) + " cut to " + std::to_string(length));
      EXPECT_FALSE(ExpectSameOnBothPaths(stream.substr(0, length)).result);
    }
  }
}

TEST(InflatePathsTest, CorruptedStreamsFailAlike) {
  const std::string stream = fixtures::ZlibStream(Mixed(200000, 4));
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    std::string damaged = stream;
    const size_t at = random() % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    SCOPED_TRACE("bit flip at " + std::to_string(at));
    ExpectSameOnBothPaths(damaged);
  }
  for (size_t back = 1; back <= 4; ++back) {
    std::string damaged = stream;
    damaged[damaged.size() - back] ^= 0x01;  // the checksum
    SCOPED_TRACE("checksum byte " + std::to_string(back));
    EXPECT_EQ(ExpectSameOnBothPaths(damaged).printed, "ZLIB data error.\n");
  }
}

// Headers that the fast decoder leaves to zlib: smaller windows (here a
// stream that reaches too far back for them), a preset dictionary, another
// method, a failed header check.
TEST(InflatePathsTest, HeadersTheFastDecoderRefusesAreLeftToZlib) {
  const std::string stream = fixtures::ZlibStream(Mixed(100000, 8));
  const struct {
    unsigned char method, flags;
    const char* printed;
  } headers[] = {
      {0x68, 0x81, "ZLIB data error.\n"},             // a 16 KiB window
      {0x08, 0x1d, "ZLIB data error.\n"},             // a 256-byte window
      {0x78, 0x20, "ZLIB need dictionary error.\n"},  // a preset dictionary
      {0x79, 0x1b, "ZLIB data error.\n"},             // method 9
      {0x78, 0x9d, "ZLIB data error.\n"},             // header check fails
  };
  for (const auto& header : headers) {
    SCOPED_TRACE(header.printed);
    const InflateOutcome outcome =
        ExpectSameOnBothPaths(WithHeader(stream, header.method, header.flags));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.printed, header.printed);
  }
  // A small window suffices for a stream that stays within it.
  const std::string near = fixtures::ZlibStream(std::string(1000, 'n'));
  EXPECT_TRUE(ExpectSameOnBothPaths(WithHeader(near, 0x08, 0x1d)).result);
}

// The output takes only part of the bytes: both paths fail at the same
// write, with the same bytes taken before it.
TEST(InflatePathsTest, AFailingOutputFailsAlike) {
  const std::string stream = fixtures::ZlibStream(Mixed(300000, 2));
  for (size_t capacity : {size_t{0}, size_t{1000}, size_t{65536}, size_t{65537}, size_t{299999}}) {
    SCOPED_TRACE(capacity);
    const InflateOutcome outcome = ExpectSameOnBothPaths(stream, capacity);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.printed, "ZLIB error writing data.\n");
  }
  EXPECT_TRUE(ExpectSameOnBothPaths(stream, 300000).result);
}

TEST(InflatePathsTest, TheFastDecoderTakesPlainStreamsUpToItsLimit) {
  const char* output = nullptr;
  size_t size = 0;
  const std::string plain = fixtures::ZlibStream(Mixed(4194304, 1));
  if (!io::FastInflate(plain.data(), static_cast<uint32_t>(plain.size()), output, size)) {
    GTEST_SKIP() << "built without a fast decoder";
  }
  EXPECT_EQ(size, 4194304u);
  const std::string refused[] = {
      fixtures::ZlibStream(Mixed(4194305, 1)),
      WithHeader(fixtures::ZlibStream("small"), 0x68, 0x81),
      WithHeader(fixtures::ZlibStream("small"), 0x78, 0x20),
  };
  for (const std::string& stream : refused) {
    EXPECT_FALSE(
        io::FastInflate(stream.data(), static_cast<uint32_t>(stream.size()), output, size));
  }
}

}  // namespace
