// The sorter's naming rule, and the paths of record and entry files.
#include "classify/destination.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "classify/kind.h"
#include "io/path.h"
#include "io/path_pattern.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace classify {

namespace {

constexpr uint64_t kShortestKept = 4;  // the sorter deletes shorter files

// The name the sorter gives a file it keeps, of kind `kind`, at `path`.
std::string SortedPath(const std::string& path, const Kind& kind, bool useKindFolders) {
  std::string sorted = io::GetDirectoryPart(path);
  if (useKindFolders) {
    sorted += kind.folder;
    sorted += io::PathSeparator();
  }
  sorted += io::GetFileTitle(path);
  sorted += kind.extension;
  return sorted;
}

}  // namespace

bool IsDropped(uint64_t size) { return size < kShortestKept; }

io::Status FindContentType(std::istream& input, uint64_t size, ContentType& type) {
  type = ContentType::Unknown;
  if (IsDropped(size)) return io::Ok();
  type = DetectContentType(input);
  return input.fail() ? io::Fail("Seek failure.") : io::Ok();
}

Destination SortedDestination(const std::string& path, uint64_t size, ContentType type,
                              bool useKindFolders) {
  if (IsDropped(size)) return {true, path};
  return {false, SortedPath(path, KindOf(type), useKindFolders)};
}

namespace {

// Room for a record's path in the pair `stem`'s folder, made at once: its
// name is "0007.bin" but for numbers of five digits or more.
size_t PathRoom(const std::string& workingFolder, const std::string& stem) {
  return workingFolder.size() + stem.size() + 1 + 12;
}

}  // namespace

void AppendIdxEntryPath(const std::string& workingFolder, const std::string& stem, uint32_t number,
                        const unpack::IdxRecord& record, std::string& text) {
  unpack::AppendPairFolder(workingFolder, stem, text);
  text += unpack::IdxEntryName(number, record);  // short enough to be held in place
}

std::string IdxEntryPath(const std::string& workingFolder, const std::string& stem, uint32_t number,
                         const unpack::IdxRecord& record) {
  std::string path;
  path.reserve(PathRoom(workingFolder, stem));
  AppendIdxEntryPath(workingFolder, stem, number, record, path);
  return path;
}

void AppendRecordFilePath(const std::string& workingFolder, const std::string& stem,
                          uint32_t number, const unpack::IdxRecord& record, std::string& text) {
  // The name is changed on its own: `text` may hold much before it.
  std::string name = unpack::IdxEntryName(number, record);  // short enough to be held in place
  if (record.compression == unpack::kZrcRecord) {
    // A packed record's ".zrc" becomes ".bin".
    name.resize(name.size() - io::GetExtension(name).size());
    name += ".bin";
  }
  unpack::AppendPairFolder(workingFolder, stem, text);
  text += name;
}

std::string RecordFilePath(const std::string& workingFolder, const std::string& stem,
                           uint32_t number, const unpack::IdxRecord& record) {
  std::string path;
  path.reserve(PathRoom(workingFolder, stem));
  AppendRecordFilePath(workingFolder, stem, number, record, path);
  return path;
}

std::string EntryFilePath(const std::string& containerPath, uint32_t index) {
  return unpack::EntryFolder(containerPath) + unpack::EntryFileName(index);
}

Destination RecordDestination(const std::string& workingFolder, const std::string& stem,
                              uint32_t number, const unpack::IdxRecord& record, uint64_t size,
                              ContentType type) {
  return SortedDestination(RecordFilePath(workingFolder, stem, number, record), size, type, true);
}

Destination EntryDestination(const std::string& containerPath, uint32_t index, uint64_t size,
                             ContentType type) {
  return SortedDestination(EntryFilePath(containerPath, index), size, type, false);
}

bool RecordMayMatch(const std::vector<std::string>& patterns, const std::string& stem,
                    uint32_t number, const unpack::IdxRecord& record, bool foldCase) {
  const std::string path = RecordFilePath("", stem, number, record);
  for (const Kind& kind : EveryKind()) {
    const std::string sorted = SortedPath(path, kind, true);
    const std::string file = io::WithSlashes(sorted);
    std::string entries;
    if (HoldsEntries(kind.type)) {
      entries = io::WithSlashes(unpack::EntryFolder(sorted));
      entries.pop_back();  // the separator at its end
    }
    for (const std::string& pattern : patterns) {
      if (io::MatchesPattern(pattern, file, foldCase) ||
          (!entries.empty() && io::MayMatchInside(pattern, entries, foldCase))) {
        return true;
      }
    }
  }
  return false;
}

bool RecordOfPath(const std::string& path, std::string& stem, uint32_t& number) {
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() < 3 || parts[0] != unpack::kWorkingFolderName) return false;
  // The second pair unpacks into a folder of its own in the working folder.
  const bool second = parts[1] == unpack::kPairStems[1];
  stem = unpack::kPairStems[second ? 1 : 0];
  const size_t at = second ? 2 : 1;
  const auto& folders = kKindFolders;
  if (parts.size() < at + 2 ||
      std::find(std::begin(folders), std::end(folders), parts[at]) == std::end(folders)) {
    return false;
  }
  // The record's file, or its entry folder, is named by its number.
  const std::string title = parts[at + 1].substr(0, parts[at + 1].find('.'));
  if (title.size() < 4 || title.size() > 10 ||
      !std::all_of(title.begin(), title.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long long value = std::stoull(title);
  number = static_cast<uint32_t>(value);
  return value <= UINT32_MAX;
}

}  // namespace classify
