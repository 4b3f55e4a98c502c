// Tests of the ZRC unpacker: chunk kinds and placement, the ".bin" bytes,
// every message, and when the container is deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using fixtures::CompressedChunk;
using fixtures::MakeZrc;
using fixtures::Word32;
using fixtures::Words32;
using testing_support::CaptureStdout;
using testing_support::LinkToFullDevice;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

std::string Noise(size_t size) { return fixtures::NoiseBytes(size, 7); }

// A container whose header and size table claim `count` chunks of the
// given sizes, padded to 128 and followed by `chunks`.
std::string Claiming(uint32_t count, std::initializer_list<uint32_t> sizes,
                     const std::string& chunks) {
  std::string zrc = Words32({0, count, 0});
  for (uint32_t size : sizes) zrc += Word32(size);
  zrc.resize(128, '\0');
  return zrc + chunks;
}

// A container of stored chunks placed by hand at `starts`, the gaps filled
// with 'x', so that a chunk looked for anywhere else reads other bytes.
std::string PlacedAt(const std::vector<std::string>& chunks, const std::vector<size_t>& starts) {
  std::string zrc = Words32({0, static_cast<uint32_t>(chunks.size()), 0});
  for (const std::string& chunk : chunks) zrc += Word32(static_cast<uint32_t>(chunk.size()));
  for (size_t i = 0; i < chunks.size(); ++i) {
    zrc.resize(starts[i], 'x');
    zrc += chunks[i];
  }
  return zrc;
}

// `count` chunks of 4 bytes ("c000", "c001", ...), the first at `first`.
std::string FourByteChunks(uint32_t count, size_t first, std::string& joined) {
  std::vector<std::string> chunks;
  std::vector<size_t> starts;
  for (uint32_t i = 0; i < count; ++i) {
    chunks.push_back("c" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    starts.push_back(first + 128 * i);
    joined += chunks.back();
  }
  return PlacedAt(chunks, starts);
}

struct Case {
  const char* what;
  std::string zrc;
  bool result;
  std::string printed;
  std::optional<std::string> bin;  // empty: no ".bin" file is made
};

class UnpackZrcTest : public ::testing::Test {
 protected:
  fs::path container() const { return scratch_.path() / "0001.zrc"; }
  fs::path output() const { return scratch_.path() / "0001.bin"; }

  // Writes the container and unpacks it; the console output is kept.
  bool Unpack(const std::string& zrc) {
    WriteFile(container(), zrc);
    return UnpackPath(container().string());
  }

  bool UnpackPath(const std::string& path) {
    CaptureStdout capture;
    const bool result = Extractor::UnpackZrc(path);
    printed_ = capture.text();
    return result;
  }

  // Each case starts from an empty folder. The container goes only when
  // the call succeeds.
  void ExpectOutcomes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove(output());
      EXPECT_EQ(Unpack(c.zrc), c.result);
      EXPECT_EQ(printed_, c.printed);
      EXPECT_EQ(fs::exists(container()), !c.result);
      if (!c.bin) {
        EXPECT_FALSE(fs::exists(output()));
      } else {
        EXPECT_TRUE(fs::exists(output()));
        EXPECT_TRUE(ReadFile(output()) == *c.bin) << ReadFile(output()).size() << " bytes";
      }
    }
  }

  ScratchFolder scratch_;
  std::string printed_;
};

TEST_F(UnpackZrcTest, ShortAndEmptyContainersAreDeletedWithoutOutput) {
  ExpectOutcomes({
      {"0 bytes", "", true, "", std::nullopt},
      {"7 bytes", "1234567", true, "", std::nullopt},
      {"count 0 in 8 bytes", Words32({0, 0}), true, "", std::nullopt},
      {"count 0 before a table", Words32({0, 0, 0, 20}) + CompressedChunk("data"), true, "",
       std::nullopt},
  });
}

// A chunk is compressed exactly when its size S is above 4 and its first
// word L is S - 4; any other chunk is written as it is, L included.
TEST_F(UnpackZrcTest, TheFirstWordDecidesBetweenCompressedAndStored) {
  const std::string text = "a chunk of text, a chunk of text, a chunk of text";
  const std::string compressed = CompressedChunk(text);
  const std::string stream = compressed.substr(4);
  const uint32_t size = static_cast<uint32_t>(compressed.size());
  const std::string lOneMore = Word32(size - 3) + stream;
  const std::string lOneLess = Word32(size - 5) + stream;
  ExpectOutcomes({
      {"L = S - 4", MakeZrc({compressed}), true, "", text},
      {"L = S - 3", MakeZrc({lOneMore}), true, "", lOneMore},
      {"L = S - 5", MakeZrc({lOneLess}), true, "", lOneLess},
      {"S = 4 with L = 0", MakeZrc({Word32(0)}), true, "", Word32(0)},
      {"S = 3 before another chunk", MakeZrc({"abc", "defg"}), true, "", "abcdefg"},
      {"S = 0 before another chunk", MakeZrc({"", "wxyz"}), true, "", "wxyz"},
      {"an empty zlib stream", MakeZrc({CompressedChunk(""), "tail"}), true, "", "tail"},
  });
}

TEST_F(UnpackZrcTest, ChunksAreJoinedInTableOrder) {
  const std::string big = Noise(200000);
  const std::string stored = Noise(1000);
  const std::string small = "small compressed chunk";
  ExpectOutcomes({
      {"compressed, stored, compressed",
       MakeZrc({CompressedChunk(big), stored, CompressedChunk(small)}), true, "",
       big + stored + small},
  });
}

// Each chunk starts at the first multiple of 128 at or after the end of
// the table or of the chunk before it.
TEST_F(UnpackZrcTest, ChunksStartAtMultiplesOf128) {
  const std::string first = Noise(200);
  const std::string second = Noise(50);
  std::string chunks29, chunks30;
  const std::string zrc29 = FourByteChunks(29, 128, chunks29);
  const std::string zrc30 = FourByteChunks(30, 256, chunks30);
  ExpectOutcomes({
      {"200 bytes at 128, then 50 at 384", PlacedAt({first, second}, {128, 384}), true, "",
       first + second},
      {"29 chunks: table ends at 128", zrc29, true, "", chunks29},
      {"30 chunks: table ends at 132, first chunk at 256", zrc30, true, "", chunks30},
  });
}

TEST_F(UnpackZrcTest, AnExistingBinFileIsTruncated) {
  WriteFile(output(), Noise(5000));
  EXPECT_TRUE(Unpack(MakeZrc({"new bytes"})));
  EXPECT_EQ(ReadFile(output()), "new bytes");
}

// A failure keeps the container and the bytes of the chunks before it.
TEST_F(UnpackZrcTest, DamagedContainersFailWithTheirMessage) {
  std::string corrupt = CompressedChunk(Noise(100));
  corrupt[5] = static_cast<char>(corrupt[5] ^ 1);  // the zlib header check fails
  ExpectOutcomes({
      {"header cut short", Words32({0, 1}), false, "Tell failure.\n", ""},
      {"12 bytes with count 2", Words32({0, 2, 0}), false, "Tell failure.\n", ""},
      {"table cut short", Words32({0, 3, 0, 4, 4}), false, "Tell failure.\n", ""},
      {"S = 3 at the very end", MakeZrc({"abc"}), false, "Read failure.\n", ""},
      {"stored chunk cut short", Claiming(1, {100}, Noise(50)), false, "Read failure.\n", ""},
      {"second chunk past the end", Claiming(2, {5, 5}, "first"), false, "Read failure.\n",
       "first"},
      {"corrupt zlib stream", MakeZrc({"kept", corrupt}), false, "ZLIB data error.\n", "kept"},
      {"zlib stream longer than the file", Claiming(1, {1004}, Word32(1000) + Noise(100)), false,
       "Read failure.\n", ""},
  });
}

// Sizes of gigabytes are refused from the size of the file: nothing of
// that size is allocated (run under a memory limit to see it).
TEST_F(UnpackZrcTest, GigabyteSizesFailWithoutAllocating) {
  ExpectOutcomes({
      {"count 2^30", Words32({0, 0x40000000, 0, 16}), false, "Tell failure.\n", ""},
      {"count 2^32 - 1", Words32({0, 0xFFFFFFFF, 0, 16}), false, "Tell failure.\n", ""},
      {"stored chunk of 4 GiB", Claiming(1, {0xFFFFFFF0}, Noise(64)), false, "Read failure.\n", ""},
      {"compressed chunk of 4 GiB", Claiming(1, {0xFFFFFFF0}, Word32(0xFFFFFFEC) + Noise(64)),
       false, "Read failure.\n", ""},
  });
}

TEST_F(UnpackZrcTest, ATruncatedZlibStreamFailsSilently) {
  const std::string payload = Noise(300000);
  const std::string stream = fixtures::ZlibStream(payload).substr(0, 150000);
  EXPECT_FALSE(Unpack(MakeZrc({Word32(150000) + stream})));
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(fs::exists(container()));
  const std::string written = ReadFile(output());
  EXPECT_GT(written.size(), 0u);
  EXPECT_TRUE(written == payload.substr(0, written.size()));
}

TEST_F(UnpackZrcTest, AMissingContainerCannotBeOpened) {
  EXPECT_FALSE(UnpackPath(container().string()));
  EXPECT_EQ(printed_, "Could not open file.\n");
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(UnpackZrcTest, AnOutputThatCannotBeCreatedKeepsTheContainer) {
  fs::create_directory(output());
  EXPECT_FALSE(Unpack(MakeZrc({"data"})));
  EXPECT_EQ(printed_, "Failed to create output file.\n");
  EXPECT_TRUE(fs::exists(container()));
  EXPECT_TRUE(fs::is_directory(output()));
}

// An output that leads to a device that is always full: large pieces fail
// on the spot, small ones at the closing flush; the container stays.
TEST_F(UnpackZrcTest, AFailedWriteKeepsTheContainer) {
  if (!LinkToFullDevice(output())) GTEST_SKIP() << "no device that is always full";
  struct WriteCase {
    std::string chunk;
    const char* printed;
  };
  const WriteCase cases[] = {
      {Noise(100), "Write failure.\n"},
      {Noise(100000), "Write failure.\n"},
      {CompressedChunk("small"), "Write failure.\n"},
      {CompressedChunk(Noise(100000)), "ZLIB error writing data.\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.chunk.size());
    EXPECT_FALSE(Unpack(MakeZrc({c.chunk})));
    EXPECT_EQ(printed_, c.printed);
    EXPECT_TRUE(fs::exists(container()));
  }
}

}  // namespace
