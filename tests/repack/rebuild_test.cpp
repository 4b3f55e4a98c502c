// The container rebuilds and the ZRC encoder, checked with the extractor's
// own readers: what they build decodes to the new entries.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "io/binary_read.h"
#include "io/memory_stream.h"
#include "repack/rebuild.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace {

using fixtures::NoiseBytes;
using fixtures::Word32;
using fixtures::Words32;
using repack::NewEntry;
using unpack::PkFormat;

using Entries = std::map<uint32_t, std::string>;  // non-empty entries by index

Entries Decode(PkFormat format, const std::string& container) {
  io::MessageCapture capture;
  io::MemoryInput input(container.data(), container.size());
  std::vector<unpack::PkPlace> places;
  Entries entries;
  EXPECT_TRUE(unpack::ReadPkPlaces(format, input, places)) << capture.message();
  for (const unpack::PkPlace& place : places) {
    EXPECT_TRUE(unpack::HoldsEntry(place, container.size()));
    entries[place.index] = container.substr(place.offset, place.size);
  }
  return entries;
}

std::string Rebuild(PkFormat format, const std::string& original, const Entries& edits) {
  std::vector<NewEntry> entries;
  io::MemoryInput input(original.data(), original.size());
  std::vector<unpack::PkPlace> places;
  unpack::ReadPkPlaces(format, input, places);
  for (const unpack::PkPlace& place : places) {
    const auto edit = edits.find(place.index);
    entries.push_back({place.index, place.offset,
                       edit != edits.end() ? edit->second : original.substr(place.offset, place.size)});
  }
  std::string rebuilt, error;
  const auto rebuild = format == PkFormat::kPk1   ? repack::RebuildPk1
                       : format == PkFormat::kPk2 ? repack::RebuildPk2
                                                  : repack::RebuildPk3;
  EXPECT_TRUE(rebuild(original, entries, rebuilt, error)) << error;
  return rebuilt;
}

struct PkCase {
  PkFormat format;
  std::string original;
  Entries edits;
};

TEST(RepackRebuild, ContainersDecodeToTheirNewEntries) {
  const std::string a(32, 'a'), b(48, 'b'), c(16, 'c');
  const PkCase cases[] = {
      {PkFormat::kPk1, fixtures::MakePk1({a, b, c}), {{1, std::string(80, 'B')}}},
      {PkFormat::kPk1, fixtures::MakePk1({a, "", c}), {{0, "x"}, {2, std::string(300, 'C')}}},
      {PkFormat::kPk2, fixtures::MakePk2({a, "", b}), {{2, std::string(64, 'B')}}},
      {PkFormat::kPk2, fixtures::MakePk2({a, b, c, a}), {{0, std::string(16, 'A')}}},
      {PkFormat::kPk3, fixtures::MakePk3({a, b, ""}), {{0, std::string(5, 'A')}}},
      {PkFormat::kPk3, fixtures::MakePk3({c}), {{0, std::string(100, 'C')}}},
  };
  for (const PkCase& pk : cases) {
    SCOPED_TRACE(static_cast<int>(pk.format));
    Entries expected = Decode(pk.format, pk.original);
    for (const auto& [index, bytes] : pk.edits) expected[index] = bytes;
    EXPECT_EQ(Decode(pk.format, Rebuild(pk.format, pk.original, pk.edits)), expected);
  }
}

TEST(RepackRebuild, EmptySlotsAndAlignmentAreKept) {
  // PK3: an empty slot (0, 50) before two entries at multiples of 128.
  std::string pk3 = Words32({3, 0, 50, 128, 20, 256, 30});
  pk3.resize(128, '\0');
  pk3 += std::string(20, 'x');
  pk3.resize(256, '\0');
  pk3 += std::string(30, 'y');
  const std::string rebuilt = Rebuild(PkFormat::kPk3, pk3, {{1, std::string(200, 'X')}});
  EXPECT_EQ(rebuilt.substr(0, 12), pk3.substr(0, 12));  // count and the empty slot
  EXPECT_EQ(rebuilt.substr(12, 16), Words32({128, 200, 384, 30}));
  EXPECT_EQ(rebuilt.size(), 384u + 30);

  // PK1: entry 0 begins right behind the table; the next at 8-byte steps.
  const std::string pk1 = Words32({16, 4, 24, 8}) + "abcd" + std::string(4, '\0') + "efghijkl";
  EXPECT_EQ(Rebuild(PkFormat::kPk1, pk1, {{0, "abcdef"}}),
            Words32({16, 6, 24, 8}) + "abcdef" + std::string(2, '\0') + "efghijkl");
}

// The ZRC container of `content`, decoded by the unpacker's own steps.
std::string Unzrc(const std::string& zrc) {
  io::MessageCapture capture;
  io::MemoryInput input(zrc.data(), zrc.size());
  io::MemoryOutput output;
  unpack::ZrcHeader header;
  bool hasChunks = false;
  EXPECT_TRUE(unpack::ReadZrcHeader(input, zrc.size(), header, hasChunks));
  if (hasChunks) EXPECT_TRUE(unpack::UnpackZrcChunks(input, header, output)) << capture.message();
  return std::string(output.bytes().begin(), output.bytes().end());
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  io::MemoryInput input(bytes.data() + at, 4);
  return io::ReadUInt32(input);
}

TEST(RepackRebuild, ZrcChunksAreZlibOrStoredAndDecodeBack) {
  const std::string text(65536, 't');
  const std::string noise = NoiseBytes(65636, 3);
  repack::ZrcShape shape;
  shape.chunkLength = 65536;
  const std::string zrc = repack::EncodeZrc(text + noise, shape);
  EXPECT_EQ(Unzrc(zrc), text + noise);
  EXPECT_EQ(WordAt(zrc, 4), 3u);       // three chunks of up to 64 KiB
  EXPECT_LT(WordAt(zrc, 12), 1000u);   // text compresses
  EXPECT_EQ(WordAt(zrc, 16), 65536u);  // noise is stored
  EXPECT_EQ(WordAt(zrc, 20), 100u);    // the last chunk is shorter
  EXPECT_EQ(zrc.size() % 128, 100u);   // each chunk at a multiple of 128
}

TEST(RepackRebuild, ZrcChunksThatWouldReadWrongAreCompressed) {
  repack::ZrcShape shape;
  shape.chunkLength = 100;
  struct Case {
    std::string content;
    uint32_t storedSize;  // of its last chunk, were it stored
  };
  const Case cases[] = {
      // Stored, this chunk's first word (96) would read as a compressed length.
      {Word32(96) + NoiseBytes(96, 4), 100},
      // A last chunk of 2 bytes cannot hold the word that is read first.
      {NoiseBytes(102, 5), 2},
  };
  for (const Case& entry : cases) {
    const std::string zrc = repack::EncodeZrc(entry.content, shape);
    EXPECT_EQ(Unzrc(zrc), entry.content);
    EXPECT_NE(WordAt(zrc, 12 + 4 * (WordAt(zrc, 4) - 1)), entry.storedSize);
  }
}

TEST(RepackRebuild, ZrcHeaderWordsFollowTheOriginal) {
  repack::ZrcShape shape;
  shape.firstWord = 5000;  // the original's unpacked size
  shape.thirdWord = 7;
  shape.originalSize = 5000;
  const std::string zrc = repack::EncodeZrc(std::string(6000, 'z'), shape);
  EXPECT_EQ(WordAt(zrc, 0), 6000u);
  EXPECT_EQ(WordAt(zrc, 8), 7u);
  EXPECT_EQ(WordAt(repack::EncodeZrc("", shape), 4), 0u);  // no chunks: no file
}

TEST(RepackRebuild, ChunkLengths) {
  EXPECT_EQ(repack::ChunkLengthOf(3, 4096, 9), 4096u);
  EXPECT_EQ(repack::ChunkLengthOf(1, 4096, 9), 9u);
  EXPECT_EQ(repack::CommonChunkLength({}), 131072u);
  EXPECT_EQ(repack::CommonChunkLength({4096, 8192, 4096}), 4096u);
  EXPECT_EQ(repack::CommonChunkLength({8192, 4096}), 4096u);
}

}  // namespace
