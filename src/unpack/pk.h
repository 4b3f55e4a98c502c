// The three nested container formats, read and written by one description
// of their tables: PK1, offset/size records from offset 0, counted by the
// first offset over 8; PK2, a count and sizes, the data back to back from
// the first 16-byte boundary behind the table; PK3, a count and
// offset/size records. Counts stay below 65535; a record of offset 0 or
// size 0 (PK2: size 0) is an empty slot that keeps its index.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "io/splice.h"
#include "io/status.h"

namespace unpack {

enum class PkFormat { kPk1 = 1, kPk2 = 2, kPk3 = 3 };

// The counts of a table stay below this.
constexpr uint32_t kPkCountLimit = 65535;

// PK2 entries begin at a multiple of this behind the table, and a stored
// size that is one stays one.
constexpr uint64_t kPk2DataAlignment = 16;

// Where one non-empty entry lies in its container.
struct PkPlace {
  uint32_t index;   // position in the table, which names the entry file
  uint64_t offset;  // from the start of the container
  uint32_t size;
};

// A container's table as read.
struct PkTable {
  PkFormat format = PkFormat::kPk1;
  uint32_t records = 0;         // records (PK2: sizes) in the table
  std::vector<PkPlace> places;  // the non-empty entries, in table order
};

// Reads the table of the container open in `input` at its start. Fails
// with the format's "Invalid PK1 file." (PK2, PK3), or "Seek failure." for
// a table cut off by the end of the file.
io::Status ReadPkTable(PkFormat format, std::istream& input, PkTable& table);

// Where the table ends: the first byte no record or size occupies.
uint64_t PkTableEnd(const PkTable& table);

// Where a table of `format` with `records` records (PK2: sizes) ends.
uint64_t PkTableEnd(PkFormat format, uint32_t records);

// Where the entries of a PK2 container whose table holds `count` sizes
// begin: at the first multiple of 16 behind the table.
uint64_t Pk2DataStart(uint32_t count);

// True when a container of `length` bytes holds the whole entry; the
// unpacker reports "Read failure." for one that it does not.
bool HoldsEntry(const PkPlace& place, uint64_t length);

// The folder a container unpacks into: its path without the extension,
// ending with the separator.
std::string EntryFolder(const std::string& containerPath);

// The name of entry file `index` in the entry folder: "007.bin".
std::string EntryFileName(uint32_t index);

// ---- Writing ----

// Where the entries of a rebuilt container lie.
struct PkLayout {
  std::vector<uint64_t> offsets;  // of each place of the table, in its order
  std::vector<uint64_t> sizes;    // their stored sizes: a PK2 entry's padded to 16
  uint64_t length = 0;
};

// Lays the entries of `table` (a container of `length` bytes) out again
// with the new sizes `sizes` (one for each place), by the original's own
// rule. Unchanged sizes keep every offset. Otherwise each entry follows the
// one before at the largest alignment up to 16 from which the original's
// offsets all follow, or else at the original's gap; the tail behind the
// last entry follows the same rule, and a length that was a multiple of 16
// stays one. PK2 entries keep their 16-byte padding. Fails when the new
// layout overlaps itself or passes 4 GiB.
io::Status LayOutPk(const PkTable& table, uint64_t length, const std::vector<uint64_t>& sizes,
                    PkLayout& layout);

// The rebuilt container of `layout`: the original's bytes (`original`,
// whose first PkTableEnd bytes are `tableBytes`) with the new records or
// sizes in its table, each entry's new bytes (`entries`, one for each
// place) at its offset, padded with zeros to its stored size, and between
// them the original's gaps and tail wherever they keep their length, else
// zeros.
io::Splice WritePk(const PkTable& table, const io::Splice& original, std::string tableBytes,
                   const PkLayout& layout, const std::vector<io::Splice>& entries);

}  // namespace unpack
