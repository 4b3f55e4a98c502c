// What repack takes from folders from outside.
#include "repack/outside.h"

#include <algorithm>

#include "io/printable.h"

namespace repack {

namespace {

// Walks a folder tree and sorts what it finds by kind, and puts faults into words for the user.
// ListContents starts the recursion of ListBelow, which adds to one shared FolderContents and
// records a refused entry as a message instead of stopping, so that one run names them all.
// PathFault judges a path by its text alone, without looking at the disk.
std::string Refusal(const std::string& root, const std::string& path, const char* what) {
  return Shown(root, path) + ": " + what;
}

// Names are appended directly to `relative`, so it must be empty or end with the separator. False
// means that this very folder could not be listed; for a nested one the calling level turns that
// into a refusal, so only a failure of the starting folder reaches ListContents.
bool ListBelow(const std::string& root, const std::string& relative, size_t depth,
               FolderContents& contents) {
  std::vector<platform::ListedEntry> entries;
  if (!platform::ListFolder(root + relative, entries)) return false;
  // The starting folder is not recorded, as its relative path may be empty. A folder that holds
  // only a refused entry does not count as empty.
  if (entries.empty() && depth > 0) {
    contents.emptyFolders.push_back(relative.substr(0, relative.size() - 1));
  }
  for (const platform::ListedEntry& entry : entries) {
    const std::string path = relative + entry.name;
    switch (entry.kind) {
      case platform::EntryKind::kFile:
        contents.files.push_back(path);
        break;
      case platform::EntryKind::kFolder:
        // Recorded before the descent, so a refused folder is listed here too; ReadManifest relies
        // on this list to notice a folder that bears the manifest's name.
        contents.folders.push_back(path);
        // `depth` is that of the folder holding the entry, 0 for the starting one. A folder found
        // at depth 64 would be the 65th level down, so it is refused unlisted, which also bounds
        // the recursion.
        if (depth == kDeepestFolder) {
          contents.refused.push_back(Refusal(root, path, "a folder nested too deep"));
        } else if (!ListBelow(root, path + platform::kPathSeparator, depth + 1, contents)) {
          contents.refused.push_back(Refusal(root, path, "a folder that cannot be read"));
        }
        break;
      case platform::EntryKind::kLink:
        contents.refused.push_back(
            Refusal(root, path, "a link (symbolic link, junction or other reparse point)"));
        break;
      case platform::EntryKind::kOther:
        contents.refused.push_back(Refusal(root, path, "a FIFO, device or other special file"));
        break;
    }
  }
  return true;
}

}  // namespace

const char kOnlyFilesAndFolders[] =
    "only regular files and folders are taken from a mod folder or the tree, and nothing was "
    "read through the entries named above: take them out, or put the files themselves there";

bool ListContents(const std::string& root, const std::string& relative, FolderContents& contents) {
  contents = FolderContents();
  return ListBelow(root, relative, 0, contents);
}

std::string Shown(const std::string& folder, const std::string& relative) {
  return folder + io::Printable(relative);
}

std::string PathFault(const std::string& path) {
  if (path.empty()) return "an empty path";
  for (const char c : path) {
    // Without the cast, the bytes of non-ASCII UTF-8 letters would be negative where char is
    // signed, and would pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character in the path";
  }
  if (path.find('\\') != std::string::npos) return "a backslash in the path (separate with /)";
  if (path.find(':') != std::string::npos) return "a drive or a colon in the path";
  if (path[0] == '/') return "an absolute path";
  // The bound includes path.size() so that a trailing slash is caught: for "a/" the second round
  // starts at 2, finds an empty part and refuses it. For "a/b" the last part ends at 3, start
  // becomes 4 and the loop ends.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return "a part of the path that is empty, \".\" or \"..\"";
    }
    start = end + 1;
  }
  return "";
}

std::string WhyNotOpened(platform::RegularOpen result) {
  switch (result) {
    case platform::RegularOpen::kMissing:
      return "missing";
    case platform::RegularOpen::kNotRegular:
      return "not a regular file (a link, a folder or a special file)";
    // Also the wording for a file that opened but then failed to be read, for which ReadManifest
    // passes kUnreadable.
    default:
      return "cannot be read";
  }
}

}  // namespace repack
