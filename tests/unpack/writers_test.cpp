// The rules of the container writers that the laws over the corpora do not
// pin down by themselves: where a grown or shrunk entry moves, the padding
// and the tail, and what a ZRC container packs again and how.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "io/big_endian.h"
#include "io/byte_source.h"
#include "io/splice.h"
#include "support/memory_stream.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace {

using fixtures::NoiseBytes;
using fixtures::Word32;
using fixtures::Words32;
using unpack::PkFormat;

unpack::PkTable TableOf(PkFormat format, const std::string& container) {
  io::SourceInput input(io::MemorySource(container));
  unpack::PkTable table;
  EXPECT_TRUE(unpack::ReadPkTable(format, input, table).ok);
  return table;
}

std::string Read(const io::Splice& splice, const std::vector<const io::ByteSource*>& sources) {
  std::string bytes;
  EXPECT_TRUE(io::ReadAll(io::SpliceSource(splice, sources), bytes));
  return bytes;
}

// The container rebuilt with entry `index` (a place) replaced by `bytes`.
std::string Rebuild(PkFormat format, const std::string& container, size_t index,
                    const std::string& bytes, unpack::PkLayout& layout) {
  const unpack::PkTable table = TableOf(format, container);
  const io::ByteSource original = io::MemorySource(container), edit = io::MemorySource(bytes);
  std::vector<io::Splice> entries(table.places.size());
  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < table.places.size(); ++i) {
    if (i == index) {
      entries[i].AppendSource(1, 0, bytes.size());
    } else {
      entries[i].AppendSource(0, table.places[i].offset, table.places[i].size);
    }
    sizes.push_back(entries[i].size());
  }
  EXPECT_TRUE(unpack::LayOutPk(table, container.size(), sizes, layout).ok);
  io::Splice whole;
  whole.AppendSource(0, 0, container.size());
  const std::string tableBytes = container.substr(0, unpack::PkTableEnd(table));
  return Read(unpack::WritePk(table, whole, tableBytes, layout, entries), {&original, &edit});
}

struct LayoutCase {
  const char* what;
  PkFormat format;
  std::string container;
  size_t index;                   // the place edited
  std::string bytes;              // its new bytes
  std::vector<uint64_t> offsets;  // where the places lie after
  uint64_t length;
};

TEST(WritersTest, EntriesMoveByTheOriginalsOwnRule) {
  const std::string a(40, 'a'), b(20, 'b'), c(30, 'c');
  // Entries 16 bytes apart at most, each behind the one before at 16.
  const std::string pk1 = fixtures::MakePk1({a, b, c});
  // Gaps of 3 and 5 bytes that follow no alignment.
  const std::string gaps = Words32({3, 28, 20, 51, 20, 76, 30}) + b + "123" + b + "12345" + c;
  const LayoutCase cases[] = {
      {"grown by 5, alignment 16", PkFormat::kPk1, pk1, 0, a + "12345", {24, 80, 112}, 142},
      {"shrunk by 30, alignment 16", PkFormat::kPk1, pk1, 0, a.substr(0, 10), {24, 48, 80}, 110},
      {"the last grown: the tail follows", PkFormat::kPk1, pk1, 2, c + c, {24, 64, 96}, 156},
      {"no alignment: the gaps stay", PkFormat::kPk3, gaps, 0, b + "7", {28, 52, 77}, 107},
  };
  for (const LayoutCase& layoutCase : cases) {
    SCOPED_TRACE(layoutCase.what);
    unpack::PkLayout layout;
    const std::string rebuilt = Rebuild(layoutCase.format, layoutCase.container, layoutCase.index,
                                        layoutCase.bytes, layout);
    EXPECT_EQ(layout.offsets, layoutCase.offsets);
    EXPECT_EQ(layout.length, layoutCase.length);
    EXPECT_EQ(rebuilt.size(), layout.length);
    const unpack::PkTable table = TableOf(layoutCase.format, rebuilt);
    for (size_t i = 0; i < table.places.size(); ++i) {
      EXPECT_EQ(table.places[i].offset, layout.offsets[i]);
      const std::string expected =
          i == layoutCase.index
              ? layoutCase.bytes
              : layoutCase.container.substr(
                    TableOf(layoutCase.format, layoutCase.container).places[i].offset,
                    table.places[i].size);
      EXPECT_EQ(rebuilt.substr(table.places[i].offset, table.places[i].size), expected);
    }
  }
}

TEST(WritersTest, Pk2EntriesKeepTheirPaddingAndLengthsStayMultiplesOf16) {
  const std::string pk2 = fixtures::MakePk2({std::string(32, 'a'), std::string(16, 'b')});
  unpack::PkLayout layout;
  const std::string rebuilt = Rebuild(PkFormat::kPk2, pk2, 0, std::string(37, 'A'), layout);
  EXPECT_EQ(layout.sizes, (std::vector<uint64_t>{48, 16}));
  EXPECT_EQ(rebuilt, Words32({2, 48, 16}) + std::string(4, '\0') + std::string(37, 'A') +
                         std::string(11, '\0') + std::string(16, 'b'));

  // A PK1 of two entries that filled 48 bytes keeps a length of a multiple
  // of 16, so that a PK2 around it keeps its shape.
  const std::string pk1 = fixtures::MakePk1({std::string(16, 'a'), std::string(16, 'b')});
  ASSERT_EQ(pk1.size(), 48u);
  EXPECT_EQ(Rebuild(PkFormat::kPk1, pk1, 1, std::string(17, 'B'), layout).size(), 64u);
  // A PK1 of one entry keeps its entry at the end: its shape test wants that.
  const std::string one = fixtures::MakePk1({std::string(24, 'a')});
  EXPECT_EQ(Rebuild(PkFormat::kPk1, one, 0, std::string(25, 'A'), layout).size(), 33u);
}

std::string Unzrc(const std::string& zrc) {
  io::SourceInput input(io::MemorySource(zrc));
  testing_support::MemoryOutput output;
  unpack::ZrcHeader header;
  bool hasChunks = false;
  EXPECT_TRUE(unpack::ReadZrcHeader(input, zrc.size(), header, hasChunks).ok);
  if (hasChunks) EXPECT_TRUE(unpack::UnpackZrcChunks(input, header, output).ok);
  return std::string(output.bytes().begin(), output.bytes().end());
}

// The chunks of a container as the reader finds them.
unpack::ZrcOriginal ChunksOf(const std::string& zrc) {
  const io::ByteSource bytes = io::MemorySource(zrc);
  io::SourceInput input(bytes);
  unpack::ZrcHeader header;
  bool hasChunks = false;
  EXPECT_TRUE(unpack::ReadZrcHeader(input, zrc.size(), header, hasChunks).ok);
  unpack::ZrcOriginal original = unpack::ZrcOriginalOf(header, zrc.size());
  for (uint32_t i = 0; i < header.count; ++i) {
    const unpack::ZrcChunk chunk = unpack::NextZrcChunk(header, bytes, original);
    testing_support::MemoryOutput output;
    EXPECT_TRUE(unpack::UnpackZrcChunk(input, chunk.size, output).ok);
    unpack::AddZrcChunk(chunk, output.bytes().size(), original);
  }
  return original;
}

// `zrc` written again with `content` (source 0: its original content,
// source 1: `zrc`, held bytes).
std::string WriteAgain(const std::string& zrc, const io::Splice& content, uint32_t chunkLength) {
  const std::string before = Unzrc(zrc);
  const io::ByteSource original = io::MemorySource(before), bytes = io::MemorySource(zrc);
  io::Splice written;
  EXPECT_TRUE(unpack::WriteZrc(ChunksOf(zrc), content, 0, 1, chunkLength,
                               io::SpliceSource(content, {&original}), written)
                  .ok);
  return Read(written, {&original, &bytes});
}

TEST(WritersTest, ZrcChunksAreZlibOrStoredAndDecodeBack) {
  const std::string text(65536, 't');
  const std::string noise = NoiseBytes(65636, 3);
  io::Splice content;
  content.AppendHeld(text + noise);
  const std::string zrc = WriteAgain(fixtures::MakeZrc({"abcd"}), content, 65536);
  EXPECT_EQ(Unzrc(zrc), text + noise);
  EXPECT_EQ(io::LoadWord(zrc, 4), 3u);       // three chunks of up to 64 KiB
  EXPECT_LT(io::LoadWord(zrc, 12), 1000u);   // text compresses
  EXPECT_EQ(io::LoadWord(zrc, 16), 65536u);  // noise is stored
  EXPECT_EQ(io::LoadWord(zrc, 20), 100u);    // the last chunk is shorter
  EXPECT_EQ(zrc.size() % 128, 100u);         // each chunk at a multiple of 128
}

TEST(WritersTest, ZrcChunksThatWouldReadWrongAreCompressed) {
  // Stored, this chunk's first word (96) would read as a compressed length;
  // a chunk of 2 bytes cannot hold the word that is read first.
  for (const std::string& bytes : {Word32(96) + NoiseBytes(96, 4), NoiseBytes(2, 5)}) {
    const std::string chunk = unpack::EncodeZrcChunk(bytes.data(), bytes.size());
    EXPECT_EQ(io::LoadWord(chunk, 0), chunk.size() - 4);
    EXPECT_EQ(Unzrc(fixtures::MakeZrc({chunk})), bytes);
  }
}

TEST(WritersTest, ZrcHeaderWordsThatGaveTheSizeTakeTheNewOne) {
  const std::string payload = NoiseBytes(5000, 6);
  std::string zrc = fixtures::MakeZrc({fixtures::CompressedChunk(payload)});
  io::StoreWord(zrc, 0, 7);
  io::StoreWord(zrc, 8, 5000);  // the original's unpacked size
  io::Splice content;
  content.AppendSource(0, 0, 5000);
  content.AppendHeld("grown");
  const std::string written = WriteAgain(zrc, content, 4096);
  EXPECT_EQ(io::LoadWord(written, 0), 7u);
  EXPECT_EQ(io::LoadWord(written, 8), 5005u);
  EXPECT_EQ(Unzrc(written), payload + "grown");
}

TEST(WritersTest, ZrcContainersPackAgainOnlyTheChunksThatChanged) {
  const std::string payload = NoiseBytes(4 * 4096, 7);
  const std::string zrc = fixtures::PackZrc(payload, 4096);
  const unpack::ZrcOriginal original = ChunksOf(zrc);
  // One byte of the third chunk changed: the other three are kept.
  io::Splice content;
  content.AppendSource(0, 0, 9000);
  content.AppendHeld("X");
  content.AppendSource(0, 9001, payload.size() - 9001);
  const std::string written = WriteAgain(zrc, content, 4096);
  std::string expected = payload;
  expected[9000] = 'X';
  EXPECT_EQ(Unzrc(written), expected);
  const unpack::ZrcOriginal again = ChunksOf(written);
  ASSERT_EQ(again.chunks.size(), 4u);
  for (size_t i : {0, 1, 3}) {
    EXPECT_EQ(written.substr(again.chunks[i].offset, again.chunks[i].size),
              zrc.substr(original.chunks[i].offset, original.chunks[i].size));
  }
  // Nothing changed: the original, byte for byte.
  io::Splice same;
  same.AppendSource(0, 0, payload.size());
  EXPECT_EQ(WriteAgain(zrc, same, 4096), zrc);
}

}  // namespace
