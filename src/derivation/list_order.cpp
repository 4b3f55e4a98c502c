// A stage's list order, as a key per path that sorts by bytes.
#include "derivation/list_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "io/big_endian.h"

namespace derivation {

namespace {

// Appends the key of `path`: the path's depth, then its folders' names,
// each ended by a zero byte (below every character, so that a name sorts
// before the longer names it begins), then its file name. Comparing two
// keys by bytes compares the depths, then the folders of one depth as the
// breadth-first walk meets them, then the names within one folder.
void AppendKey(const std::string& path, std::string& keys) {
  const size_t start = keys.size();
  keys.append(4, '\0');
  keys += path;
  uint32_t depth = 0;
  for (size_t i = start + 4; i < keys.size(); ++i) {
    if (keys[i] == '/' || keys[i] == '\\') {
      keys[i] = '\0';
      ++depth;
    }
  }
  io::StoreBigEndian(&keys[start], depth, 4);
}

// Calls `visit` for `number` and then for every number below `count`
// whose name begins with its name, each followed by those its own begins.
void VisitFrom(uint64_t number, uint64_t count, const std::function<void(uint32_t)>& visit) {
  visit(static_cast<uint32_t>(number));
  // Names of more than four digits begin with no zero.
  if (number < 1000) return;
  for (uint64_t longer = number * 10; longer < number * 10 + 10 && longer < count; ++longer) {
    VisitFrom(longer, count, visit);
  }
}

}  // namespace

std::vector<uint32_t> ListOrder(const std::vector<std::string>& paths) {
  const size_t count = paths.size();
  std::string keys;
  size_t room = 0;
  for (const std::string& path : paths) room += path.size() + 4;
  keys.reserve(room);
  std::vector<size_t> starts(count + 1);
  for (size_t position = 0; position < count; ++position) {
    starts[position] = keys.size();
    AppendKey(paths[position], keys);
  }
  starts[count] = keys.size();
  const auto key = [&](size_t position) {
    return std::string_view(keys).substr(starts[position], starts[position + 1] - starts[position]);
  };
  // Positions of 4 bytes, as the list and the room its sort takes beside
  // it are as long as the keys of short paths.
  std::vector<uint32_t> positions(count);
  std::iota(positions.begin(), positions.end(), uint32_t{0});
  // Equal keys keep their positions' order.
  std::stable_sort(positions.begin(), positions.end(),
                   [&key](uint32_t a, uint32_t b) { return key(a) < key(b); });
  return positions;
}

void ForEachInNameOrder(uint32_t count, const std::function<void(uint32_t)>& visit) {
  for (uint64_t number = 0; number < count && number < 10000; ++number) {
    VisitFrom(number, count, visit);
  }
}

}  // namespace derivation
