// Work ahead of the driver: helper threads prepare the results of the files
// of one list, in the order the driver takes them, while the driver handles
// the list file by file. A file may come in parts, which any helper
// prepares, so that one large file is prepared on every core. The driver
// alone changes anything; helpers only read and compute.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace parallel {

// The number of helper threads a work-ahead starts: the cores this process
// may run on, minus the driver's.
size_t HelperCount();

// Makes HelperCount() give `count` (none: the cores again). For tests that
// compare runs with and without helpers in one process.
void SetHelperCountForTests(std::optional<size_t> count);

// The helpers' share of memory: the bytes of the results in flight.
constexpr uint64_t kWorkAheadBudget = 64 * 1024 * 1024;

// The budget a work-ahead gets: kWorkAheadBudget, or what a test set.
uint64_t WorkAheadBudget();

// Makes WorkAheadBudget() give `budget` (none: kWorkAheadBudget), so that
// tests of files larger than the budget can use small files.
void SetBudgetForTests(std::optional<uint64_t> budget);

// The most items the helpers work on, from the driver's item on, so that
// what a work-ahead holds for its items is bounded whatever the list's
// length.
constexpr size_t kWorkAheadWindow = 65536;

// The window a work-ahead gets: kWorkAheadWindow, or what a test set.
size_t WorkAheadWindow();

// Makes WorkAheadWindow() give `window` (none: kWorkAheadWindow), so that
// tests can make the helpers reach its end with a few items.
void SetWindowForTests(std::optional<size_t> window);

// The window of a list of `items`: WorkAheadWindow() items, or the list's
// length when it is shorter; at least one.
size_t WindowFor(size_t items);

// What a work-ahead holds for each item of its window of `size` items:
// item i in slot i % size.
template <typename T>
class WindowSlots {
 public:
  explicit WindowSlots(size_t size) : slots_(size) {}

  T& operator[](size_t item) { return slots_[item % slots_.size()]; }
  size_t size() const { return slots_.size(); }

 private:
  std::vector<T> slots_;
};

// One piece of work: unit `part` of item `item` of the list. Unit 0 is the
// item's head; preparing it tells how many units the item has.
struct Unit {
  size_t item = 0;
  size_t part = 0;

  bool operator==(const Unit& other) const { return item == other.item && part == other.part; }
};

// The machinery without the results' types: claims, the byte budget, the
// helper threads.
class WorkAheadCore {
 public:
  // `prepare(unit, units)` runs on a helper, or on the driver ahead of its
  // own unit; true when its result may be used. For a head, `units` comes
  // in as 1 and may be raised to the number of units of the item. Units
  // are prepared only for the `window` items from the driver's on.
  WorkAheadCore(size_t items, size_t window, size_t helpers, uint64_t budget,
                std::function<bool(Unit unit, size_t& units)> prepare);
  WorkAheadCore(const WorkAheadCore&) = delete;
  WorkAheadCore& operator=(const WorkAheadCore&) = delete;
  // Stops the helpers and waits for them; none claims or reserves anything more.
  ~WorkAheadCore();

  // Called by the driver for every unit in order: each item's head, then
  // the item's other units, if its head was prepared. Releases the budget
  // of the unit taken before, and forgets the item before once it is at
  // the next. True when `unit` was prepared and its result may be used;
  // false when the driver runs it itself (it was not claimed yet, and is
  // now the driver's, or it failed). A head nobody claimed is prepared by
  // the driver now, as a helper would, when `prepareFree` is set, so that
  // the helpers can take the item's other units. While a helper still
  // works on `unit`, the driver prepares later ones.
  bool Take(Unit unit, bool prepareFree = false);

  // Called while `unit` is prepared: takes `bytes` of the budget. A helper
  // waits while the results in flight hold too much; the driver, and the
  // unit it is at, take only the room there is. False when there is none,
  // when the unit would pass the whole budget by itself, or the work-ahead
  // stops: the preparation gives up.
  bool Reserve(Unit unit, uint64_t bytes);

 private:
  // kAhead: prepared by the driver as a helper would, for a later unit
  // while it waits for a helper, or for its own head.
  enum class State : unsigned char { kFree, kHelper, kAhead, kDriver, kReady, kRefused };

  struct UnitState {
    State state = State::kFree;
    uint64_t reserved = 0;  // the bytes of the budget its result holds
  };

  // The units beside an item's head, once the head tells of them. Most
  // items are their head alone, so these are held apart from the heads.
  struct Parts {
    std::vector<UnitState> others;
    size_t nextFree = 1;  // the item's lowest unit nobody has claimed
  };

  void RunHelper();
  std::optional<Unit> NextFree() const;  // the lowest unit a helper may claim
  size_t WindowEnd() const;              // the first item past the window
  void Claim(Unit unit, State state);
  bool Prepare(Unit unit, std::unique_lock<std::mutex>& lock);  // false: refused
  void Finish(Unit unit, bool usable, size_t units);
  void Release(Unit unit);
  void Forget(size_t item);
  void WakeHelpers();
  bool NothingLeft() const;
  uint64_t LowWater() const;
  UnitState& UnitOf(Unit unit) {
    return unit.part == 0 ? heads_[unit.item] : parts_.at(unit.item).others[unit.part - 1];
  }
  State& StateOf(Unit unit) { return UnitOf(unit).state; }

  const size_t items_;
  const uint64_t budget_;
  const std::function<bool(Unit, size_t&)> prepare_;
  std::mutex mutex_;                     // guards what follows, up to the helpers
  std::condition_variable driverWakes_;  // the driver's unit is ready
  // Room in the budget, new units to claim, a new driver unit, stop.
  std::condition_variable helpersWake_;
  // The heads of the window's items, and those of its items whose head
  // told of more units.
  WindowSlots<UnitState> heads_;
  std::map<size_t, Parts> parts_;
  std::set<size_t> open_;  // items whose known units are not all claimed
  size_t nextItem_ = 0;    // the lowest item whose head nobody has claimed
  size_t headsBusy_ = 0;   // heads claimed and not finished: more units may come
  Unit driverAt_;          // the unit the driver takes or handles
  bool taken_ = false;     // whether the driver took a unit yet
  uint64_t held_ = 0;      // bytes reserved by results in flight
  bool stopping_ = false;
  size_t claiming_ = 0;   // helpers waiting for room to begin a unit
  size_t idle_ = 0;       // helpers waiting for units to be known or the window to move
  size_t reserving_ = 0;  // helpers waiting for room for their bytes
  std::vector<std::thread> helpers_;
};

// Runs a preparation; an exception counts as a failure, so that the driver
// meets the same one itself.
template <typename Preparation>
bool PrepareGuarded(Preparation preparation) {
  try {
    return preparation();
  } catch (...) {
    return false;
  }
}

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
            uint64_t budget = WorkAheadBudget())
      : results_(WindowFor(count)),
        prepare_(std::move(prepare)),
        core_(count, results_.size(), std::min(helpers, count), budget,
              [this](Unit unit, size_t&) { return PrepareOne(unit); }) {}

  // The helper's result for `index`, or null when the driver runs the
  // operation itself. Call for 0, 1, ... in order; the result of the index
  // before is freed.
  Result* Take(size_t index) {
    if (index > 0) results_[index - 1] = Result();
    return core_.Take({index, 0}) ? &results_[index] : nullptr;
  }

 private:
  // A result that may not be used is dropped at once.
  bool PrepareOne(Unit unit) {
    const Reserve reserve = [this, unit](uint64_t bytes) { return core_.Reserve(unit, bytes); };
    Result& result = results_[unit.item];
    const bool usable = PrepareGuarded([&] { return prepare_(unit.item, result, reserve); });
    if (!usable) result = Result();
    return usable;
  }

  WindowSlots<Result> results_;
  const Prepare prepare_;
  WorkAheadCore core_;  // last: its helpers stop before the results go
};

// Work ahead for a list of `count` files that come in parts: each file's
// head, prepared first, says how many parts follow and holds what they
// need; the parts are then prepared one by one, by any helper.
// `prepareHead(index, head, parts, reserve)` fills a head and its number of
// parts; `preparePart(head, part, result, reserve)` fills part `part` (from
// 0) of the file of that head. Both return whether the result may be used.
template <typename Head, typename Part>
class WorkAheadInParts {
 public:
  using Reserve = std::function<bool(uint64_t bytes)>;
  using PrepareHead =
      std::function<bool(size_t index, Head& head, size_t& parts, const Reserve& reserve)>;
  using PreparePart =
      std::function<bool(const Head& head, size_t part, Part& result, const Reserve& reserve)>;

  WorkAheadInParts(size_t count, PrepareHead prepareHead, PreparePart preparePart,
                   size_t helpers = HelperCount(), uint64_t budget = WorkAheadBudget())
      : heads_(WindowFor(count)),
        parts_(heads_.size()),
        prepareHead_(std::move(prepareHead)),
        preparePart_(std::move(preparePart)),
        core_(count, heads_.size(), helpers, budget,
              [this](Unit unit, size_t& units) { return PrepareUnit(unit, units); }) {}

  // The head of file `index`, prepared now by the driver if no helper has
  // begun it; null when it failed, and the file has no parts. Call for 0,
  // 1, ... in order, each after every part of the file before; what that
  // file held is freed.
  Head* TakeHead(size_t index) {
    if (index > 0) {
      heads_[index - 1].reset();
      std::vector<Part>().swap(parts_[index - 1]);
    }
    return core_.Take({index, 0}, true) ? heads_[index].get() : nullptr;
  }

  // Part `part` of the file whose head the driver took last, or null when
  // the driver prepares it itself. Call for every part, 0, 1, ... in order;
  // the part before is freed.
  Part* TakePart(size_t index, size_t part) {
    if (part > 0) parts_[index][part - 1] = Part();
    return core_.Take({index, part + 1}) ? &parts_[index][part] : nullptr;
  }

 private:
  // Unit 0 of a file is its head, unit k + 1 its part k. A result that may
  // not be used is dropped at once.
  bool PrepareUnit(Unit unit, size_t& units) {
    const Reserve reserve = [this, unit](uint64_t bytes) { return core_.Reserve(unit, bytes); };
    std::unique_ptr<Head>& head = heads_[unit.item];
    if (unit.part == 0) {
      size_t parts = 0;
      const bool usable = PrepareGuarded([&] {
        head = std::make_unique<Head>();
        if (!prepareHead_(unit.item, *head, parts, reserve)) return false;
        parts_[unit.item].resize(parts);
        return true;
      });
      if (!usable) head.reset();
      units = usable ? parts + 1 : 1;
      return usable;
    }
    Part& part = parts_[unit.item][unit.part - 1];
    const bool usable =
        PrepareGuarded([&] { return preparePart_(*head, unit.part - 1, part, reserve); });
    if (!usable) part = Part();
    return usable;
  }

  // A head is made when it is prepared and freed once its file is done,
  // so that a long list holds room only for the heads in flight.
  WindowSlots<std::unique_ptr<Head>> heads_;
  WindowSlots<std::vector<Part>> parts_;
  const PrepareHead prepareHead_;
  const PreparePart preparePart_;
  WorkAheadCore core_;  // last: its helpers stop before the results go
};

}  // namespace parallel
