// Breadth-first folder walk with a first filter by search pattern and an
// exact extension test.
#include "pipeline/file_list.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "console/report.h"
#include "io/path.h"
#include "platform/platform.h"

namespace pipeline {

namespace {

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

// Appends to `files` the files of one folder whose extension is exactly
// `wanted`, sorted by bytes: by name, as they share the folder. A name's
// extension is its path's, as no wanted extension holds a drive's colon.
void AppendMatchingFiles(const std::string& folder, const std::string& wanted,
                         const platform::FileMatches& matches, FileList& files) {
  std::vector<std::string_view> names;
  const std::string_view all = matches.names;
  for (size_t start = 0, end = 0; start < all.size(); start = end + 1) {
    end = all.find('\0', start);
    const std::string_view name = all.substr(start, end - start);
    if (EqualNoCase(io::GetExtension(std::string(name)), wanted)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string_view name : names) files.Append(folder, name);
}

// Searches `folder` once for all of `wanted`: queues its subfolders and
// appends its files to the listings, keeping nothing else of its entries.
// A folder passes the first filter of an extension when the first entry its
// pattern search delivers is a file. False when it cannot be searched.
bool ListOneFolder(const std::string& folder, const std::vector<std::string>& wanted,
                   std::deque<std::string>& folders, std::vector<Listing>& listings) {
  std::vector<platform::FileMatches> matches;
  {
    std::vector<platform::FolderEntry> subfolders;
    if (!platform::SearchFolderFor(folder, wanted, subfolders, matches)) return false;
    for (const platform::FolderEntry& subfolder : subfolders) {
      if (subfolder.isSystem) continue;
      folders.push_back(folder + subfolder.name + platform::kPathSeparator);
    }
  }
  for (size_t k = 0; k < wanted.size(); ++k) {
    if (matches[k].firstIsFile) {
      listings[k].folderMatched = true;
      AppendMatchingFiles(folder, wanted[k], matches[k], listings[k].files);
    }
    matches[k] = {};
  }
  return true;
}

// Walks `start` and every folder below it, level by level. False when one
// of them cannot be searched.
bool WalkFolders(const std::string& start, const std::vector<std::string>& wanted,
                 std::vector<Listing>& listings) {
  for (std::deque<std::string> folders{start}; !folders.empty(); folders.pop_front()) {
    if (!ListOneFolder(folders.front(), wanted, folders, listings)) return false;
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

}  // namespace

FileList::FileList(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    const size_t folder = io::DirectoryLength(path);
    Append(path.substr(0, folder), path.substr(folder));
  }
}

std::string FileList::operator[](size_t i) const {
  auto after = std::upper_bound(folders_.begin(), folders_.end(), i,
                                [](size_t file, const Folder& f) { return file < f.firstFile; });
  const size_t begin = i == 0 ? 0 : nameEnds_[i - 1];
  std::string path = std::prev(after)->path;
  return path.append(names_, begin, nameEnds_[i] - begin);
}

void FileList::clear() {
  folders_.clear();
  names_.clear();
  nameEnds_.clear();
}

void FileList::Append(const std::string& folder, std::string_view name) {
  if (folders_.empty() || folders_.back().path != folder) folders_.push_back({size(), folder});
  names_ += name;
  nameEnds_.push_back(names_.size());
}

bool BuildFileList(const std::string& folder, const std::string& extension, FileList& list) {
  std::vector<FileList*> lists{&list};
  return BuildFileLists(folder, {extension}, lists);
}

bool BuildFileLists(const std::string& folder, const std::vector<std::string>& extensions,
                    const std::vector<FileList*>& lists) {
  std::vector<std::string> wanted;
  for (const std::string& extension : extensions) wanted.push_back(WantedExtension(extension));
  std::vector<Listing> listings(wanted.size());
  const bool walked = WalkFolders(io::GetDirectoryPart(folder), wanted, listings);
  bool listed = false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    listed |= walked ? TakeListing(listings[k], *lists[k])
                     : console::PrintError("Could not build wildcard path.");
  }
  return listed;
}

}  // namespace pipeline
