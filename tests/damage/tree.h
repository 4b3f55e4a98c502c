// Snapshots of folder trees, for the damage test and the fuzz targets.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace damage {

// Files by path relative to a folder, '/' separated, with their bytes; a
// path that ends with '/' is a folder.
using Files = std::map<std::string, std::string>;

inline bool IsFolder(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Everything below `folder`.
Files Snapshot(const std::filesystem::path& folder);

}  // namespace damage
