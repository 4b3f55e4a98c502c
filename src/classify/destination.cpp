// The sorter's naming rule, and the paths of record and entry files.
#include "classify/destination.h"

#include "classify/kind.h"
#include "io/path.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace classify {

namespace {

constexpr uint64_t kShortestKept = 4;  // the sorter deletes shorter files

}  // namespace

bool IsDropped(uint64_t size) { return size < kShortestKept; }

Destination SortedDestination(const std::string& path, uint64_t size, ContentType type,
                              bool useKindFolders) {
  if (IsDropped(size)) return {true, path};
  const Kind& kind = KindOf(type);
  std::string folder = io::GetDirectoryPart(path);
  if (useKindFolders) folder += kind.folder + std::string(1, io::PathSeparator());
  return {false, folder + io::GetFileTitle(path) + kind.extension};
}

Destination RecordDestination(const std::string& workingFolder, const std::string& stem,
                              uint32_t number, const unpack::IdxRecord& record, uint64_t size,
                              ContentType type) {
  std::string path = unpack::PairFolder(workingFolder, stem) + unpack::IdxEntryName(number, record);
  if (record.compression == 1) path = unpack::ZrcOutputPath(path);
  return SortedDestination(path, size, type, true);
}

Destination EntryDestination(const std::string& containerPath, uint32_t index, uint64_t size,
                             ContentType type) {
  return SortedDestination(unpack::EntryFolder(containerPath) + unpack::EntryFileName(index), size,
                           type, false);
}

}  // namespace classify
