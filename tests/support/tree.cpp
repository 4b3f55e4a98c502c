// Snapshots of folder trees.
#include "support/tree.h"

#include "support/scratch.h"

namespace testing_support {

// Walks the tree once into a sorted map, so two snapshots compare whatever order the disk lists
// entries in. The '/' added here is what FilesBelow later filters by.
Files Snapshot(const std::filesystem::path& folder) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      // Indexing alone inserts the key, with empty bytes.
      files[path + "/"];
    } else if (entry.is_regular_file()) {
      files[path] = ReadFile(entry.path());
    }
  }
  return files;
}

Files FilesBelow(const std::filesystem::path& folder) {
  Files files = Snapshot(folder);
  for (auto it = files.begin(); it != files.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = IsFolder(it->first) ? files.erase(it) : std::next(it);
  }
  return files;
}

}  // namespace testing_support
