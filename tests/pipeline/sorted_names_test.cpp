// Tests of names sorted in memory or in runs on disk.
#include "pipeline/sorted_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

namespace {

using Names = std::vector<std::string>;

// Adds `names` to a SortedNames of `cap` with its runs in `folder` and
// gives back what it takes.
Names SortedBack(const std::string& folder, size_t cap, const Names& names, bool& read) {
  pipeline::SortedNames sorted(folder, cap);
  for (const std::string& name : names) sorted.Add(name);
  Names back;
  read = sorted.Take([&](std::string_view name) { back.emplace_back(name); });
  return back;
}

// Long names, cut across the blocks a run is read back in.
Names LongNames() {
  Names names;
  for (size_t i = 0; i < 300; ++i)
    names.push_back(std::string(500 + (i * 7919) % 300, char('a' + i % 26)) + std::to_string(i));
  return names;
}

const struct {
  const char* name;
  Names names;
} kNameCases[] = {
    {"none", {}},
    {"prefixes before the names they begin", {"ab", "a", "abc", "", "b", "a\x01"}},
    {"bytes compared unsigned", {"\xc3\xa9", "z", "~", "\x7f", "\xff", "A", "\x80"}},
    {"many short names", {"9", "10", "1", "100", "2", "20", "3", "33", "4", "44", "5", "55"}},
    {"long names", LongNames()},
};

// In memory, in runs on disk, and in memory again when the runs' file
// cannot be made: the same names in byte order.
TEST(SortedNamesTest, GivesTheNamesInByteOrderWhereverTheyAreHeld) {
  testing_support::ScratchFolder scratch;
  const std::string missing = scratch.folder() + "missing" + platform::kPathSeparator;
  for (const auto& c : kNameCases) {
    SCOPED_TRACE(c.name);
    Names expected = c.names;
    std::sort(expected.begin(), expected.end());
    for (const std::string& folder : {scratch.folder(), missing}) {
      for (const size_t cap : {size_t{1}, size_t{40}, size_t{1000}, size_t{1} << 20}) {
        SCOPED_TRACE(folder + " " + std::to_string(cap));
        bool read = false;
        EXPECT_EQ(SortedBack(folder, cap, c.names, read), expected);
        EXPECT_TRUE(read);
      }
    }
  }
}

}  // namespace
