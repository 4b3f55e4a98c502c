// Snapshots of folder trees, for the tests and the fuzz targets.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// Files by path relative to a folder, '/' separated, with their bytes; a
// path that ends with '/' is a folder.
using Files = std::map<std::string, std::string>;

inline bool IsFolder(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Every folder and regular file below `folder`; other entries (links to
// devices, pipes) are left out, since reading them might never end.
Files Snapshot(const std::filesystem::path& folder);

// The files below `folder`, without the folders.
Files FilesBelow(const std::filesystem::path& folder);

}  // namespace testing_support
