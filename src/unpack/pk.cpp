// The three nested container formats: PK1 (offset/size pairs, counted by
// the first offset), PK2 (a count and sizes, data back to back from a
// 16-byte boundary) and PK3 (a count and offset/size pairs).
#include <deque>
#include <fstream>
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

// Opens the container and creates its entry folder, named after it.
bool OpenContainer(const std::string& path, std::ifstream& input, std::string& folder) {
  input.open(path, std::ios::binary);
  if (!input.is_open()) return io::PrintError("Could not open file.");
  folder = io::GetDirectoryPart(path) + io::GetFileTitle(path) + platform::kPathSeparator;
  platform::CreateFolder(folder);
  return true;
}

// Writes the `size` bytes at the input's position to the entry file `index`.
// The file is created only once its bytes have been read.
bool WriteEntry(std::istream& input, const std::string& folder, uint32_t index, uint32_t size) {
  boost::shared_array<char> body;
  if (!io::ReadBytes(input, size, body)) return false;
  if (input.fail()) return io::PrintError("Read failure.");
  std::ostringstream path;
  path << folder << std::setfill('0') << std::setw(3) << index << ".bin";
  std::ofstream output(path.str(), std::ios::binary | std::ios::trunc);
  if (!output.is_open()) return io::PrintError("Failed to create BIN file.");
  output.write(body.get(), size);
  output.close();
  return !output.fail() || io::PrintError("Write failure.");
}

// Writes every non-empty entry of an offset/size table. A table cut off by
// the end of the file writes nothing.
bool WriteEntriesAt(std::istream& input, const std::string& folder, const PkTable& table) {
  if (input.fail()) return io::PrintError("Seek failure.");
  for (uint32_t i = 0; i < table.size(); ++i) {
    if (table[i].offset == 0 || table[i].size == 0) continue;
    input.seekg(std::streamoff{table[i].offset});
    if (input.fail()) return io::PrintError("Seek failure.");
    if (!WriteEntry(input, folder, i, table[i].size)) return false;
  }
  return true;
}

bool IsValidCount(uint32_t count) { return count != 0 && count < kCountLimit; }

}  // namespace

bool Extractor::UnpackPk1(const std::string& path) {
  std::ifstream input;
  std::string folder;
  if (!OpenContainer(path, input, folder)) return false;
  PkTable table{ReadPkEntry(input)};
  const uint32_t count = table.front().offset / 8;
  if (count >= kCountLimit) return io::PrintError("Invalid PK1 file.");
  while (table.size() < count) table.push_back(ReadPkEntry(input));
  return WriteEntriesAt(input, folder, table);
}

bool Extractor::UnpackPk2(const std::string& path) {
  std::ifstream input;
  std::string folder;
  if (!OpenContainer(path, input, folder)) return false;
  const uint32_t count = io::ReadUInt32(input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK2 file.");
  std::deque<uint32_t> sizes;
  while (sizes.size() < count) sizes.push_back(io::ReadUInt32(input));
  const std::streamoff tableEnd = input.tellg();  // -1 after a table cut off: the seek fails
  input.seekg((tableEnd + 15) & ~std::streamoff{15});
  if (input.fail()) return io::PrintError("Seek failure.");
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] != 0 && !WriteEntry(input, folder, i, sizes[i])) return false;
  }
  return true;
}

bool Extractor::UnpackPk3(const std::string& path) {
  std::ifstream input;
  std::string folder;
  if (!OpenContainer(path, input, folder)) return false;
  const uint32_t count = io::ReadUInt32(input);
  if (!IsValidCount(count)) return io::PrintError("Invalid PK3 file.");
  PkTable table;
  while (table.size() < count) table.push_back(ReadPkEntry(input));
  return WriteEntriesAt(input, folder, table);
}
