// Tests of the pool: each object is lent to one user at a time, made only
// when none is idle, and freed with the pool.
#include "io/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts the objects alive and made, and whether one is lent.
struct Counted {
  static std::atomic<int> alive, made;
  std::atomic<bool> lent{false};
  Counted() { ++alive, ++made; }
  ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0}, Counted::made{0};

// Marks the object of `lease` lent; false when it was lent already.
bool Lend(const io::Pool<Counted>::Lease& lease) { return !lease->lent.exchange(true); }

TEST(PoolTest, ObjectsAreLentToOneUserAtATimeAndMadeOnlyWhenNoneIsIdle) {
  Counted::made = 0;
  {
    io::Pool<Counted> pool;
    {
      const io::Pool<Counted>::Lease a = pool.Take(), b = pool.Take();
      EXPECT_NE(a.get(), b.get());
    }
    const Counted* kept = nullptr;
    {
      const io::Pool<Counted>::Lease again = pool.Take();
      kept = again.get();
    }
    EXPECT_EQ(pool.Take().get(), kept);
    EXPECT_EQ(Counted::made, 2);

    // Threads taking and giving back at once never share one, and the pool
    // makes no more than were lent at once.
    constexpr int kThreads = 4;
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          const io::Pool<Counted>::Lease lease = pool.Take();
          if (!Lend(lease)) shared = true;
          lease->lent = false;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(shared);
    EXPECT_LE(Counted::made, kThreads + 2);
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
