// The unpackers of the stage driver: each reads its input with the format's
// reader and writes the entry files, printing the reader's message when it
// fails.
#include <iostream>
#include <vector>

#include "console/report.h"
#include "disk/files.h"
#include "disk/output_file.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"
#include "unpack/linkdata.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace {

constexpr uint64_t kCopyBufferSize = 16777216;

// Copies `size` bytes at `offset` of the data file, which holds `length`
// bytes, into a new file at `path`. The copy goes in pieces of the copy
// buffer's size, so an entry that runs past the end of the data keeps the
// whole pieces before the end.
bool CopyEntry(const platform::FileHandle& data, uint64_t length, uint64_t offset, uint64_t size,
               const std::string& path) {
  platform::FileHandle output;
  if (!platform::CreateToCopyTo(path, output)) return console::PrintError("Failed to create file.");
  const uint64_t available = offset < length ? length - offset : 0;
  const uint64_t whole = size <= available ? size : available - available % kCopyBufferSize;
  if (!console::Report(disk::CopyRange(data, offset, whole, output))) return false;
  if (whole < size) return console::PrintError("Read failure.");
  return platform::CloseFileHandle(output) || console::PrintError("Write failure.");
}

// Copies one entry out of the open container into its entry file. The file
// is created only once it is known that the container holds the entry.
bool WriteEntry(const disk::InputFile& input, const std::string& folder,
                const unpack::PkPlace& place) {
  if (!unpack::HoldsEntry(place, *input.Length())) return console::PrintError("Read failure.");
  platform::FileHandle output;
  if (!platform::CreateToCopyTo(folder + unpack::EntryFileName(place.index), output)) {
    return console::PrintError("Failed to create BIN file.");
  }
  if (!console::Report(disk::CopyRange(input.File(), place.offset, place.size, output))) {
    return false;
  }
  return platform::CloseFileHandle(output) || console::PrintError("Write failure.");
}

// Opens the container, creates its entry folder, reads its table and
// writes every non-empty entry.
bool UnpackPk(unpack::PkFormat format, const std::string& path) {
  disk::InputFile input;
  input.Open(path);
  // Entries are copied at offsets, which a pipe or device cannot give.
  if (!input.Length()) return console::PrintError("Could not open file.");
  const std::string folder = unpack::EntryFolder(path);
  platform::CreateFolder(folder);
  unpack::PkTable table;
  if (!console::Report(unpack::ReadPkTable(format, input, table))) return false;
  for (const unpack::PkPlace& place : table.places) {
    if (!WriteEntry(input, folder, place)) return false;
  }
  return true;
}

}  // namespace

bool Extractor::UnpackLinkData(const std::string& stem) {
  const std::string folder = WorkingFolder();
  platform::CreateFolder(folder);
  disk::InputFile index;
  index.Open(root_ + unpack::IndexFileName(stem));
  platform::FileHandle data;
  std::optional<uint64_t> dataLength;
  // Both must be regular files: a pipe or device cannot be read at an offset.
  if (!index.Length() ||
      !platform::OpenToRead(root_ + unpack::DataFileName(stem), data, dataLength) || !dataLength) {
    return console::PrintError("Could not open file.");
  }
  const std::string output = unpack::PairFolder(folder, stem);
  if (output != folder) platform::CreateFolder(output);

  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(index, record); ++number) {
    if (!console::Report(unpack::CheckIdxRecord(record, number))) return false;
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

bool Extractor::UnpackZrc(const std::string& path) {
  disk::InputFile input;
  uint64_t length;
  if (!console::Report(disk::OpenMeasured(path, input, length))) return false;
  unpack::ZrcHeader header;
  bool hasChunks;
  if (!console::Report(unpack::ReadZrcHeader(input, length, header, hasChunks))) return false;
  if (hasChunks) {
    disk::OutputFile output;
    output.Open(unpack::ZrcOutputPath(path));
    if (!output.IsOpen()) return console::PrintError("Failed to create output file.");
    if (!console::Report(unpack::UnpackZrcChunks(input, header, output))) return false;
    if (!output.Close()) return console::PrintError("Write failure.");
  }
  input.Close();
  platform::RemoveFile(path);
  return true;
}

bool Extractor::UnpackPk1(const std::string& path) {
  return UnpackPk(unpack::PkFormat::kPk1, path);
}

bool Extractor::UnpackPk2(const std::string& path) {
  return UnpackPk(unpack::PkFormat::kPk2, path);
}

bool Extractor::UnpackPk3(const std::string& path) {
  return UnpackPk(unpack::PkFormat::kPk3, path);
}
