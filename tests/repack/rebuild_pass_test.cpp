// Where the rebuilt records go: behind the original data, each at the first
// offset of the pair's record alignment (the largest power of two, up to
// 16, that divides the offset of every record) at or after what precedes
// it, whether the data ends on that alignment or not, and nothing behind
// the last one.
#include "io/byte_source.h"
#include "repack/repack.h"
#include "repack/repack_game.h"
#include "unpack/linkdata.h"

namespace repack_test {
namespace {

// A stored record of an unknown kind, `size` bytes (at least 16), which
// `seed` varies.
std::string RecordBytes(size_t size, uint32_t seed) {
  return fixtures::SamplePayload(classify::ContentType::Unknown).substr(0, 16) +
         fixtures::NoiseBytes(size - 16, seed);
}

std::vector<unpack::IdxRecord> RecordsOf(const std::string& index) {
  std::vector<unpack::IdxRecord> records;
  io::SourceInput input(io::MemorySource(index));
  for (unpack::IdxRecord record; unpack::ReadIdxRecord(input, record);) records.push_back(record);
  return records;
}

uint64_t RoundUp(uint64_t offset, uint64_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Three records of `size`, `size` and `last` bytes, back to back, so that
// the records lie at multiples of `alignment` and the data file is `size *
// 2 + last` bytes long.
struct Layout {
  uint64_t size, last, alignment;
};

// New bytes of records by number.
using Edits = std::map<uint32_t, std::string>;

// The new pair that repack writes of `game`, extracted, with the records'
// files edited.
struct NewPair {
  std::string data;
  std::vector<unpack::IdxRecord> records;
};

NewPair RepackEdited(const fs::path& game, const Edits& edits) {
  Extract(game);
  for (const auto& [number, bytes] : edits) {
    const fs::path file = game / "LINKDATA" / "unknown" / ("000" + std::to_string(number) + ".unk");
    EXPECT_TRUE(fs::exists(file)) << file;
    testing_support::WriteFile(file, bytes);
  }
  repack::Options options;
  options.game = game.string() + platform::kPathSeparator;
  options.output = (game / "out").string() + platform::kPathSeparator;
  testing_support::CaptureStdout quiet;
  EXPECT_EQ(repack::Run(options), repack::kDone);
  return {testing_support::ReadFile(game / "out" / "LINKDATA.BIN"),
          RecordsOf(testing_support::ReadFile(game / "out" / "LINKDATA.IDX"))};
}

TEST(RebuildPassTest, EachRebuiltRecordStartsAtTheNextAlignedOffset) {
  const Layout layouts[] = {
      {48, 32, 16}, {48, 33, 16}, {48, 40, 16}, {48, 47, 16},  // ends on 16 and not
      {64, 48, 16}, {64, 35, 16},  // records on 64 still align to 16 only
      {40, 32, 8},  {40, 33, 8},  {40, 39, 8},  {36, 32, 4},  {36, 35, 4}, {33, 32, 1},
  };
  for (const Layout& layout : layouts) {
    const uint64_t length = layout.size * 2 + layout.last;
    SCOPED_TRACE("records on " + std::to_string(layout.alignment) + ", data of " +
                 std::to_string(length) + " bytes");
    testing_support::ScratchFolder game;
    fixtures::WriteLinkData(game.path(), "LINKDATA",
                            {fixtures::StoredEntry(RecordBytes(layout.size, 1)),
                             fixtures::StoredEntry(RecordBytes(layout.size, 2)),
                             fixtures::StoredEntry(RecordBytes(layout.last, 3))});
    const std::string original = testing_support::ReadFile(game.path() / "LINKDATA.BIN");
    ASSERT_EQ(original.size(), length);
    // The first record grows by 5 bytes, the last keeps its size.
    const Edits edits = {{0, RecordBytes(layout.size + 5, 4)}, {2, RecordBytes(layout.last, 5)}};
    const NewPair repacked = RepackEdited(game.path(), edits);

    ASSERT_EQ(repacked.records.size(), 3u);
    EXPECT_EQ(repacked.data.substr(0, length), original);
    EXPECT_EQ(repacked.records[1].offset, layout.size);
    uint64_t end = length;
    for (const auto& [number, bytes] : edits) {
      SCOPED_TRACE("record " + std::to_string(number));
      const unpack::IdxRecord& record = repacked.records[number];
      EXPECT_EQ(record.offset, RoundUp(end, layout.alignment));
      ASSERT_GE(record.offset, end);
      EXPECT_EQ(repacked.data.substr(end, record.offset - end),
                std::string(record.offset - end, '\0'));
      EXPECT_EQ(repacked.data.substr(record.offset, record.storedSize), bytes);
      end = record.offset + record.storedSize;
    }
    EXPECT_EQ(repacked.data.size(), end);
  }
}

}  // namespace
}  // namespace repack_test
