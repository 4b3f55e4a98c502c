// The PK1, PK2 and PK3 tables: the reader, and the writer that lays a
// container out again by the original's own rule.
#include "unpack/pk.h"

#include <algorithm>

#include "io/big_endian.h"
#include "io/binary_read.h"
#include "io/path.h"

namespace unpack {

namespace {

// The largest alignment a rebuilt PK1 or PK3 keeps: its shape test refuses
// a gap of 16 bytes or more between entries.
constexpr uint64_t kLargestAlignment = 16;
constexpr uint64_t kLengthAlignment = 16;  // a length that was a multiple of it stays one

uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

bool IsValidCount(uint32_t count) { return count != 0 && count < kPkCountLimit; }

// Where the records of a PK1 or PK3 table begin, behind PK3's count, and
// where PK2's sizes do, behind its count; a record is an offset, then a size.
constexpr uint64_t kCountSize = 4;
constexpr uint64_t kWordSize = 4;
uint64_t RecordsStart(PkFormat format) { return format == PkFormat::kPk1 ? 0 : kCountSize; }
uint64_t RecordSize(PkFormat format) {
  return format == PkFormat::kPk2 ? kWordSize : 2 * kWordSize;
}

// Reads `count` offset/size records, keeping the non-empty ones.
void ReadRecords(std::istream& input, uint32_t first, uint32_t count, PkTable& table) {
  for (uint32_t i = first; i < count; ++i) {
    const uint32_t offset = io::ReadUInt32(input);
    const uint32_t size = io::ReadUInt32(input);
    if (offset != 0 && size != 0) table.places.push_back({i, offset, size});
  }
}

// The table of a PK1 container, whose count is the first offset over 8.
io::Status ReadPk1Table(std::istream& input, PkTable& table) {
  const uint32_t offset = io::ReadUInt32(input);
  const uint32_t size = io::ReadUInt32(input);
  const uint32_t count = static_cast<uint32_t>(offset / RecordSize(PkFormat::kPk1));
  if (count >= kPkCountLimit) return io::Fail("Invalid PK1 file.");
  if (offset != 0 && size != 0) table.places.push_back({0, offset, size});
  table.records = std::max<uint32_t>(count, 1);
  ReadRecords(input, 1, table.records, table);
  return io::Ok();
}

io::Status ReadPk3Table(std::istream& input, PkTable& table) {
  table.records = io::ReadUInt32(input);
  if (!IsValidCount(table.records)) return io::Fail("Invalid PK3 file.");
  ReadRecords(input, 0, table.records, table);
  return io::Ok();
}

io::Status ReadPk2Table(std::istream& input, PkTable& table) {
  table.records = io::ReadUInt32(input);
  if (!IsValidCount(table.records)) return io::Fail("Invalid PK2 file.");
  std::vector<uint32_t> sizes;
  while (sizes.size() < table.records) sizes.push_back(io::ReadUInt32(input));
  // The entries lie back to back from the start of the data.
  uint64_t position = Pk2DataStart(table.records);
  for (uint32_t i = 0; i < table.records; position += sizes[i], ++i) {
    if (sizes[i] != 0) table.places.push_back({i, position, sizes[i]});
  }
  return io::Ok();
}

}  // namespace

io::Status ReadPkTable(PkFormat format, std::istream& input, PkTable& table) {
  table = PkTable();
  table.format = format;
  io::Status status = format == PkFormat::kPk1   ? ReadPk1Table(input, table)
                      : format == PkFormat::kPk2 ? ReadPk2Table(input, table)
                                                 : ReadPk3Table(input, table);
  if (!status.ok) return status;
  // A table cut off by the end of the file writes nothing: the data start,
  // or the first entry, is out of reach.
  if (input.fail()) {
    table.places.clear();
    return io::Fail("Seek failure.");
  }
  return io::Ok();
}

uint64_t PkTableEnd(const PkTable& table) { return PkTableEnd(table.format, table.records); }

uint64_t PkTableEnd(PkFormat format, uint32_t records) {
  return RecordsStart(format) + RecordSize(format) * uint64_t{records};
}

uint64_t Pk2DataStart(uint32_t count) {
  return RoundUp(PkTableEnd(PkFormat::kPk2, count), kPk2DataAlignment);
}

bool HoldsEntry(const PkPlace& place, uint64_t length) {
  return place.offset <= length && place.size <= length - place.offset;
}

std::string EntryFolder(const std::string& containerPath) {
  return io::GetDirectoryPart(containerPath) + io::GetFileTitle(containerPath) +
         io::PathSeparator();
}

std::string EntryFileName(uint32_t index) {
  return io::ZeroPadded(index, 3) + ".bin";
}

// ---- Writing ----

namespace {

uint64_t EndOf(const PkPlace& place) { return place.offset + place.size; }

// The largest alignment up to 16 from which every offset after the first
// follows: the end of the entry before, rounded up to it. 0 when none does.
uint64_t AlignmentOf(const std::vector<PkPlace>& places) {
  for (uint64_t alignment = kLargestAlignment; alignment >= 1; alignment /= 2) {
    bool follows = true;
    for (size_t i = 1; i < places.size() && follows; ++i) {
      follows = places[i].offset == RoundUp(EndOf(places[i - 1]), alignment);
    }
    if (follows) return alignment;
  }
  return 0;
}

// The gap in front of place `i` in the original: from the table's end or
// the entry before. Negative for entries that overlap or run backwards.
int64_t GapBefore(const PkTable& table, size_t i) {
  const uint64_t from = i == 0 ? PkTableEnd(table) : EndOf(table.places[i - 1]);
  return static_cast<int64_t>(table.places[i].offset) - static_cast<int64_t>(from);
}

uint64_t TailOf(const PkTable& table, uint64_t length) {
  const uint64_t end = table.places.empty() ? PkTableEnd(table) : EndOf(table.places.back());
  return length > end ? length - end : 0;
}

// A PK1 of one entry passes its shape test only while that entry ends the
// file: its tail stays empty, whatever the length was.
bool KeepsEmptyTail(const PkTable& table, uint64_t length) {
  return table.format == PkFormat::kPk1 && table.places.size() == 1 && TailOf(table, length) == 0;
}

void LayOutPk2(const PkTable& table, uint64_t length, PkLayout& layout) {
  uint64_t at = Pk2DataStart(table.records);
  for (size_t i = 0; i < table.places.size(); ++i) {
    if (table.places[i].size % kPk2DataAlignment == 0) {
      layout.sizes[i] = RoundUp(layout.sizes[i], kPk2DataAlignment);
    }
    layout.offsets.push_back(at);
    at += layout.sizes[i];
  }
  layout.length = at + TailOf(table, length);
}

void LayOutAtOffsets(const PkTable& table, uint64_t length, PkLayout& layout) {
  const std::vector<PkPlace>& places = table.places;
  const uint64_t alignment = AlignmentOf(places);
  bool moved = false;  // an entry before changed its size
  uint64_t end = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    uint64_t offset = places[i].offset;
    if (moved) {
      const int64_t gap = GapBefore(table, i);
      offset = alignment != 0 ? RoundUp(end, alignment)
                              : end + static_cast<uint64_t>(std::max<int64_t>(gap, 0));
    }
    layout.offsets.push_back(offset);
    end = offset + layout.sizes[i];
    moved = moved || layout.sizes[i] != places[i].size;
  }
  const uint64_t oldEnd = EndOf(places.back());
  const bool tailAligned =
      alignment != 0 && length == RoundUp(oldEnd, alignment) && !KeepsEmptyTail(table, length);
  layout.length = tailAligned ? RoundUp(end, alignment) : end + TailOf(table, length);
}

// The new layout keeps the entries in table order, each behind the one
// before, and clear of the table.
bool IsOrdered(const PkTable& table, const PkLayout& layout) {
  uint64_t end = PkTableEnd(table);
  for (size_t i = 0; i < layout.offsets.size(); ++i) {
    if (layout.offsets[i] < end) return false;
    end = layout.offsets[i] + layout.sizes[i];
  }
  return end <= layout.length;
}

bool KeepsOffsets(const PkTable& table, const PkLayout& layout) {
  for (size_t i = 0; i < table.places.size(); ++i) {
    if (layout.offsets[i] != table.places[i].offset || layout.sizes[i] != table.places[i].size) {
      return false;
    }
  }
  return true;
}

}  // namespace

io::Status LayOutPk(const PkTable& table, uint64_t length, const std::vector<uint64_t>& sizes,
                    PkLayout& layout) {
  layout = PkLayout();
  layout.sizes = sizes;
  if (table.format == PkFormat::kPk2) {
    LayOutPk2(table, length, layout);
  } else if (!table.places.empty()) {
    LayOutAtOffsets(table, length, layout);
  } else {
    layout.length = length;
  }
  if (KeepsOffsets(table, layout)) {
    layout.length = length;
    return io::Ok();
  }
  if (length % kLengthAlignment == 0 && !KeepsEmptyTail(table, length)) {
    layout.length = RoundUp(layout.length, kLengthAlignment);
  }
  if (!IsOrdered(table, layout)) return io::Fail("its entries overlap each other or its table");
  if (layout.length >= io::kWordLimit) return io::Fail("it would outgrow 4 GiB");
  return io::Ok();
}

namespace {

// The table with the new offsets and sizes of its non-empty entries.
std::string PatchTable(const PkTable& table, std::string bytes, const PkLayout& layout) {
  for (size_t i = 0; i < table.places.size(); ++i) {
    const size_t at = static_cast<size_t>(RecordsStart(table.format) +
                                          RecordSize(table.format) * table.places[i].index);
    if (table.format == PkFormat::kPk2) {
      io::StoreWord(bytes, at, static_cast<uint32_t>(layout.sizes[i]));
    } else {
      io::StoreWord(bytes, at, static_cast<uint32_t>(layout.offsets[i]));
      io::StoreWord(bytes, at + kWordSize, static_cast<uint32_t>(layout.sizes[i]));
    }
  }
  return bytes;
}

// Same sizes: the original, with the entries that changed written over
// their own bytes, in the order of their offsets.
io::Splice Overlay(const PkTable& table, const io::Splice& original, const PkLayout& layout,
                   const std::vector<io::Splice>& entries) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < table.places.size(); ++i) {
    const PkPlace& place = table.places[i];
    if (!entries[i].IsRangeOf(original, place.offset, place.size)) changed.push_back(i);
  }
  std::sort(changed.begin(), changed.end(),
            [&](size_t a, size_t b) { return table.places[a].offset < table.places[b].offset; });
  io::Splice rebuilt;
  uint64_t at = 0;
  for (size_t i : changed) {
    const PkPlace& place = table.places[i];
    if (place.offset < at) continue;  // overlaps an entry written before
    rebuilt.AppendRange(original, at, place.offset - at);
    rebuilt.Append(entries[i]);
    rebuilt.AppendZeros(layout.sizes[i] - entries[i].size());
    at = place.offset + layout.sizes[i];
  }
  rebuilt.AppendRange(original, at, layout.length - at);
  return rebuilt;
}

// Appends `size` bytes of the original from `from`, where that many stand
// there, else zeros.
void AppendGap(io::Splice& rebuilt, const io::Splice& original, uint64_t from, int64_t originalSize,
               uint64_t size) {
  if (originalSize >= 0 && static_cast<uint64_t>(originalSize) == size) {
    rebuilt.AppendRange(original, from, size);
  } else {
    rebuilt.AppendZeros(size);
  }
}

}  // namespace

io::Splice WritePk(const PkTable& table, const io::Splice& original, std::string tableBytes,
                   const PkLayout& layout, const std::vector<io::Splice>& entries) {
  if (KeepsOffsets(table, layout) && layout.length == original.size()) {
    return Overlay(table, original, layout, entries);
  }
  io::Splice rebuilt;
  const uint64_t tableEnd = PkTableEnd(table);
  rebuilt.AppendHeld(PatchTable(table, std::move(tableBytes), layout));
  uint64_t originalEnd = tableEnd;
  for (size_t i = 0; i < table.places.size(); ++i) {
    AppendGap(rebuilt, original, originalEnd, GapBefore(table, i),
              layout.offsets[i] - rebuilt.size());
    rebuilt.Append(entries[i]);
    rebuilt.AppendZeros(layout.sizes[i] - entries[i].size());
    originalEnd = EndOf(table.places[i]);
  }
  const int64_t tail = static_cast<int64_t>(original.size()) - static_cast<int64_t>(originalEnd);
  AppendGap(rebuilt, original, originalEnd, tail, layout.length - rebuilt.size());
  return rebuilt;
}

}  // namespace unpack
