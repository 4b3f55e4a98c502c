// What the direct path counts of a game against its budget.
#include <gtest/gtest.h>

#include <cstdint>

#include "pipeline/direct.h"

namespace {

// An index of more records than any budget, as a file's size can claim,
// passes every budget rather than wrapping round to a small count.
TEST(DirectBudgetTest, HeldBytesOfHugeCountsPassEveryBudget) {
  for (uint64_t count : {UINT64_MAX / 32, UINT64_MAX / 64 + 1, UINT64_MAX}) {
    EXPECT_EQ(pipeline::HeldBytes(count, 0), UINT64_MAX) << count;
    EXPECT_EQ(pipeline::HeldBytes(0, count), UINT64_MAX) << count;
  }
  EXPECT_EQ(pipeline::HeldBytes(2, 3),
            2 * pipeline::kRecordHeldBytes + 3 * pipeline::kPieceHeldBytes);
}

}  // namespace
