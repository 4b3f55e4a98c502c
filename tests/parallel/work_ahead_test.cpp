// Tests of the work-ahead: every index prepared once or left to the driver,
// results in order, the byte budget held, and a clean early stop.
#include "parallel/work_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

using parallel::WorkAhead;

struct Result {
  size_t index = 0;
  std::vector<char> bytes;
};

// Counts the preparations of each index.
class Counts {
 public:
  explicit Counts(size_t count) : counts_(count) {
    for (std::atomic<int>& count : counts_) count = 0;
  }
  void Add(size_t index) { ++counts_[index]; }
  int Of(size_t index) const { return counts_[index].load(); }
  int Total() const {
    int total = 0;
    for (const std::atomic<int>& count : counts_) total += count.load();
    return total;
  }

 private:
  std::vector<std::atomic<int>> counts_;
};

// Takes every index in order; the indices the driver had to run itself.
template <typename Work>
std::vector<size_t> TakeAll(Work& work, size_t count) {
  std::vector<size_t> byDriver;
  for (size_t i = 0; i < count; ++i) {
    Result* result = work.Take(i);
    if (result == nullptr) {
      byDriver.push_back(i);
    } else {
      EXPECT_EQ(result->index, i);
      EXPECT_EQ(result->bytes, std::vector<char>(i % 7, char(i)));
    }
  }
  return byDriver;
}

bool FillResult(size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
  result.index = index;
  if (!reserve(index % 7)) return false;
  result.bytes.assign(index % 7, char(index));
  return true;
}

// Makes the work-aheads made while it lives work on a window of `window`
// items (none: the default one).
class WindowForTests {
 public:
  explicit WindowForTests(std::optional<size_t> window) { parallel::SetWindowForTests(window); }
  ~WindowForTests() { parallel::SetWindowForTests(std::nullopt); }
};

// Helper counts, with the default window and with windows of a few items,
// whose slots are reused many times over.
struct Spread {
  size_t helpers;
  std::optional<size_t> window;
};
const Spread kSpreads[] = {{1, {}}, {2, {}}, {4, {}}, {14, {}}, {4, 1}, {4, 2}, {14, 3}};

TEST(WorkAheadTest, EveryIndexIsPreparedOnceOrLeftToTheDriver) {
  for (const Spread& spread : kSpreads) {
    SCOPED_TRACE(spread.window.value_or(0));
    constexpr size_t kCount = 500;
    Counts counts(kCount);
    std::vector<size_t> byDriver;
    {
      const WindowForTests window(spread.window);
      WorkAhead<Result> work(
          kCount,
          [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
            counts.Add(index);
            return FillResult(index, result, reserve);
          },
          spread.helpers);
      byDriver = TakeAll(work, kCount);
    }
    for (size_t i = 0; i < kCount; ++i) EXPECT_LE(counts.Of(i), 1) << i;
    for (size_t i : byDriver) EXPECT_EQ(counts.Of(i), 0) << i;
    EXPECT_EQ(counts.Total() + byDriver.size(), kCount) << spread.helpers << " helpers";
  }
}

TEST(WorkAheadTest, NoItemPastTheWindowIsPrepared) {
  // After each take the driver waits until the helpers have prepared every
  // item the window lets them, so that they stand at its end.
  for (size_t window : {1, 2, 3, 5}) {
    SCOPED_TRACE(window);
    constexpr size_t kCount = 200;
    Counts counts(kCount);
    std::atomic<size_t> driverAt{0};  // set before each take: the core is at it or before
    std::atomic<size_t> pastTheWindow{0};
    const WindowForTests forTests(window);
    WorkAhead<Result> work(
        kCount,
        [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
          if (index >= driverAt + window) ++pastTheWindow;
          counts.Add(index);
          return FillResult(index, result, reserve);
        },
        3);
    for (size_t i = 0; i < kCount; ++i) {
      driverAt = i;
      work.Take(i);
      for (size_t next = i + 1; next < std::min(kCount, i + window); ++next) {
        while (counts.Of(next) == 0) std::this_thread::yield();
      }
    }
    EXPECT_EQ(pastTheWindow.load(), 0u);
  }
}

TEST(WorkAheadTest, WithoutHelpersTheDriverRunsEveryIndex) {
  Counts counts(20);
  WorkAhead<Result> work(
      20,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        counts.Add(index);
        return FillResult(index, result, reserve);
      },
      0);
  EXPECT_EQ(TakeAll(work, 20).size(), 20u);
  EXPECT_EQ(counts.Total(), 0);
}

TEST(WorkAheadTest, TheDriverRunsAnIndexNoHelperHasClaimed) {
  // Each result fills the budget, so the one helper waits after index 0
  // until the driver passes it; the driver then finds index 1 unclaimed.
  std::atomic<bool> firstDone{false};
  Counts counts(4);
  WorkAhead<Result> work(
      4,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        counts.Add(index);
        result.index = index;
        const bool reserved = reserve(10);
        firstDone = true;
        return reserved;
      },
      1, 10);
  while (!firstDone) std::this_thread::yield();
  EXPECT_NE(work.Take(0), nullptr);
  EXPECT_EQ(work.Take(1), nullptr);
  EXPECT_EQ(counts.Of(1), 0);
}

TEST(WorkAheadTest, WhileItWaitsTheDriverPreparesALaterIndex) {
  // The one helper holds index 0 until index 1 is prepared, which only the
  // waiting driver can do.
  std::atomic<bool> firstStarted{false}, secondDone{false}, secondByDriver{false};
  const std::thread::id driver = std::this_thread::get_id();
  WorkAhead<Result> work(
      2,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve&) {
        result.index = index;
        if (index == 1) {
          secondByDriver = std::this_thread::get_id() == driver;
          secondDone = true;
          return true;
        }
        firstStarted = true;
        for (int i = 0; i < 5000 && !secondDone; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
      },
      1);
  while (!firstStarted) std::this_thread::yield();
  EXPECT_NE(work.Take(0), nullptr);
  EXPECT_TRUE(secondByDriver);
  EXPECT_NE(work.Take(1), nullptr);
}

TEST(WorkAheadTest, FailedAndThrowingPreparationsAreLeftToTheDriver) {
  WorkAhead<Result> work(
      30,
      [](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        if (index % 3 == 1) throw std::runtime_error("helper failure");
        if (index % 3 == 2) return false;
        return FillResult(index, result, reserve);
      },
      3);
  for (size_t i = 0; i < 30; ++i) {
    if (i % 3 != 0) EXPECT_EQ(work.Take(i), nullptr) << i;
    if (i % 3 == 0) (void)work.Take(i);
  }
}

TEST(WorkAheadTest, TheResultsInFlightStayWithinTheBudget) {
  // Results of 10 bytes, a budget of 35, a slow driver: at most three
  // results are held, the one the driver is at among them.
  constexpr size_t kCount = 60;
  std::atomic<int> inFlight{0}, most{0};
  WorkAhead<Result> work(
      kCount,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        if (!reserve(10)) return false;
        const int now = inFlight += 10;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        result.index = index;
        return true;
      },
      8, 35);
  for (size_t i = 0; i < kCount; ++i) {
    if (work.Take(i) == nullptr) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inFlight -= 10;  // the driver is done with it
  }
  EXPECT_LE(most.load(), 30);
}

TEST(WorkAheadTest, AHelperWaitsForRoomUntilTheDriverIsAtItsIndex) {
  std::atomic<bool> firstDone{false}, secondStarted{false}, secondReserved{false};
  WorkAhead<Result> work(
      2,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        result.index = index;
        if (index == 1) {
          secondStarted = true;
          // Index 0 reserves first, whichever helper runs first.
          while (!firstDone) std::this_thread::yield();
        }
        const bool reserved = reserve(index == 0 ? 9 : 2);
        (index == 0 ? firstDone : secondReserved) = true;
        return reserved;
      },
      2, 10);
  while (!firstDone || !secondStarted) std::this_thread::yield();
  EXPECT_NE(work.Take(0), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(secondReserved) << "index 0 leaves no room while the driver handles it";
  EXPECT_NE(work.Take(1), nullptr);
  EXPECT_TRUE(secondReserved);
}

TEST(WorkAheadTest, AResultLargerThanTheBudgetIsLeftToTheDriver) {
  std::atomic<bool> started{false};
  std::atomic<bool> refused{false};
  WorkAhead<Result> work(
      3,
      [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
        result.index = index;
        if (index == 1) started = true;
        const uint64_t half = index == 1 ? 60 : 30;
        const bool reserved = reserve(half) && reserve(half);
        if (index == 1) refused = !reserved;
        return reserved;
      },
      2, 100);
  while (!started) std::this_thread::yield();
  work.Take(0);
  // Index 1 passes the budget by itself: the helper gave it up.
  EXPECT_EQ(work.Take(1), nullptr);
  EXPECT_TRUE(refused);
}

TEST(WorkAheadTest, StoppingEarlyJoinsTheHelpersAndPreparesNothingMore) {
  constexpr size_t kCount = 10000;
  Counts counts(kCount);
  std::atomic<int> waiting{0};
  {
    WorkAhead<Result> work(
        kCount,
        [&](size_t index, Result& result, const WorkAhead<Result>::Reserve& reserve) {
          counts.Add(index);
          ++waiting;
          const bool reserved = reserve(40);  // two results fill the budget
          --waiting;
          result.index = index;
          return reserved;
        },
        4, 100);
    work.Take(0);
    work.Take(1);
    // The helpers now wait in their reservations, or for room to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int prepared = counts.Total();
  EXPECT_EQ(waiting.load(), 0);
  // The two taken, two in flight, one waiting in each helper, and one that
  // the driver tried ahead in each Take.
  EXPECT_LE(prepared, 2 + 2 + 4 + 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counts.Total(), prepared);
}

// ---- Files in parts ----

using parallel::WorkAheadInParts;
using InParts = WorkAheadInParts<Result, Result>;

// File i has i % 5 parts, and the head of every seventh file fails; part k
// of file i holds (i + k) % 7 bytes of value k.
size_t PartsOf(size_t index) { return index % 5; }
bool HeadFails(size_t index) { return index % 7 == 3; }

bool FillHead(size_t index, Result& head, size_t& parts) {
  head.index = index;
  parts = PartsOf(index);
  return !HeadFails(index);
}

bool FillPart(const Result& head, size_t part, Result& result, const InParts::Reserve& reserve) {
  const size_t size = (head.index + part) % 7;
  if (!reserve(size)) return false;
  result.index = head.index;
  result.bytes.assign(size, char(part));
  return true;
}

TEST(WorkAheadInPartsTest, EveryPartIsPreparedOnceOrLeftToTheDriver) {
  const Spread spreads[] = {{0, {}}, {1, {}}, {3, {}}, {14, {}}, {3, 1}, {14, 2}, {3, 3}};
  for (const Spread& spread : spreads) {
    SCOPED_TRACE(spread.window.value_or(0));
    const size_t helpers = spread.helpers;
    constexpr size_t kCount = 300;
    Counts heads(kCount), parts(kCount * 5);
    size_t byDriver = 0, prepared = 0;
    {
      const WindowForTests window(spread.window);
      InParts work(
          kCount,
          [&](size_t index, Result& head, size_t& count, const InParts::Reserve&) {
            heads.Add(index);
            return FillHead(index, head, count);
          },
          [&](const Result& head, size_t part, Result& result, const InParts::Reserve& reserve) {
            parts.Add(head.index * 5 + part);
            return FillPart(head, part, result, reserve);
          },
          helpers, 40);
      for (size_t i = 0; i < kCount; ++i) {
        Result* head = work.TakeHead(i);
        ASSERT_EQ(head == nullptr, HeadFails(i)) << i;
        if (head == nullptr) continue;
        EXPECT_EQ(head->index, i);
        for (size_t k = 0; k < PartsOf(i); ++k) {
          Result* part = work.TakePart(i, k);
          if (part == nullptr) {
            ++byDriver;  // not claimed, or refused for room
            continue;
          }
          ++prepared;
          EXPECT_EQ(part->index, i);
          EXPECT_EQ(part->bytes, std::vector<char>((i + k) % 7, char(k)));
        }
      }
    }
    for (size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(heads.Of(i), 1) << i;  // by a helper, or by the driver when none had begun it
      for (size_t k = 0; k < 5; ++k) EXPECT_LE(parts.Of(i * 5 + k), 1) << i << " " << k;
    }
    size_t expected = 0;
    for (size_t i = 0; i < kCount; ++i) expected += HeadFails(i) ? 0 : PartsOf(i);
    EXPECT_EQ(prepared + byDriver, expected) << helpers << " helpers";
    EXPECT_GE(static_cast<size_t>(parts.Total()), prepared);
    if (helpers == 0) EXPECT_EQ(parts.Total(), 0);
  }
}

TEST(WorkAheadInPartsTest, TheHelpersShareThePartsOfOneFile) {
  constexpr size_t kParts = 200;
  const std::thread::id driver = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::thread::id> helpers;
  WorkAheadInParts<Result, Result> work(
      1,
      [](size_t, Result&, size_t& parts, const InParts::Reserve&) {
        parts = kParts;
        return true;
      },
      [&](const Result&, size_t, Result&, const InParts::Reserve&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(mutex);
        if (std::this_thread::get_id() != driver) helpers.insert(std::this_thread::get_id());
        return true;
      },
      4);
  ASSERT_NE(work.TakeHead(0), nullptr);
  // The driver would take the parts nobody began: it gives the helpers time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (size_t k = 0; k < kParts; ++k) work.TakePart(0, k);
  EXPECT_GE(helpers.size(), 2u);
}

TEST(WorkAheadInPartsTest, TheResultsInFlightStayWithinTheBudget) {
  // Parts of 10 bytes, a budget of 35, a slow driver: at most three parts
  // are held, the one the driver is at among them.
  constexpr size_t kParts = 60;
  std::atomic<int> inFlight{0}, most{0};
  InParts work(
      1,
      [](size_t, Result&, size_t& parts, const InParts::Reserve&) {
        parts = kParts;
        return true;
      },
      [&](const Result&, size_t, Result&, const InParts::Reserve& reserve) {
        if (!reserve(10)) return false;
        const int now = inFlight += 10;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        return true;
      },
      8, 35);
  ASSERT_NE(work.TakeHead(0), nullptr);
  for (size_t k = 0; k < kParts; ++k) {
    if (work.TakePart(0, k) == nullptr) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inFlight -= 10;
  }
  EXPECT_LE(most.load(), 30);
}

TEST(WorkAheadTest, TheHelperCountIsTheUsableCoresLessTheDriver) {
  EXPECT_EQ(parallel::HelperCount(), platform::UsableCores() - 1);
  parallel::SetHelperCountForTests(3);
  EXPECT_EQ(parallel::HelperCount(), 3u);
  parallel::SetHelperCountForTests(std::nullopt);
  EXPECT_EQ(parallel::HelperCount(), platform::UsableCores() - 1);
}

}  // namespace
