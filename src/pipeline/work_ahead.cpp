// The claims, the byte budget and the helper threads of a work-ahead.
#include "pipeline/work_ahead.h"

#include <atomic>
#include <system_error>

#include "platform/platform.h"

namespace pipeline {

namespace {

// The count a test set, or kNoCount.
constexpr size_t kNoCount = SIZE_MAX;
std::atomic<size_t> helperCountForTests{kNoCount};

}  // namespace

size_t HelperCount() {
  const size_t forced = helperCountForTests.load();
  if (forced != kNoCount) return forced;
  const size_t cores = platform::UsableCores();
  return cores > 1 ? cores - 1 : 0;
}

void SetHelperCountForTests(std::optional<size_t> count) {
  helperCountForTests.store(count ? *count : kNoCount);
}

WorkAheadCore::WorkAheadCore(size_t count, size_t helpers, uint64_t budget,
                             std::function<bool(size_t)> prepare)
    : budget_(budget),
      prepare_(std::move(prepare)),
      states_(count, State::kFree),
      reserved_(count, 0) {
  if (helpers > count) helpers = count;
  try {
    for (size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { RunHelper(); });
  } catch (const std::system_error&) {
    // The system gave fewer threads: the driver does the rest of the work.
  }
}

WorkAheadCore::~WorkAheadCore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  helpersWake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

bool WorkAheadCore::Take(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index > 0) Release(index - 1);
  driverAt_ = index;
  WakeHelpers();
  if (states_[index] == State::kFree) {
    states_[index] = State::kDriver;
    nextFree_ = index + 1;
    return false;
  }
  // Rather than wait for the helper, the driver prepares later files as a
  // helper would, while there is one and room, until one is refused.
  bool ahead = true;
  while (states_[index] == State::kHelper) {
    if (ahead && nextFree_ < states_.size() && held_ < budget_) {
      ahead = PrepareAhead(lock);
    } else {
      driverWakes_.wait(lock);
    }
  }
  return states_[index] == State::kReady;
}

bool WorkAheadCore::PrepareAhead(std::unique_lock<std::mutex>& lock) {
  const size_t ahead = nextFree_++;
  states_[ahead] = State::kAhead;
  lock.unlock();
  const bool usable = prepare_(ahead);
  lock.lock();
  Finish(ahead, usable);
  return usable;
}

bool WorkAheadCore::Reserve(size_t index, uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (bytes > budget_ - reserved_[index]) return false;
  // The driver never waits for room: only it frees any.
  if (states_[index] == State::kAhead && held_ + bytes > budget_) return false;
  ++reserving_;
  helpersWake_.wait(lock,
                    [&] { return stopping_ || index == driverAt_ || held_ + bytes <= budget_; });
  --reserving_;
  if (stopping_) return false;
  held_ += bytes;
  reserved_[index] += bytes;
  return true;
}

void WorkAheadCore::RunHelper() {
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A new file is begun only while the results in flight leave room;
      // once they filled it, only when a quarter is free again, so that the
      // helpers do not wake for every file the driver finishes.
      if (held_ >= budget_) {
        ++claiming_;
        helpersWake_.wait(
            lock, [&] { return stopping_ || nextFree_ == states_.size() || held_ <= LowWater(); });
        --claiming_;
      }
      if (stopping_ || nextFree_ == states_.size()) return;
      index = nextFree_++;
      states_[index] = State::kHelper;
    }
    const bool usable = prepare_(index);
    std::lock_guard<std::mutex> lock(mutex_);
    Finish(index, usable);
  }
}

void WorkAheadCore::Finish(size_t index, bool usable) {
  states_[index] = usable ? State::kReady : State::kRefused;
  if (!usable) {
    Release(index);
    WakeHelpers();
  }
  if (index == driverAt_) driverWakes_.notify_one();
}

void WorkAheadCore::Release(size_t index) {
  held_ -= reserved_[index];
  reserved_[index] = 0;
}

uint64_t WorkAheadCore::LowWater() const { return budget_ - budget_ / 4; }

void WorkAheadCore::WakeHelpers() {
  if (reserving_ > 0 || (claiming_ > 0 && held_ <= LowWater())) helpersWake_.notify_all();
}

}  // namespace pipeline
