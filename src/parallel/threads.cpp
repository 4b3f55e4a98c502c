/*
 * Starts threads on construction and joins them at scope exit, while the caller works too.
 */
#include "parallel/threads.h"

namespace parallel {

Threads::Threads(size_t count, const std::function<void()>& work) {
  for (size_t i = 0; i < count; ++i) threads_.emplace_back(work);
}

void Threads::Join() {
  for (std::thread& thread : threads_) thread.join();
  // Joining a thread twice throws, so none are kept.
  threads_.clear();
}

void RunOnThreads(size_t count, const std::function<void()>& work) {
  // Count 4 starts 3; 0 still runs `work` once, below.
  Threads others(count > 1 ? count - 1 : 0, work);
  work();
}

}  // namespace parallel
