// Tests of the zlib inflater: its checks, its messages and the window loop.
#include "io/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "console/report.h"
#include "disk/input_file.h"
#include "fixtures/fixture_writer.h"
#include "io/binary_read.h"
#include "support/memory_stream.h"
#include "support/scratch.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

std::string Noise(size_t size) { return fixtures::NoiseBytes(size, 3); }

// A zlib stream of `plain`; a non-empty `dictionary` makes a preset-dictionary stream.
std::string Deflate(const std::string& plain, int windowBits = 15,
                    const std::string& dictionary = "") {
  z_stream stream = {};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if (!dictionary.empty()) {
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  }
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  stream.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

// A scratch input file and output file.
class InflateTest : public ::testing::Test {
 protected:
  std::string inputPath() const { return scratch_.folder() + "chunk.zrc"; }
  std::string outputPath() const { return scratch_.folder() + "chunk.bin"; }

  // Opens an input file holding `bytes`, positioned at `start`, and an empty output.
  disk::InputFile& OpenInput(const std::string& bytes, std::streamoff start = 0) {
    output_.close();
    output_.open(outputPath(), std::ios::binary | std::ios::trunc);
    WriteFile(inputPath(), bytes);
    input_.Open(inputPath());
    input_.seekg(start);
    return input_;
  }

  // Runs the inflater; gives its result, its console output and what it wrote.
  bool Inflate(disk::InputFile& input, uint32_t count) {
    CaptureStdout capture;
    bool result = console::Report(io::InflateStream(input, count, output_));
    printed_ = capture.text();
    output_.close();
    written_ = ReadFile(outputPath());
    return result;
  }

  ScratchFolder scratch_;
  disk::InputFile input_;
  std::ofstream output_;
  std::string printed_;
  std::string written_;
};

TEST_F(InflateTest, StreamsOfEverySizeInflateWhole) {
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536, 400000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string plain = Noise(size);
    std::string packed = fixtures::ZlibStream(plain);
    disk::InputFile& input = OpenInput(packed);
    EXPECT_TRUE(Inflate(input, static_cast<uint32_t>(packed.size())));
    EXPECT_EQ(printed_, "");
    EXPECT_TRUE(written_ == plain);
    EXPECT_EQ(input.tellg(), static_cast<std::streamoff>(packed.size()));
  }
}

TEST_F(InflateTest, WindowSizeComesFromTheStreamHeader) {
  std::string plain = Noise(100000);
  std::string packed = Deflate(plain, 9);
  disk::InputFile& input = OpenInput(packed);
  EXPECT_TRUE(Inflate(input, static_cast<uint32_t>(packed.size())));
  EXPECT_TRUE(written_ == plain);
}

TEST_F(InflateTest, ReadsFromThePositionAndSkipsPaddingInTheCount) {
  std::string plain = Noise(70000);
  std::string packed = fixtures::ZlibStream(plain);
  std::string padding(128 - packed.size() % 128, '\0');
  disk::InputFile& input = OpenInput("head" + packed + padding + "next", 4);
  EXPECT_TRUE(Inflate(input, static_cast<uint32_t>(packed.size() + padding.size())));
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(written_ == plain);
  EXPECT_EQ(input.tellg(), static_cast<std::streamoff>(4 + packed.size() + padding.size()));
}

TEST_F(InflateTest, ACountBelowTwoReadsNothing) {
  for (uint32_t count : {0u, 1u}) {
    disk::InputFile& input = OpenInput(fixtures::ZlibStream("abc"), 1);
    EXPECT_FALSE(Inflate(input, count));
    EXPECT_EQ(printed_, "Unexpected number of ZLIB bytes to read.\n");
    EXPECT_EQ(input.tellg(), 1);
    EXPECT_EQ(written_, "");
  }
}

TEST_F(InflateTest, StreamsWithoutAFileAreRefused) {
  std::istream closedInput(nullptr);
  CaptureStdout inputCapture;
  EXPECT_FALSE(console::Report(io::InflateStream(closedInput, 10, output_)));
  EXPECT_EQ(inputCapture.text(), "std::ifstream not open.\n");

  disk::InputFile& input = OpenInput(fixtures::ZlibStream("abc"));
  std::ostream closedOutput(nullptr);
  CaptureStdout capture;
  EXPECT_FALSE(console::Report(io::InflateStream(input, 10, closedOutput)));
  EXPECT_EQ(capture.text(), "std::ofstream not open.\n");
  EXPECT_EQ(input.tellg(), 0);
}

TEST_F(InflateTest, AnInputThatHasFailedIsRefused) {
  disk::InputFile& input = OpenInput(fixtures::ZlibStream("abc"));
  input.setstate(std::ios::failbit);
  EXPECT_FALSE(Inflate(input, 10));
  EXPECT_EQ(printed_, "Failed to retrieve std::ifstream position.\n");
  EXPECT_EQ(written_, "");
}

// A count beyond the file fails as a short read, also a count of gigabytes,
// for which nothing is allocated.
TEST_F(InflateTest, ACountBeyondTheFileIsAReadFailure) {
  std::string packed = fixtures::ZlibStream(Noise(1000));
  for (uint32_t count : {static_cast<uint32_t>(packed.size() + 1), 0xffffffffu}) {
    disk::InputFile& input = OpenInput(packed);
    EXPECT_FALSE(Inflate(input, count));
    EXPECT_EQ(printed_, "Read failure.\n");
    EXPECT_EQ(written_, "");
  }
}

// A stream with one fault in it: its message, and how many bytes of the
// plain text come out before it (whole windows only).
struct DamagedStream {
  const char* name;
  std::string plain;
  std::string packed;
  const char* message;
  size_t kept;
};

std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

TEST_F(InflateTest, DamagedStreamsReportTheirFault) {
  const std::string small = Noise(1000);
  const std::string large = Noise(200000);
  const std::string largePacked = fixtures::ZlibStream(large);
  const DamagedStream cases[] = {
      {"a bad header check", small, Flipped(fixtures::ZlibStream(small), 1), "ZLIB data error.", 0},
      {"a checksum mismatch", large, Flipped(largePacked, largePacked.size() - 1),
       "ZLIB data error.", 3 * 65536},
      {"a preset dictionary", small, Deflate(small, 15, "dictionary words"),
       "ZLIB need dictionary error.", 0},
  };
  for (const DamagedStream& c : cases) {
    SCOPED_TRACE(c.name);
    disk::InputFile& input = OpenInput(c.packed);
    EXPECT_FALSE(Inflate(input, static_cast<uint32_t>(c.packed.size())));
    EXPECT_EQ(printed_, std::string(c.message) + "\n");
    EXPECT_TRUE(written_ == c.plain.substr(0, c.kept));
    EXPECT_EQ(input.tellg(), static_cast<std::streamoff>(c.packed.size()));
  }
}

TEST_F(InflateTest, ATruncatedStreamFailsSilentlyAfterWritingItsBytes) {
  std::string plain = Noise(300000);
  std::string packed = fixtures::ZlibStream(plain);
  packed.resize(packed.size() / 2);
  disk::InputFile& input = OpenInput(packed);
  EXPECT_FALSE(Inflate(input, static_cast<uint32_t>(packed.size())));
  EXPECT_EQ(printed_, "");
  EXPECT_GT(written_.size(), 65536u);
  EXPECT_LT(written_.size(), plain.size());
  EXPECT_TRUE(written_ == plain.substr(0, written_.size()));
}

TEST_F(InflateTest, AFailedOutputIsAWriteError) {
  for (size_t size : {0, 100000}) {
    std::string packed = fixtures::ZlibStream(Noise(size));
    disk::InputFile& input = OpenInput(packed);
    output_.setstate(std::ios::badbit);
    EXPECT_FALSE(Inflate(input, static_cast<uint32_t>(packed.size())));
    EXPECT_EQ(printed_, "ZLIB error writing data.\n");
    EXPECT_EQ(written_, "");
  }
}

// A zlib stream may refer back further than the window its header declares
// as long as the bytes it refers to came out of the same inflate call: the
// inflater's 64 KiB output windows decide what is accepted, on the driver
// and on the helpers alike.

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
  std::string packed = Deflate(payload);
  DeclareWindow(packed, 0);
  return packed;
}

struct Inflated {
  bool ok;
  std::string output;
  std::string message;
};

Inflated Inflate(const std::string& packed) {
  testing_support::MemoryInput input(packed.data(), packed.size());
  testing_support::MemoryOutput output;
  const io::Status status = io::InflateStream(input, static_cast<uint32_t>(packed.size()), output);
  return {status.ok, std::string(output.bytes().begin(), output.bytes().end()), status.message};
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
