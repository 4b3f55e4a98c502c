// The chunks of a large ZRC record decoded on every core that derives:
// the thread that derived the record on its promise posts its chunks in
// runs, which every deriving thread serves before it takes its next
// record, and helps with them until all are done, a few threads on one
// record at a time, so that the others derive on. Each run decodes its
// chunks one at a time, checks each against its promise, and writes each
// chunk's output into the files whose bytes it holds, at their offsets.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "derivation/extraction.h"
#include "platform/platform.h"

namespace pipeline {

// A file that a record's chunks write: open, and its range of the content.
struct ChunkTarget {
  const platform::FileHandle* file = nullptr;
  uint64_t start = 0;
  uint64_t size = 0;
};

class ChunkRuns {
 public:
  // For `threads` deriving threads, each of which calls Retire at its end.
  explicit ChunkRuns(size_t threads) : working_(threads) {}

  // Decodes the chunks of `record` in runs that any serving thread takes,
  // this one too, and returns when every run is done: true when every
  // chunk gave what its promise says. Each chunk's output goes into the
  // `targets` whose range it overlaps; `writeFailed` is set when a write
  // fails. Without targets, the chunks are only decoded and checked.
  bool Decode(const derivation::PromisedRecord& record, const std::vector<ChunkTarget>& targets,
              bool& writeFailed);

  // Serves the runs posted until none is left to take: none posted, or
  // every record posted run by as many threads as it takes at once.
  void Serve();

  // Serves the runs posted, as they come, until every deriving thread has
  // retired: for a thread that has no record left to derive.
  void Retire();

 private:
  struct Posted;

  // Takes the next run of the first record posted that takes one more
  // thread and does it, the lock let go meanwhile. False when there is
  // none.
  bool ServeOne(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;                 // guards what follows
  std::condition_variable changed_;  // a run posted or done, a thread retired
  std::deque<Posted*> posted_;       // records with runs nobody took yet
  size_t working_;                   // deriving threads not retired
};

}  // namespace pipeline
