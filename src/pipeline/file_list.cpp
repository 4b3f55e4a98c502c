// Breadth-first folder walk with a first filter by search pattern and an
// exact extension test.
#include "pipeline/file_list.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "console/report.h"
#include "io/path.h"
#include "pipeline/sorted_names.h"
#include "platform/platform.h"

namespace pipeline {

namespace {

// Enough that the lists of the games seen, some 100,000 files at most,
// stay in memory.
constexpr size_t kFolderHeldBytes = size_t{2} << 20;
constexpr size_t kFileHeldBytes = size_t{6} << 20;
constexpr size_t kQueueHeldBytes = size_t{1} << 20;

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// What the walk has found for one wanted extension.
struct Listing {
  bool folderMatched = false;  // a folder passed the first filter
  FileList files;
};

// The bytes of names a folder's search hands over at a time, and those a
// folder's names are sorted in memory within before they go to runs on
// disk: a benchmark game's folder sorts in memory.
constexpr size_t kSearchBatchBytes = size_t{1} << 20;
constexpr size_t kSortCap = size_t{8} << 20;
std::atomic<size_t> capForTests{0};

size_t Capped(size_t cap) {
  const size_t forced = capForTests.load();
  return forced != 0 ? forced : cap;
}

// Appends to `files` the files of one folder in `names`, sorted by bytes:
// by name, as they share the folder. False when they cannot all be given.
bool AppendMatchingFiles(const std::string& folder, SortedNames& names, FileList& files) {
  return names.Take([&](std::string_view name) { files.Append(folder, name); });
}

// Takes the names in one batch of `all` whose extension is exactly
// `wanted`. A name's extension is its path's, as no wanted extension holds
// a drive's colon.
void TakeMatching(std::string_view all, const std::string& wanted, SortedNames& names) {
  for (size_t start = 0, end = 0; start < all.size(); start = end + 1) {
    end = all.find('\0', start);
    const std::string_view name = all.substr(start, end - start);
    if (EqualNoCase(io::GetExtension(std::string(name)), wanted)) names.Add(name);
  }
}

// Searches `folder` once for all of `wanted`: queues its subfolders and
// appends its files to the listings, keeping nothing else of its entries.
// A folder passes the first filter of an extension when the first entry its
// pattern search delivers is a file. Names past the sorting cap go to runs
// in `spillFolder`; where the search gives the subfolders in no order, they
// are sorted the same way before they are queued. False when the folder
// cannot be searched or its runs cannot be read back.
bool ListOneFolder(const std::string& folder, const std::string& spillFolder,
                   const std::vector<std::string>& wanted, disk::SpilledQueue& folders,
                   std::vector<Listing>& listings) {
  const size_t cap = Capped(kSortCap);
  SortedNames subfolders(spillFolder, cap);
  std::deque<SortedNames> files;
  for (size_t k = 0; k < wanted.size(); ++k) files.emplace_back(spillFolder, cap);
  auto queue = [&](std::string_view name) {
    folders.push_back(folder + std::string(name) + platform::kPathSeparator);
  };
  std::vector<bool> firstIsFile;
  const bool searched = platform::SearchFolderFor(
      folder, wanted, Capped(kSearchBatchBytes),
      [&](platform::SearchBatch& batch) {
        for (const platform::FolderEntry& subfolder : batch.folders) {
          if (subfolder.isSystem) continue;
          if (platform::kSearchSortsFolders) {
            subfolders.Add(subfolder.name);
          } else {
            queue(subfolder.name);
          }
        }
        for (size_t k = 0; k < wanted.size(); ++k)
          TakeMatching(batch.names[k], wanted[k], files[k]);
      },
      firstIsFile);
  if (!searched || !subfolders.Take(queue)) return false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    if (!firstIsFile[k]) continue;
    listings[k].folderMatched = true;
    if (!AppendMatchingFiles(folder, files[k], listings[k].files)) return false;
  }
  return true;
}

// Walks `start` and every folder below it, level by level, its queue of
// folders spilling to `spillFolder`. False when one of them cannot be
// searched, or read back from the queue's temporary file.
bool WalkFolders(const std::string& start, const std::string& spillFolder,
                 const std::vector<std::string>& wanted, std::vector<Listing>& listings) {
  disk::SpilledQueue folders(spillFolder, kQueueHeldBytes);
  folders.push_back(start);
  for (std::string folder; !folders.empty();) {
    if (!folders.TakeFront(folder) ||
        !ListOneFolder(folder, spillFolder, wanted, folders, listings)) {
      return false;
    }
  }
  return true;
}

// Gives the caller's list what the walk found for one extension, or prints
// why there is nothing; a folder without any match leaves `list` as it was.
bool TakeListing(Listing& listing, FileList& list) {
  if (!listing.folderMatched) {
    return console::PrintError("No files found in current directory or subdirectories.");
  }
  list = std::move(listing.files);
  if (list.empty()) {
    return console::PrintError("No files found in root directory or subdirectories.");
  }
  return true;
}

std::string WantedExtension(const std::string& extension) {
  return (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
}

// The folder that holds `start` (ending with its separator): where the
// walk of `start` may put its temporary files. Empty for a root.
std::string ParentFolder(const std::string& start) {
  return start.empty() ? "" : io::GetDirectoryPart(start.substr(0, start.size() - 1));
}

}  // namespace

FileList::FileList(std::string spillFolder)
    : folders_(spillFolder, kFolderHeldBytes), files_(spillFolder, kFileHeldBytes) {}

FileList::FileList(std::initializer_list<std::string> paths) : FileList() {
  for (const std::string& path : paths) {
    const size_t folder = io::DirectoryLength(path);
    Append(path.substr(0, folder), path.substr(folder));
  }
}

std::string FileList::operator[](size_t i) const {
  // The file's bytes in a buffer of the thread's, which spares an
  // allocation for each path.
  thread_local std::string file;
  file.clear();
  std::string path;
  if (!files_.AppendTo(i, file) || file.size() < 4) return "";
  uint32_t folder = 0;
  for (int k = 3; k >= 0; --k) folder = (folder << 8) | static_cast<unsigned char>(file[k]);
  if (!folders_.AppendTo(folder, path)) return "";
  return path.append(file, 4, std::string::npos);
}

void FileList::clear() {
  folders_.clear();
  files_.clear();
  lastFolder_.clear();
}

void FileList::Append(const std::string& folder, std::string_view name) {
  if (folders_.empty() || lastFolder_ != folder) {
    folders_.Append(folder);
    lastFolder_ = folder;
  }
  std::string file;
  for (auto folderNumber = static_cast<uint32_t>(folders_.size() - 1); file.size() < 4;
       folderNumber >>= 8) {
    file += static_cast<char>(folderNumber & 0xFF);
  }
  file.append(name.data(), name.size());
  files_.Append(file);
}

void SetListCapForTests(std::optional<size_t> bytes) { capForTests.store(bytes.value_or(0)); }

bool BuildFileList(const std::string& folder, const std::string& extension, FileList& list) {
  std::vector<FileList*> lists{&list};
  return BuildFileLists(folder, {extension}, lists);
}

bool BuildFileLists(const std::string& folder, const std::vector<std::string>& extensions,
                    const std::vector<FileList*>& lists) {
  std::vector<std::string> wanted;
  for (const std::string& extension : extensions) wanted.push_back(WantedExtension(extension));
  const std::string start = io::GetDirectoryPart(folder);
  const std::string spillFolder = ParentFolder(start);
  std::vector<Listing> listings;
  for (size_t k = 0; k < wanted.size(); ++k) listings.push_back({false, FileList(spillFolder)});
  const bool walked = WalkFolders(start, spillFolder, wanted, listings);
  bool listed = false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    listed |= walked ? TakeListing(listings[k], *lists[k])
                     : console::PrintError("Could not build wildcard path.");
  }
  return listed;
}

}  // namespace pipeline
