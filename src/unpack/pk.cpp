// The three nested container formats: PK1 (offset/size pairs, counted by
// the first offset), PK2 (a count and sizes, data back to back from a
// 16-byte boundary) and PK3 (a count and offset/size pairs).
#include "unpack/pk.h"

#include <iomanip>
#include <sstream>

#include "io/binary_read.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace unpack {

namespace {

constexpr uint32_t kCountLimit = 65535;  // counts must stay below it

struct PkEntry {
  uint32_t offset;
  uint32_t size;
};

PkEntry ReadPkEntry(std::istream& input) {
  PkEntry entry;
  entry.offset = io::ReadUInt32(input);
  entry.size = io::ReadUInt32(input);
  return entry;
}

bool IsValidCount(uint32_t count) { return count != 0 && count < kCountLimit; }

// The table of a PK1 container, whose count is the first offset over 8.
bool ReadPk1Table(std::istream& input, std::vector<PkEntry>& table) {
  table.push_back(ReadPkEntry(input));
  const uint32_t count = table.front().offset / 8;
  if (count >= kCountLimit) return io::PrintError("Invalid PK1 file.");
  while (table.size() < count) table.push_back(ReadPkEntry(input));
  return true;
}

bool ReadPk3Table(std::istream& input, std::vector<PkEntry>& table) {
  const uint32_t count = io::ReadUInt32(input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK3 file.");
  while (table.size() < count) table.push_back(ReadPkEntry(input));
  return true;
}

// The entries lie back to back from the first 16-byte boundary behind the
// table of sizes.
bool ReadPk2Places(std::istream& input, std::vector<PkPlace>& places) {
  const uint32_t count = io::ReadUInt32(input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK2 file.");
  std::vector<uint32_t> sizes;
  while (sizes.size() < count) sizes.push_back(io::ReadUInt32(input));
  // A table cut off by the end of the file leaves the data start out of reach.
  if (input.fail()) return io::PrintError("Seek failure.");
  uint64_t position = (4 + 4 * uint64_t{count} + 15) & ~uint64_t{15};
  for (uint32_t i = 0; i < count; position += sizes[i], ++i) {
    if (sizes[i] != 0) places.push_back({i, position, sizes[i]});
  }
  return true;
}

}  // namespace

bool ReadPkPlaces(PkFormat format, std::istream& input, std::vector<PkPlace>& places) {
  places.clear();
  if (format == PkFormat::kPk2) return ReadPk2Places(input, places);
  std::vector<PkEntry> table;
  if (!(format == PkFormat::kPk1 ? ReadPk1Table(input, table) : ReadPk3Table(input, table))) {
    return false;
  }
  // A table cut off by the end of the file writes nothing.
  if (input.fail()) return io::PrintError("Seek failure.");
  for (uint32_t i = 0; i < table.size(); ++i) {
    if (table[i].offset != 0 && table[i].size != 0) {
      places.push_back({i, table[i].offset, table[i].size});
    }
  }
  return true;
}

bool HoldsEntry(const PkPlace& place, uint64_t length) {
  return place.offset <= length && place.size <= length - place.offset;
}

std::string EntryFolder(const std::string& containerPath) {
  return io::GetDirectoryPart(containerPath) + io::GetFileTitle(containerPath) +
         platform::kPathSeparator;
}

std::string EntryFileName(uint32_t index) {
  std::ostringstream name;
  name << std::setfill('0') << std::setw(3) << index << ".bin";
  return name.str();
}

}  // namespace unpack

namespace {

// Copies one entry out of the open container into its entry file. The file
// is created only once it is known that the container holds the entry.
bool WriteEntry(const io::InputFile& input, const std::string& folder,
                const unpack::PkPlace& place) {
  if (!unpack::HoldsEntry(place, *input.Length())) return io::PrintError("Read failure.");
  platform::FileHandle output;
  if (!platform::CreateToCopyTo(folder + unpack::EntryFileName(place.index), output)) {
    return io::PrintError("Failed to create BIN file.");
  }
  if (!io::CopyRange(input.File(), place.offset, place.size, output)) return false;
  return platform::CloseFileHandle(output) || io::PrintError("Write failure.");
}

// Opens the container, creates its entry folder, reads its table and
// writes every non-empty entry.
bool UnpackPk(unpack::PkFormat format, const std::string& path) {
  io::InputFile input;
  input.Open(path);
  // Entries are copied at offsets, which a pipe or device cannot give.
  if (!input.Length()) return io::PrintError("Could not open file.");
  const std::string folder = unpack::EntryFolder(path);
  platform::CreateFolder(folder);
  std::vector<unpack::PkPlace> places;
  if (!unpack::ReadPkPlaces(format, input, places)) return false;
  for (const unpack::PkPlace& place : places) {
    if (!WriteEntry(input, folder, place)) return false;
  }
  return true;
}

}  // namespace

bool Extractor::UnpackPk1(const std::string& path) { return UnpackPk(unpack::PkFormat::kPk1, path); }

bool Extractor::UnpackPk2(const std::string& path) { return UnpackPk(unpack::PkFormat::kPk2, path); }

bool Extractor::UnpackPk3(const std::string& path) { return UnpackPk(unpack::PkFormat::kPk3, path); }
