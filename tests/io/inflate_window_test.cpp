// A zlib stream may refer back further than the window its header declares
// as long as the bytes it refers to came out of the same inflate call: the
// inflater's 64 KiB output windows decide what is accepted, on the driver
// and on the helpers alike.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "io/binary_read.h"
#include "io/inflate.h"
#include "io/memory_stream.h"

namespace {

// Bytes in which no three in a row appear twice: a prefix of a de Bruijn
// sequence of order 3 over all byte values, so that deflate finds no match
// but the ones a test makes.
std::string UniqueTriples(size_t size) {
  std::string sequence;
  int digits[4] = {0, 0, 0, 0};
  // The standard recursive construction, unrolled for order 3.
  auto visit = [&](auto&& self, int t, int p) -> void {
    if (sequence.size() >= size) return;
    if (t > 3) {
      if (3 % p == 0) {
        for (int i = 1; i <= p; ++i) sequence += static_cast<char>(digits[i]);
      }
      return;
    }
    digits[t] = digits[t - p];
    self(self, t + 1, p);
    for (int j = digits[t - p] + 1; j < 256; ++j) {
      digits[t] = j;
      self(self, t + 1, t);
    }
  };
  visit(visit, 1, 1);
  sequence.resize(size);
  return sequence;
}

// Makes the stream's header declare a window of 2^(8 + cinfo) bytes. FCHECK
// makes the two header bytes a multiple of 31; the level bits stay.
void DeclareWindow(std::string& packed, int cinfo) {
  const int method = (cinfo << 4) | 8;  // deflate
  const int level = static_cast<unsigned char>(packed[1]) & 0xC0;
  packed[0] = static_cast<char>(method);
  packed[1] = static_cast<char>(level + (31 - (method * 256 + level) % 31) % 31);
}

// A zlib stream of `payload` made with a 32 KiB window, whose header then
// declares a window of 256 bytes.
std::string StreamDeclaringSmallWindow(const std::string& payload) {
  z_stream stream = {};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(deflateBound(&stream, payload.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  stream.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  DeclareWindow(packed, 0);
  return packed;
}

struct Inflated {
  bool ok;
  std::string output;
  std::string message;
};

Inflated Inflate(const std::string& packed) {
  io::MessageCapture capture;
  io::MemoryInput input(packed.data(), packed.size());
  io::MemoryOutput output;
  const bool ok = io::InflateStream(input, static_cast<uint32_t>(packed.size()), output);
  return {ok, std::string(output.bytes().begin(), output.bytes().end()), capture.message()};
}

// `size` unique bytes, then a copy of 100 of them from `distance` back.
std::string WithCopyFromBack(size_t size, size_t distance) {
  std::string payload = UniqueTriples(size);
  payload += payload.substr(size - distance, 100);
  return payload;
}

TEST(InflateWindowTest, AReferencePastTheDeclaredWindowWithinOneOutputWindowIsAccepted) {
  const std::string payload = WithCopyFromBack(1000, 1000);
  const Inflated inflated = Inflate(StreamDeclaringSmallWindow(payload));
  EXPECT_TRUE(inflated.ok) << inflated.message;
  EXPECT_EQ(inflated.output, payload);
}

TEST(InflateWindowTest, AReferenceIntoTheOutputOfTheCallBeforeIsADataError) {
  // The copy starts 64 bytes into the second 64 KiB window and reaches 1000
  // bytes back, into the first.
  const Inflated inflated = Inflate(StreamDeclaringSmallWindow(WithCopyFromBack(65600, 1000)));
  EXPECT_FALSE(inflated.ok);
  EXPECT_EQ(inflated.message, "ZLIB data error.");
  EXPECT_EQ(inflated.output.size(), 65536u);  // the first window was written
}

TEST(InflateWindowTest, TheSameStreamWithItsTrueWindowInflates) {
  // Control: the bytes themselves are sound; only the declared window fails them.
  const std::string payload = WithCopyFromBack(65600, 1000);
  std::string packed = StreamDeclaringSmallWindow(payload);
  DeclareWindow(packed, 7);  // 32 KiB
  const Inflated inflated = Inflate(packed);
  EXPECT_TRUE(inflated.ok) << inflated.message;
  EXPECT_EQ(inflated.output, payload);
}

}  // namespace
