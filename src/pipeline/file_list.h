// Recursive listing of the files with one extension under a folder.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipeline {

// Full paths, folder by folder breadth-first, sorted by bytes within a
// folder. A folder's path is held once, for all of its files, and the
// names one after another in one block, so that a file costs its name's
// bytes and one offset.
class FileList {
 public:
  FileList() = default;
  FileList(std::initializer_list<std::string> paths);

  size_t size() const { return nameEnds_.size(); }
  bool empty() const { return nameEnds_.empty(); }
  std::string operator[](size_t i) const;

  void clear();
  // Adds the file `name` of `folder` (ending with its separator), after
  // the files of that folder, or else of the folders before it.
  void Append(const std::string& folder, std::string_view name);

 private:
  struct Folder {
    size_t firstFile = 0;  // the index of its first file
    std::string path;
  };

  std::vector<Folder> folders_;
  std::string names_;             // every file's name, one after another
  std::vector<size_t> nameEnds_;  // where each file's name ends in names_
};

// Lists every file with `extension` (with or without its period, compared
// case-insensitively) in `folder` and all folders below it. Returns true
// when at least one file was listed; otherwise prints why and returns false.
bool BuildFileList(const std::string& folder, const std::string& extension, FileList& list);

// Makes the list of each of `extensions` into `lists`, with the messages of
// one BuildFileList call after another, from a single walk of the tree.
// True when any list got a file.
bool BuildFileLists(const std::string& folder, const std::vector<std::string>& extensions,
                    const std::vector<FileList*>& lists);

// Makes both the bytes of names a folder's search hands over at a time and
// those a folder's names are sorted in memory within `bytes` (nullopt: the
// program's own), so that a test can make small folders spill to runs.
void SetListCapForTests(std::optional<size_t> bytes);

}  // namespace pipeline
