// Threads that run one piece of work each, for work that shares its own
// queue: started together, waited for together.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace parallel {

class Threads {
 public:
  // Starts `count` threads, each running `work` once.
  Threads(size_t count, const std::function<void()>& work);
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  // Waits for every thread to end.
  ~Threads() { Join(); }

  // Waits for every thread to end; does nothing the second time.
  void Join();

 private:
  std::vector<std::thread> threads_;
};

// Runs `work` on `count` threads at once, the calling thread one of them,
// and returns when every one has ended.
void RunOnThreads(size_t count, const std::function<void()>& work);

}  // namespace parallel
