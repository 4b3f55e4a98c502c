// Breadth-first folder walk with a first filter by search pattern and an
// exact extension test.
#include "pipeline/file_list.h"

#include <algorithm>
#include <vector>

#include "io/binary_read.h"
#include "io/path.h"
#include "platform/platform.h"

namespace pipeline {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Appends every folder below `start`, level by level, to `queue`. False
// when one of them cannot be searched.
bool WalkFolders(const std::string& start, std::deque<std::string>& queue) {
  std::vector<platform::FolderEntry> entries;
  queue.push_back(start);
  for (size_t i = 0; i < queue.size(); ++i) {
    if (!platform::SearchFolder(queue[i], "", entries)) return false;
    for (const platform::FolderEntry& entry : entries) {
      if (entry.isFolder && !entry.isSystem) {
        queue.push_back(queue[i] + entry.name + platform::kPathSeparator);
      }
    }
  }
  return true;
}

// A folder passes the first filter when the first entry its pattern search
// delivers is a file.
bool FirstMatchIsFile(const std::string& folder, const std::string& wanted) {
  std::vector<platform::FolderEntry> entries;
  return platform::SearchFolder(folder, wanted, entries) && !entries.empty() &&
         !entries.front().isFolder;
}

// The files of one folder whose extension is exactly `wanted`, sorted by bytes.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& wanted) {
  std::vector<platform::FolderEntry> entries;
  std::vector<std::string> paths;
  if (!platform::SearchFolder(folder, wanted, entries)) return paths;
  for (const platform::FolderEntry& entry : entries) {
    std::string path = folder + entry.name;
    if (!entry.isFolder && EqualNoCase(io::GetExtension(path), wanted)) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

bool BuildFileList(const std::string& folder, const std::string& extension, FileList& list) {
  std::string wanted = (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  std::deque<std::string> queue;
  if (!WalkFolders(io::GetDirectoryPart(folder), queue)) {
    return io::PrintError("Could not build wildcard path.");
  }
  std::vector<std::string> matching;
  for (const std::string& candidate : queue) {
    if (FirstMatchIsFile(candidate, wanted)) matching.push_back(candidate);
  }
  if (matching.empty()) {
    return io::PrintError("No files found in current directory or subdirectories.");
  }
  list.clear();
  for (const std::string& match : matching) {
    std::vector<std::string> paths = MatchingFiles(match, wanted);
    list.insert(list.end(), paths.begin(), paths.end());
  }
  if (list.empty()) return io::PrintError("No files found in root directory or subdirectories.");
  return true;
}

}  // namespace pipeline
