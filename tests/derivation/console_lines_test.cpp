// The console's compact form: whatever lines are added, one by one or as a
// list of records, it gives back the lines a plain list of them holds.
#include "derivation/console_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using derivation::Line;
using derivation::Named;

bool Same(const Line& a, const Line& b) {
  return a.named.kind == b.named.kind && a.named.number == b.named.number &&
         a.named.piece == b.named.piece && a.n == b.n && a.count == b.count;
}

// Adds the same random lines to `console` and to `plain`, as a list of
// records or one by one.
void AddRandomLines(std::mt19937& random, derivation::Console& console, std::vector<Line>& plain) {
  static const derivation::Piece piece;
  const uint32_t size = random() % 5;
  if (random() % 2 == 0) {
    const Named::Kind kind = random() % 2 ? Named::Kind::kIndexEntry : Named::Kind::kRecordFile;
    const bool numbered = random() % 2 == 0;
    // Records that follow one another, as stages 1 and 2 name them, or any.
    const bool following = random() % 2 == 0;
    const uint32_t first = random() % 1000;
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < size; ++i) records.push_back(following ? first + i : random() % 1000);
    for (uint32_t i = 0; i < size; ++i) {
      plain.push_back({{kind, records[i], nullptr}, numbered ? i + 1 : 0, numbered ? size : 0});
    }
    console.AddRecords(kind, records, numbered);
    return;
  }
  for (uint32_t i = 0; i < size; ++i) {
    const Line line{{Named::Kind::kEntryFile, static_cast<uint32_t>(random() % 50), &piece},
                    static_cast<uint32_t>(random() % 9),
                    static_cast<uint32_t>(random() % 9)};
    plain.push_back(line);
    console.push_back(line);
  }
}

TEST(ConsoleTest, GivesBackEveryLineAsAddedWhateverTheRuns) {
  std::mt19937 random(21);
  for (int round = 0; round < 300; ++round) {
    derivation::Console console;
    std::vector<Line> plain;
    const int steps = static_cast<int>(random() % 12);
    for (int step = 0; step < steps; ++step) AddRandomLines(random, console, plain);
    ASSERT_EQ(console.size(), plain.size()) << "round " << round;
    EXPECT_EQ(console.empty(), plain.empty());
    size_t at = 0;
    for (const Line& line : console) {
      ASSERT_LT(at, plain.size());
      EXPECT_TRUE(Same(line, plain[at])) << "round " << round << ", line " << at;
      EXPECT_TRUE(Same(console[at], plain[at])) << "round " << round << ", line " << at;
      ++at;
    }
    EXPECT_EQ(at, plain.size());
    console.clear();
    EXPECT_TRUE(console.empty());
  }
}

}  // namespace
