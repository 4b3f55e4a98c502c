// A stage's list order, as a key per path that sorts by bytes.
#include "derivation/list_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "io/big_endian.h"
#include "io/path.h"

namespace derivation {

namespace {

// The path's depth, then its folders' names, each ended by a zero byte
// (below every character, so that a name sorts before the longer names it
// begins), then its file name. Comparing two keys by bytes compares the
// depths, then the folders of one depth as the breadth-first walk meets
// them, then the names within one folder.
std::string ListKey(const std::string& path) {
  const size_t nameStart = io::DirectoryLength(path);
  std::string key(4, '\0');
  key.reserve(4 + path.size());
  key.append(path);
  uint32_t depth = 0;
  for (size_t i = 4; i < 4 + nameStart; ++i) {
    if (key[i] == '/' || key[i] == '\\') {
      key[i] = '\0';
      ++depth;
    }
  }
  io::StoreBigEndian(&key[0], depth, 4);
  return key;
}

}  // namespace

std::vector<size_t> ListOrder(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const std::string& path : paths) keys.push_back(ListKey(path));
  std::vector<size_t> positions(paths.size());
  std::iota(positions.begin(), positions.end(), size_t{0});
  // Equal keys keep their positions' order. A merge sort: the lists of
  // records in index order, whose names grow by a digit past 9999, drive
  // the quicksort of std::sort into its slower heap sort.
  std::stable_sort(positions.begin(), positions.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  return positions;
}

}  // namespace derivation
