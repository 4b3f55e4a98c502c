// Folders from outside -- mod folders that someone downloaded, and the
// extracted tree -- and what repack takes from them: regular files and
// folders only, nothing read through anything else, every name printed
// escaped.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace repack {

// The deepest folder ListContents looks into, below the folder it is given.
constexpr size_t kDeepestFolder = 64;

// What a folder from outside holds, by path from its root.
struct FolderContents {
  std::vector<std::string> files;         // the regular files
  std::vector<std::string> folders;       // the folders, without a separator at the end
  std::vector<std::string> emptyFolders;  // those of them that hold nothing
  std::vector<std::string> refused;       // a message naming each other entry
};

// The one rule of what a folder from outside may hold. Lists everything
// below `root` + `relative` (a folder path ending with the separator, or
// empty for the root itself), depth first, each folder in the order of
// platform::ListFolder. A link, a junction or other reparse point, a FIFO,
// a device, a folder that cannot be searched and a folder more than
// kDeepestFolder below `relative` are refused by name; nothing below them
// is listed or read. False when `root` + `relative` cannot be searched.
bool ListContents(const std::string& root, const std::string& relative, FolderContents& contents);

// The last line of a refusal of entries that ListContents refused.
extern const char kOnlyFilesAndFolders[];

// The path `relative` of an entry below `folder`, as it may be printed.
std::string Shown(const std::string& folder, const std::string& relative);

// Why `path`, with '/' for separators, cannot name a file below a folder
// (an absolute path, a drive, a part that is empty, "." or "..", a
// backslash, a colon, a control character); empty when it can.
std::string PathFault(const std::string& path);

// Why a file from outside could not be opened, as OpenRegularToRead says.
std::string WhyNotOpened(platform::RegularOpen result);

}  // namespace repack
