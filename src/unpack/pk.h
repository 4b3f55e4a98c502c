// The entry tables of the three nested container formats, read apart from
// the copies of their entries, so that a container in a file or in memory
// is read by the same rules.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace unpack {

enum class PkFormat { kPk1 = 1, kPk2 = 2, kPk3 = 3 };

// Where one non-empty entry lies in its container.
struct PkPlace {
  uint32_t index;   // position in the table, which names the entry file
  uint64_t offset;  // from the start of the container
  uint32_t size;
};

// Reads the entry table of the container open in `input` at its start and
// gives its non-empty entries in table order. False after the format's
// "Invalid PK1 file." (PK2, PK3), or "Seek failure." for a table cut off
// by the end of the file.
bool ReadPkPlaces(PkFormat format, std::istream& input, std::vector<PkPlace>& places);

// True when a container of `length` bytes holds the whole entry; the
// unpacker reports "Read failure." for one that it does not.
bool HoldsEntry(const PkPlace& place, uint64_t length);

// The folder a container unpacks into: its path without the extension,
// ending with the separator.
std::string EntryFolder(const std::string& containerPath);

// The name of entry file `index` in the entry folder: "007.bin".
std::string EntryFileName(uint32_t index);

}  // namespace unpack
