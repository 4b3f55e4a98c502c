// A stage's list order, as a key per path that sorts by bytes.
#include "derivation/list_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "io/big_endian.h"

namespace derivation {

namespace {

// Appends the key of the path that `append` appends: the path's depth,
// then its folders' names, each ended by a zero byte (below every
// character, so that a name sorts before the longer names it begins), then
// its file name. Comparing two keys by bytes compares the depths, then the
// folders of one depth as the breadth-first walk meets them, then the names
// within one folder.
void AppendKey(size_t position, const std::function<void(size_t, std::string&)>& append,
               std::string& keys) {
  const size_t start = keys.size();
  keys.append(4, '\0');
  append(position, keys);
  uint32_t depth = 0;
  for (size_t i = start + 4; i < keys.size(); ++i) {
    if (keys[i] == '/' || keys[i] == '\\') {
      keys[i] = '\0';
      ++depth;
    }
  }
  io::StoreBigEndian(&keys[start], depth, 4);
}

}  // namespace

std::vector<uint32_t> ListOrder(const std::vector<std::string>& paths) {
  return ListOrder(paths.size(),
                   [&paths](size_t position, std::string& text) { text += paths[position]; });
}

std::vector<uint32_t> ListOrder(size_t count,
                                const std::function<void(size_t, std::string&)>& append) {
  std::string keys;
  if (count != 0) {
    // Room for every key at once, each as long as the longer of the first
    // and the last, so that the block is not made again as it grows, which
    // holds the old one and the new at once.
    AppendKey(count - 1, append, keys);
    const size_t last = keys.size();
    keys.clear();
    AppendKey(0, append, keys);
    keys.reserve(count * std::max(last, keys.size()));
    keys.clear();
  }
  std::vector<size_t> starts(count + 1);
  for (size_t position = 0; position < count; ++position) {
    starts[position] = keys.size();
    AppendKey(position, append, keys);
  }
  starts[count] = keys.size();
  const auto key = [&](size_t position) {
    return std::string_view(keys).substr(starts[position], starts[position + 1] - starts[position]);
  };
  // Positions of 4 bytes, as the list and the room its sort takes beside
  // it are as long as the keys of short paths.
  std::vector<uint32_t> positions(count);
  std::iota(positions.begin(), positions.end(), uint32_t{0});
  // Equal keys keep their positions' order. A merge sort: the lists of
  // records in index order, whose names grow by a digit past 9999, drive
  // the quicksort of std::sort into its slower heap sort.
  std::stable_sort(positions.begin(), positions.end(),
                   [&key](uint32_t a, uint32_t b) { return key(a) < key(b); });
  return positions;
}

}  // namespace derivation
