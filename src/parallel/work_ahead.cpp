// The claims, the byte budget and the helper threads of a work-ahead.
#include "parallel/work_ahead.h"

#include <atomic>
#include <system_error>

#include "platform/platform.h"

namespace parallel {

namespace {

// The count and budget a test set, or kNoCount and 0.
constexpr size_t kNoCount = SIZE_MAX;
std::atomic<size_t> helperCountForTests{kNoCount};
std::atomic<uint64_t> budgetForTests{0};
std::atomic<size_t> windowForTests{0};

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

uint64_t WorkAheadBudget() {
  const uint64_t forced = budgetForTests.load();
  return forced != 0 ? forced : kWorkAheadBudget;
}

void SetBudgetForTests(std::optional<uint64_t> budget) { budgetForTests.store(budget.value_or(0)); }

size_t WorkAheadWindow() {
  const size_t forced = windowForTests.load();
  return forced != 0 ? forced : kWorkAheadWindow;
}

void SetWindowForTests(std::optional<size_t> window) { windowForTests.store(window.value_or(0)); }

size_t WindowFor(size_t items) { return std::max<size_t>(1, std::min(items, WorkAheadWindow())); }

WorkAheadCore::WorkAheadCore(size_t items, size_t window, size_t helpers, uint64_t budget,
                             std::function<bool(Unit, size_t&)> prepare)
    : items_(items), budget_(budget), prepare_(std::move(prepare)), heads_(window) {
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

bool WorkAheadCore::Take(Unit unit, bool prepareFree) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_) {
    Release(driverAt_);
    if (unit.item != driverAt_.item) Forget(driverAt_.item);
  }
  taken_ = true;
  driverAt_ = unit;
  WakeHelpers();
  // Its helper may wait for room, which it now takes as the driver would.
  if (reserving_ > 0 && StateOf(unit) == State::kHelper) helpersWake_.notify_all();
  if (StateOf(unit) == State::kFree) {
    if (!prepareFree || unit.part != 0) {
      Claim(unit, State::kDriver);
      return false;
    }
    Claim(unit, State::kAhead);
    return Prepare(unit, lock);
  }
  // Rather than wait for the helper, the driver prepares later units as a
  // helper would, while there is one and room, until one is refused.
  bool ahead = true;
  while (StateOf(unit) == State::kHelper) {
    const std::optional<Unit> later = NextFree();
    if (ahead && later && held_ < budget_) {
      Claim(*later, State::kAhead);
      ahead = Prepare(*later, lock);
    } else {
      driverWakes_.wait(lock);
    }
  }
  return StateOf(unit) == State::kReady;
}

bool WorkAheadCore::Prepare(Unit unit, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  size_t units = 1;
  const bool usable = prepare_(unit, units);
  lock.lock();
  Finish(unit, usable, units);
  return usable;
}

bool WorkAheadCore::Reserve(Unit unit, uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t& reserved = UnitOf(unit).reserved;
  if (bytes > budget_ - reserved) return false;
  // The driver never waits for room: only it frees any. A helper waits
  // until there is room or the driver is at its unit.
  if (StateOf(unit) == State::kHelper) {
    ++reserving_;
    helpersWake_.wait(lock,
                      [&] { return stopping_ || unit == driverAt_ || held_ + bytes <= budget_; });
    --reserving_;
  }
  if (stopping_ || held_ + bytes > budget_) return false;
  held_ += bytes;
  reserved += bytes;
  return true;
}

void WorkAheadCore::RunHelper() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A new unit is begun only while the results in flight leave room;
    // once they filled it, only when a quarter is free again, so that the
    // helpers do not wake for every unit the driver finishes.
    if (held_ >= budget_) {
      ++claiming_;
      helpersWake_.wait(lock, [&] { return stopping_ || NothingLeft() || held_ <= LowWater(); });
      --claiming_;
    }
    if (stopping_ || NothingLeft()) return;
    const std::optional<Unit> unit = NextFree();
    if (!unit) {
      // Heads in the works will tell of more units.
      ++idle_;
      helpersWake_.wait(lock, [&] { return stopping_ || NothingLeft() || NextFree(); });
      --idle_;
      continue;
    }
    Claim(*unit, State::kHelper);
    Prepare(*unit, lock);
  }
}

std::optional<Unit> WorkAheadCore::NextFree() const {
  if (!open_.empty()) {
    const size_t item = *open_.begin();
    return Unit{item, parts_.at(item).nextFree};
  }
  if (nextItem_ < items_ && nextItem_ < WindowEnd()) return Unit{nextItem_, 0};
  return std::nullopt;
}

size_t WorkAheadCore::WindowEnd() const { return (taken_ ? driverAt_.item : 0) + heads_.size(); }

// Units are claimed in order: `unit` is the lowest free one of its item,
// and a head the lowest free head.
void WorkAheadCore::Claim(Unit unit, State state) {
  StateOf(unit) = state;
  if (unit.part == 0) {
    nextItem_ = unit.item + 1;
    ++headsBusy_;
    return;
  }
  Parts& parts = parts_.at(unit.item);
  parts.nextFree = unit.part + 1;
  if (parts.nextFree == parts.others.size() + 1) open_.erase(unit.item);
}

void WorkAheadCore::Finish(Unit unit, bool usable, size_t units) {
  StateOf(unit) = usable ? State::kReady : State::kRefused;
  if (unit.part == 0) {
    --headsBusy_;
    if (usable && units > 1) {
      parts_[unit.item].others.resize(units - 1);
      open_.insert(unit.item);
    }
    if (idle_ > 0) helpersWake_.notify_all();
  }
  if (!usable) {
    Release(unit);
    WakeHelpers();
  }
  if (unit == driverAt_) driverWakes_.notify_one();
}

void WorkAheadCore::Release(Unit unit) {
  uint64_t& reserved = UnitOf(unit).reserved;
  held_ -= reserved;
  reserved = 0;
}

// The driver is past `item`: its slot is free for the item at the window's
// new end.
void WorkAheadCore::Forget(size_t item) {
  heads_[item] = UnitState();
  parts_.erase(item);
}

bool WorkAheadCore::NothingLeft() const {
  return open_.empty() && nextItem_ == items_ && headsBusy_ == 0;
}

uint64_t WorkAheadCore::LowWater() const { return budget_ - budget_ / 4; }

// Helpers that wait for room wake once a quarter of the budget is free
// again, rather than for every unit the driver finishes; helpers at the
// window's end once a quarter of the window is free again.
void WorkAheadCore::WakeHelpers() {
  const bool room = (reserving_ > 0 || claiming_ > 0) && held_ <= LowWater();
  const bool window = idle_ > 0 && nextItem_ < items_ &&
                      WindowEnd() - nextItem_ >= std::max<size_t>(1, heads_.size() / 4);
  if (room || window) helpersWake_.notify_all();
}

}  // namespace parallel
