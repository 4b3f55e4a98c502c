// The three nested container formats: PK1 (offset/size pairs, counted by
// the first offset), PK2 (a count and sizes, data back to back from a
// 16-byte boundary) and PK3 (a count and offset/size pairs).
#include <deque>
#include <iomanip>
#include <sstream>

#include "io/binary_read.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCountLimit = 65535;  // counts must stay below it

struct PkEntry {
  uint32_t offset;
  uint32_t size;
};

using PkTable = std::deque<PkEntry>;

PkEntry ReadPkEntry(std::istream& input) {
  PkEntry entry;
  entry.offset = io::ReadUInt32(input);
  entry.size = io::ReadUInt32(input);
  return entry;
}

// An open container: a stream for its tables, whose file the entries are
// copied from, and its entry folder.
struct Container {
  io::InputFile input;
  std::string folder;
};

// Opens the container and creates its entry folder, named after it.
bool OpenContainer(const std::string& path, Container& container) {
  container.input.Open(path);
  // Entries are copied at offsets, which a pipe or device cannot give.
  if (!container.input.Length()) return io::PrintError("Could not open file.");
  container.folder = io::GetDirectoryPart(path) + io::GetFileTitle(path) + platform::kPathSeparator;
  platform::CreateFolder(container.folder);
  return true;
}

// Copies the `size` bytes at `offset` to the entry file `index`. The file
// is created only once it is known that the container holds them.
bool WriteEntry(const Container& container, uint64_t offset, uint32_t index, uint32_t size) {
  const uint64_t length = *container.input.Length();
  if (offset > length || size > length - offset) {
    return io::PrintError("Read failure.");
  }
  std::ostringstream path;
  path << container.folder << std::setfill('0') << std::setw(3) << index << ".bin";
  platform::FileHandle output;
  if (!platform::CreateToCopyTo(path.str(), output)) {
    return io::PrintError("Failed to create BIN file.");
  }
  if (!io::CopyRange(container.input.File(), offset, size, output)) return false;
  return platform::CloseFileHandle(output) || io::PrintError("Write failure.");
}

// Writes every non-empty entry of an offset/size table. A table cut off by
// the end of the file writes nothing.
bool WriteEntriesAt(const Container& container, const PkTable& table) {
  if (container.input.fail()) return io::PrintError("Seek failure.");
  for (uint32_t i = 0; i < table.size(); ++i) {
    if (table[i].offset == 0 || table[i].size == 0) continue;
    if (!WriteEntry(container, table[i].offset, i, table[i].size)) return false;
  }
  return true;
}

bool IsValidCount(uint32_t count) { return count != 0 && count < kCountLimit; }

}  // namespace

bool Extractor::UnpackPk1(const std::string& path) {
  Container container;
  if (!OpenContainer(path, container)) return false;
  PkTable table{ReadPkEntry(container.input)};
  const uint32_t count = table.front().offset / 8;
  if (count >= kCountLimit) return io::PrintError("Invalid PK1 file.");
  while (table.size() < count) table.push_back(ReadPkEntry(container.input));
  return WriteEntriesAt(container, table);
}

bool Extractor::UnpackPk2(const std::string& path) {
  Container container;
  if (!OpenContainer(path, container)) return false;
  io::InputFile& input = container.input;
  const uint32_t count = io::ReadUInt32(input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK2 file.");
  std::deque<uint32_t> sizes;
  while (sizes.size() < count) sizes.push_back(io::ReadUInt32(input));
  // A table cut off by the end of the file leaves the data start out of reach.
  if (input.fail()) return io::PrintError("Seek failure.");
  // The entries lie back to back from the first 16-byte boundary behind the table.
  uint64_t position = (4 + 4 * uint64_t{count} + 15) & ~uint64_t{15};
  for (uint32_t i = 0; i < count; position += sizes[i], ++i) {
    if (sizes[i] != 0 && !WriteEntry(container, position, i, sizes[i])) return false;
  }
  return true;
}

bool Extractor::UnpackPk3(const std::string& path) {
  Container container;
  if (!OpenContainer(path, container)) return false;
  const uint32_t count = io::ReadUInt32(container.input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK3 file.");
  PkTable table;
  while (table.size() < count) table.push_back(ReadPkEntry(container.input));
  return WriteEntriesAt(container, table);
}
