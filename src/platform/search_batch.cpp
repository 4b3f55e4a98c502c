// The batches of a folder search, in bytes of names.
#include "platform/search_batch.h"

#include <utility>

namespace platform {

// Adds up each name's length plus one and passes the batch on once the limit is reached; `take` is
// held by reference and must outlive the filler.
BatchFiller::BatchFiller(size_t suffixes, size_t batchBytes,
                         const std::function<void(SearchBatch&)>& take)
    : batchBytes_(batchBytes), take_(take) {
  batch_.names.resize(suffixes);
}

void BatchFiller::AddFolder(FolderEntry folder) {
  // Measured before the move below, which may empty the name.
  const size_t bytes = folder.name.size() + 1;
  batch_.folders.push_back(std::move(folder));
  Counted(bytes);
}

void BatchFiller::AddFile(size_t suffix, const std::string& name) {
  batch_.names[suffix].append(name).push_back('\0');
  Counted(name.size() + 1);
}

void BatchFiller::Finish() {
  take_(batch_);
  batch_.folders.clear();
  // Emptied one by one so that AddFile can still index a string per suffix.
  for (std::string& names : batch_.names) names.clear();
  batch_.bytes = 0;
}

void BatchFiller::Counted(size_t bytes) {
  batch_.bytes += bytes;
  if (batch_.bytes >= batchBytes_) Finish();
}

}  // namespace platform
