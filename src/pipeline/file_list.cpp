// Breadth-first folder walk with a first filter by search pattern and an
// exact extension test.
#include "pipeline/file_list.h"

#include <algorithm>
#include <deque>
#include <iterator>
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

// A folder of the walk, with what its pattern search delivers for each
// wanted extension.
struct WalkedFolder {
  std::string path;
  std::vector<std::vector<platform::FolderEntry>> matches;
};

// Walks `start` and every folder below it, level by level, searching each
// once for all of `wanted`. False when one of them cannot be searched.
bool WalkFolders(const std::string& start, const std::vector<std::string>& wanted,
                 std::deque<WalkedFolder>& folders) {
  std::vector<platform::FolderEntry> entries;
  folders.push_back({start, {}});
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!platform::SearchFolderFor(folders[i].path, wanted, entries, folders[i].matches)) {
      return false;
    }
    for (const platform::FolderEntry& entry : entries) {
      if (entry.isFolder && !entry.isSystem) {
        folders.push_back({folders[i].path + entry.name + platform::kPathSeparator, {}});
      }
    }
  }
  return true;
}

// Appends to `list` the files of one folder whose extension is exactly
// `wanted`, sorted by bytes: by name, as they share the folder. A name's
// extension is its path's, as no wanted extension holds a drive's colon.
void AppendMatchingFiles(const std::string& folder, const std::string& wanted,
                         const std::vector<platform::FolderEntry>& entries, FileList& list) {
  std::vector<const std::string*> names;
  for (const platform::FolderEntry& entry : entries) {
    if (!entry.isFolder && EqualNoCase(io::GetExtension(entry.name), wanted)) {
      names.push_back(&entry.name);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* name : names) list.Append(folder, *name);
}

// Makes the list of the `k`th wanted extension from the walk. A folder
// passes the first filter when the first entry its pattern search delivers
// is a file.
bool ListFromWalk(const std::deque<WalkedFolder>& folders, size_t k, const std::string& wanted,
                  FileList& list) {
  std::vector<const WalkedFolder*> matching;
  for (const WalkedFolder& folder : folders) {
    const std::vector<platform::FolderEntry>& found = folder.matches[k];
    if (!found.empty() && !found.front().isFolder) matching.push_back(&folder);
  }
  if (matching.empty()) {
    return console::PrintError("No files found in current directory or subdirectories.");
  }
  list.clear();
  for (const WalkedFolder* folder : matching) {
    AppendMatchingFiles(folder->path, wanted, folder->matches[k], list);
  }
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

void FileList::Append(const std::string& folder, const std::string& name) {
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
  std::deque<WalkedFolder> folders;
  const bool walked = WalkFolders(io::GetDirectoryPart(folder), wanted, folders);
  bool listed = false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    listed |= walked ? ListFromWalk(folders, k, wanted[k], *lists[k])
                     : console::PrintError("Could not build wildcard path.");
  }
  return listed;
}

}  // namespace pipeline
