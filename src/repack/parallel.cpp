// The helper-thread loop over records, with a byte budget.
#include "repack/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace repack {

// One mutex guards the counters shared by the helpers and the caller. It is released around `work`
// and `tick`, so these run side by side, but it is held during `sizeOf`, which may be called
// several times for one job.
bool ForEachInParallel(size_t count, unsigned threads, uint64_t budget,
                       const std::function<uint64_t(size_t)>& sizeOf,
                       const std::function<bool(size_t)>& work, const std::function<void()>& tick) {
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, running = 0;
  uint64_t inFlight = 0;
  bool failed = false;

  auto helper = [&]() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // With a budget of 100 and 60 in flight, a job of 50 waits. A job of 150 starts once
      // `running` is 0; without that case it would wait forever. `next == count` is tested before
      // `sizeOf(next)`, which therefore never gets an index past the end.
      changed.wait(lock, [&]() {
        return failed || next == count || running == 0 || inFlight + sizeOf(next) <= budget;
      });
      if (failed || next == count) break;
      const size_t job = next++;
      const uint64_t size = sizeOf(job);
      ++running, inFlight += size;
      lock.unlock();
      const bool done = work(job);
      lock.lock();
      --running, inFlight -= size;
      failed = failed || !done;
      changed.notify_all();
    }
    changed.notify_all();
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) helpers.emplace_back(helper);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!changed.wait_for(lock, std::chrono::milliseconds(200), [&]() {
      return (failed || next == count) && running == 0;
    })) {
      lock.unlock();
      tick();
      lock.lock();
    }
  }
  for (std::thread& thread : helpers) thread.join();
  return !failed;
}

}  // namespace repack
