// Recursive listing of the files with one extension under a folder.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/spilled_strings.h"

namespace pipeline {

// Full paths, folder by folder breadth-first, sorted by bytes within a
// folder. A folder's path is held once, for all of its files, and each
// file as its folder's number and its name. Past a few MiB, both go to a
// temporary file in the list's spill folder (see disk::SpilledStrings),
// so that a list of any length takes bounded memory.
class FileList {
 public:
  // An empty `spillFolder`, as a list made without one, keeps the whole
  // list in memory.
  FileList() : FileList(std::string()) {}
  explicit FileList(std::string spillFolder);
  FileList(std::initializer_list<std::string> paths);

  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  // The path of file `i`; empty when what the temporary file holds of it
  // cannot be read back, which no file's path is.
  std::string operator[](size_t i) const;

  void clear();
  // Adds the file `name` of `folder` (ending with its separator), after
  // the files of that folder, or else of the folders before it.
  void Append(const std::string& folder, std::string_view name);

 private:
  disk::SpilledStrings folders_;  // each folder's path, in the order of their files
  disk::SpilledStrings files_;    // each file's folder number (4 bytes), then its name
  std::string lastFolder_;        // the path of the folder of the last file
};

// Lists every file with `extension` (with or without its period, compared
// case-insensitively) in `folder` and all folders below it; what passes
// the memory caps of the list and of the walk's queue of folders goes to
// temporary files in the parent of the walked folder, outside the tree
// the walk lists. Returns true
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
