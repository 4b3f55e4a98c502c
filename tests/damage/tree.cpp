// Snapshots of folder trees.
#include "damage/tree.h"

#include "support/scratch.h"

namespace damage {

Files Snapshot(const std::filesystem::path& folder) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      // Naming the key is enough to add it with empty bytes, so even an empty folder shows when
      // two snapshots are compared.
      files[path + "/"];
    } else {
      files[path] = testing_support::ReadFile(entry.path());
    }
  }
  return files;
}

}  // namespace damage
