// The order of a stage's list: each case gives paths in the order the
// staged run lists them, and the rule must give it back from the reverse.
#include "derivation/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unpack/linkdata.h"

namespace {

struct OrderCase {
  const char* what;
  std::vector<std::string> listed;  // as the stage lists them
};

std::ostream& operator<<(std::ostream& out, const OrderCase& order) { return out << order.what; }

class ListOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ListOrderTest, GivesTheStagesOrder) {
  std::vector<std::string> paths = GetParam().listed;
  std::reverse(paths.begin(), paths.end());
  std::vector<std::string> ordered;
  for (uint32_t position : derivation::ListOrder(paths)) ordered.push_back(paths[position]);
  EXPECT_EQ(ordered, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ListOrderTest,
    ::testing::Values(
        OrderCase{"names by bytes, not by number",
                  {"LINKDATA/0999.bin", "LINKDATA/10000.bin", "LINKDATA/1001.bin"}},
        OrderCase{"names by bytes, not ignoring case", {"LINKDATA/Z.bin", "LINKDATA/a.bin"}},
        OrderCase{"a folder's files before those of its subfolders",
                  {"LINKDATA/z.bin", "LINKDATA/a/0.bin"}},
        OrderCase{"a level after the whole level above it",
                  {"LINKDATA/a/0001.bin", "LINKDATA/b/0003.bin", "LINKDATA/a/c/0002.bin"}},
        OrderCase{"the folders of one level in the order of their parents",
                  {"LINKDATA/anim/0009/000.bin", "LINKDATA/gem/0001/000.bin",
                   "LINKDATA/wbd/0000/000.bin"}},
        OrderCase{"a folder before the longer names it begins",
                  {"LINKDATA/wbd/1000/000.bin", "LINKDATA/wbd/10000/000.bin"}},
        OrderCase{"the same with backslashes, which sort after digits",
                  {"LINKDATA\\wbd\\1000\\000.bin", "LINKDATA\\wbd\\10000\\000.bin"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// The files of one pair's records are named from their numbers: the
// numbers visited in name order are their files' list order, for every
// count about the edges of a digit.
TEST(NameOrder, IsTheListOrderOfTheRecordsFiles) {
  for (uint32_t count : {0u, 1u, 999u, 1000u, 1001u, 9999u, 10000u, 10001u, 10009u, 10010u, 10011u,
                         10100u, 11000u, 99999u, 100000u, 100001u, 123457u}) {
    std::vector<std::string> paths;
    for (uint32_t number = 0; number < count; ++number) {
      paths.push_back("LINKDATA/" + unpack::IdxEntryName(number, {}));
    }
    std::vector<uint32_t> visited;
    derivation::ForEachInNameOrder(count, [&](uint32_t number) { visited.push_back(number); });
    EXPECT_EQ(visited, derivation::ListOrder(paths)) << count << " records";
  }
}

}  // namespace
