// Inside the platform layer: the batches of SearchFolderFor, filled and
// handed over the same way by both systems.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

// Collects a search's folders and files and hands the batch to `take`
// whenever it holds `batchBytes` bytes of names or more.
class BatchFiller {
 public:
  BatchFiller(size_t suffixes, size_t batchBytes, const std::function<void(SearchBatch&)>& take);

  void AddFolder(FolderEntry folder);
  void AddFile(size_t suffix, const std::string& name);
  // Hands over what is left, which may be nothing.
  void Finish();

 private:
  void Counted(size_t bytes);

  size_t batchBytes_;
  const std::function<void(SearchBatch&)>& take_;
  SearchBatch batch_;
};

}  // namespace platform
