// Splits an index/data pair into one numbered file per index record.
#include "unpack/linkdata.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "io/binary_read.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace unpack {

bool ReadIdxRecord(std::istream& index, IdxRecord& record) {
  for (uint64_t* field :
       {&record.offset, &record.unpackedSize, &record.storedSize, &record.compression}) {
    *field = io::ReadUInt64(index);
    if (index.fail()) return false;
  }
  return true;
}

bool CheckIdxRecord(const IdxRecord& record, uint64_t positionAfter) {
  if (record.compression == 0 && record.unpackedSize != record.storedSize) {
    std::ostringstream message;
    message << "IDX file lengths do not match at offset 0x" << std::hex << positionAfter << ".";
    return io::PrintError(message.str().c_str());
  }
  if (record.compression > 1) return io::PrintError("Unknown IDX file type.");
  return true;
}

std::string IdxEntryName(uint32_t number, const IdxRecord& record) {
  std::ostringstream name;
  name << std::setfill('0') << std::setw(4) << number << (record.compression == 0 ? ".bin" : ".zrc");
  return name.str();
}

std::string PairFolder(const std::string& workingFolder, const std::string& stem) {
  return stem == "LINKDATA" ? workingFolder : workingFolder + stem + platform::kPathSeparator;
}

}  // namespace unpack

namespace {

constexpr uint64_t kCopyBufferSize = 16777216;

// Copies `size` bytes at `offset` of the data file, which holds `length`
// bytes, into a new file at `path`. The copy goes in pieces of the copy
// buffer's size, so an entry that runs past the end of the data keeps the
// whole pieces before the end.
bool CopyEntry(const platform::FileHandle& data, uint64_t length, uint64_t offset, uint64_t size,
               const std::string& path) {
  platform::FileHandle output;
  if (!platform::CreateToCopyTo(path, output)) return io::PrintError("Failed to create file.");
  const uint64_t available = offset < length ? length - offset : 0;
  const uint64_t whole = size <= available ? size : available - available % kCopyBufferSize;
  if (!io::CopyRange(data, offset, whole, output)) return false;
  if (whole < size) return io::PrintError("Read failure.");
  return platform::CloseFileHandle(output) || io::PrintError("Write failure.");
}

}  // namespace

bool Extractor::UnpackLinkData(const std::string& stem) {
  const std::string folder = WorkingFolder();
  platform::CreateFolder(folder);
  io::InputFile index;
  index.Open(root_ + stem + ".IDX");
  platform::FileHandle data;
  std::optional<uint64_t> dataLength;
  // Both must be regular files: a pipe or device cannot be read at an offset.
  if (!index.Length() || !platform::OpenToRead(root_ + stem + ".BIN", data, dataLength) ||
      !dataLength) {
    return io::PrintError("Could not open file.");
  }
  const std::string output = unpack::PairFolder(folder, stem);
  if (output != folder) platform::CreateFolder(output);

  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(index, record); ++number) {
    if (!unpack::CheckIdxRecord(record, static_cast<uint64_t>(index.tellg()))) return false;
    const std::string path = output + unpack::IdxEntryName(number, record);
    std::cout << " " << path << std::endl;
    if (record.storedSize != 0 &&
        !CopyEntry(data, *dataLength, record.offset, record.storedSize, path)) {
      return false;
    }
  }
  std::cout << std::endl;
  return true;
}
