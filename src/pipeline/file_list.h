// Recursive listing of the files with one extension under a folder.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace pipeline {

// Full paths, folder by folder breadth-first, sorted by bytes within a folder.
using FileList = std::deque<std::string>;

// Lists every file with `extension` (with or without its period, compared
// case-insensitively) in `folder` and all folders below it. Returns true
// when at least one file was listed; otherwise prints why and returns false.
bool BuildFileList(const std::string& folder, const std::string& extension, FileList& list);

// Makes the list of each of `extensions` into `lists`, with the messages of
// one BuildFileList call after another, from a single walk of the tree.
// True when any list got a file.
bool BuildFileLists(const std::string& folder, const std::vector<std::string>& extensions,
                    const std::vector<FileList*>& lists);

}  // namespace pipeline
