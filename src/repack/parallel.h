// Work on records spread over helper threads: each job is a function of
// one record; results are kept by record number for one consumer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace repack {

// Runs `work(i)` for every i below `count` on up to `threads` helper
// threads, in increasing order of i as they free up. A job starts only
// while the sizes (`sizeOf`) of the jobs in flight stay within `budget`,
// or when none is in flight. Once a job returns false, no new job starts.
// `tick` runs on the calling thread about five times a second while the
// jobs run. False when a job returned false.
bool ForEachInParallel(size_t count, unsigned threads, uint64_t budget,
                       const std::function<uint64_t(size_t)>& sizeOf,
                       const std::function<bool(size_t)>& work, const std::function<void()>& tick);

}  // namespace repack
