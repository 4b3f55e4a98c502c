// Work ahead of the driver: helper threads prepare the results of the files
// of one list, in order of index, while the driver handles the list file by
// file. The driver alone changes anything; helpers only read and compute.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pipeline {

// The number of helper threads a work-ahead starts: the cores this process
// may run on, minus the driver's.
size_t HelperCount();

// Makes HelperCount() give `count` (none: the cores again). For tests that
// compare runs with and without helpers in one process.
void SetHelperCountForTests(std::optional<size_t> count);

// The helpers' share of memory: the bytes of the results in flight.
constexpr uint64_t kWorkAheadBudget = 64 * 1024 * 1024;

// The machinery without the results' type: claims, the byte budget, the
// helper threads.
class WorkAheadCore {
 public:
  // `prepare(index)` runs on a helper; true when its result may be used.
  WorkAheadCore(size_t count, size_t helpers, uint64_t budget,
                std::function<bool(size_t index)> prepare);
  WorkAheadCore(const WorkAheadCore&) = delete;
  WorkAheadCore& operator=(const WorkAheadCore&) = delete;
  // Stops the helpers and waits for them; none claims or reserves anything more.
  ~WorkAheadCore();

  // Called by the driver for index 0, 1, ... in order. Releases the budget
  // of the index before; true when a helper prepared `index` and its result
  // may be used, false when the driver runs the operation itself (the index
  // was not claimed yet, and is now the driver's, or the helper failed).
  // While a helper still works on `index`, the driver prepares later ones.
  bool Take(size_t index);

  // Called by a helper while it prepares `index`: takes `bytes` of the
  // budget, waiting while the results in flight hold too much (never for
  // the driver's own index). False when the result would pass the whole
  // budget by itself, or the work-ahead stops: the helper gives up.
  bool Reserve(size_t index, uint64_t bytes);

 private:
  // kAhead: the driver prepares the index as a helper would, while it
  // waits for the helper of an earlier one.
  enum class State : unsigned char { kFree, kHelper, kAhead, kDriver, kReady, kRefused };

  void RunHelper();
  bool PrepareAhead(std::unique_lock<std::mutex>& lock);  // false: refused
  void Finish(size_t index, bool usable);                 // with the lock held
  void Release(size_t index);                             // with the lock held
  void WakeHelpers();                                     // with the lock held
  uint64_t LowWater() const;

  const uint64_t budget_;
  const std::function<bool(size_t)> prepare_;
  std::mutex mutex_;
  std::condition_variable driverWakes_;  // the driver's index is ready
  std::condition_variable helpersWake_;  // room in the budget, a new driver index, stop
  std::vector<State> states_;
  std::vector<uint64_t> reserved_;
  size_t nextFree_ = 0;  // the lowest index nobody has claimed
  size_t driverAt_ = 0;  // the index the driver takes or handles
  uint64_t held_ = 0;    // bytes reserved by results in flight
  bool stopping_ = false;
  size_t claiming_ = 0;   // helpers waiting for room to begin a file
  size_t reserving_ = 0;  // helpers waiting for room for their bytes
  std::vector<std::thread> helpers_;
};

// Work ahead for a list of `count` files with results of type `Result`.
// `prepare(index, result, reserve)` fills the result of one file on a
// helper and returns whether it may be used; `reserve(bytes)` takes budget
// for bytes it is about to hold, and false from it means give up.
template <typename Result>
class WorkAhead {
 public:
  using Reserve = std::function<bool(uint64_t bytes)>;
  using Prepare = std::function<bool(size_t index, Result& result, const Reserve& reserve)>;

  WorkAhead(size_t count, Prepare prepare, size_t helpers = HelperCount(),
            uint64_t budget = kWorkAheadBudget)
      : results_(count),
        prepare_(std::move(prepare)),
        core_(count, helpers, budget, [this](size_t index) { return PrepareOne(index); }) {}

  // The helper's result for `index`, or null when the driver runs the
  // operation itself. Call for 0, 1, ... in order; the result of the index
  // before is freed.
  Result* Take(size_t index) {
    if (index > 0) results_[index - 1] = Result();
    return core_.Take(index) ? &results_[index] : nullptr;
  }

 private:
  // A result that may not be used is dropped at once; an exception counts
  // as a failure, so the driver meets the same one itself.
  bool PrepareOne(size_t index) {
    const Reserve reserve = [this, index](uint64_t bytes) { return core_.Reserve(index, bytes); };
    bool usable = false;
    try {
      usable = prepare_(index, results_[index], reserve);
    } catch (...) {
    }
    if (!usable) results_[index] = Result();
    return usable;
  }

  std::vector<Result> results_;
  const Prepare prepare_;
  WorkAheadCore core_;  // last: its helpers stop before the results go
};

}  // namespace pipeline
