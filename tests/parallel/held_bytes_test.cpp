// Tests of the blocks that helpers hold their bytes in.
#include "parallel/held_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "fixtures/fixture_writer.h"

namespace {

using parallel::HeldBytes;

constexpr size_t kBlock = HeldBytes::kBlockSize;

// A budget of `limit` bytes that records what was taken.
struct Budget {
  uint64_t limit;
  uint64_t taken = 0;
  HeldBytes::Reserve reserve() {
    return [this](uint64_t bytes) {
      if (taken + bytes > limit) return false;
      taken += bytes;
      return true;
    };
  }
};

std::string Written(const HeldBytes& held) {
  std::ostringstream output;
  EXPECT_TRUE(held.WriteTo(output));
  return output.str();
}

TEST(HeldBytesTest, AppendsAcrossBlocksAndWritesThemAll) {
  const std::string bytes = fixtures::NoiseBytes(3 * kBlock + 100, 7);
  Budget budget{1 << 30};
  HeldBytes held;
  const HeldBytes::Reserve reserve = budget.reserve();
  // Pieces of odd sizes, so that they cross the block boundaries.
  for (size_t at = 0; at < bytes.size(); at += 7777) {
    ASSERT_TRUE(held.Append(bytes.data() + at, std::min<size_t>(7777, bytes.size() - at), reserve));
  }
  EXPECT_EQ(held.size(), bytes.size());
  EXPECT_EQ(budget.taken, 4 * kBlock);  // whole blocks, taken as they were begun
  EXPECT_EQ(Written(held), bytes);
}

// Appends that end exactly at the end of a block take no block more: each
// case runs within a budget of exactly the blocks it needs.
TEST(HeldBytesTest, AppendsThatFillTheirRoomExactlyTakeNoBlockMore) {
  struct Case {
    std::vector<size_t> appends;
    uint64_t blocks;
  };
  const Case cases[] = {
      {{kBlock}, 1},
      {{kBlock, kBlock}, 2},
      {{kBlock - 1, 1}, 1},
      {{1, kBlock - 1}, 1},
      {{1, kBlock - 1, kBlock}, 2},
      {{2 * kBlock}, 2},
      {{kBlock + 1, kBlock - 1}, 2},
      {{0}, 0},
      {{0, kBlock}, 1},
  };
  for (const Case& c : cases) {
    Budget budget{c.blocks * kBlock};
    HeldBytes held;
    const HeldBytes::Reserve reserve = budget.reserve();
    std::string bytes;
    for (size_t size : c.appends) {
      const std::string piece = fixtures::NoiseBytes(size, static_cast<uint32_t>(bytes.size()));
      EXPECT_TRUE(held.Append(piece.data(), piece.size(), reserve)) << c.blocks;
      bytes += piece;
    }
    EXPECT_EQ(budget.taken, c.blocks * kBlock);
    EXPECT_EQ(held.size(), bytes.size());
    EXPECT_EQ(Written(held), bytes);
  }
}

TEST(HeldBytesTest, ARefusedAppendAppendsNothing) {
  Budget budget{2 * kBlock};
  HeldBytes held;
  const HeldBytes::Reserve reserve = budget.reserve();
  const std::string bytes = fixtures::NoiseBytes(kBlock + 1, 3);
  ASSERT_TRUE(held.Append(bytes.data(), bytes.size(), reserve));
  EXPECT_FALSE(held.Append(bytes.data(), kBlock, reserve));  // a third block is refused
  EXPECT_EQ(held.size(), bytes.size());
  EXPECT_EQ(Written(held), bytes);
}

// A write through the stream buffer that the budget refuses fails the
// stream, as a full disk would, whether it comes as a block or as one byte.
TEST(HeldBytesTest, ARefusedAppendFailsTheStream) {
  const std::string bytes = fixtures::NoiseBytes(2 * kBlock, 9);
  for (bool oneByte : {false, true}) {
    Budget budget{2 * kBlock};
    HeldBytes held;
    const HeldBytes::Reserve reserve = budget.reserve();
    parallel::HeldBytesBuffer buffer(held, reserve);
    std::ostream output(&buffer);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(output);  // the budget is full now
    if (oneByte) {
      output.put('x');
    } else {
      output.write(bytes.data(), 100);
    }
    EXPECT_FALSE(output) << (oneByte ? "one byte" : "a block");
    EXPECT_EQ(held.size(), bytes.size());
    EXPECT_EQ(Written(held), bytes);
  }
}

}  // namespace
