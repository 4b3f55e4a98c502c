// A stage's list order, as a key per path that sorts by bytes.
#include "derivation/list_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "io/big_endian.h"
#include "io/path.h"

namespace derivation {

namespace {

// Makes `path` its key: the path's depth, then its folders' names, each
// ended by a zero byte (below every character, so that a name sorts before
// the longer names it begins), then its file name. Comparing two keys by
// bytes compares the depths, then the folders of one depth as the
// breadth-first walk meets them, then the names within one folder.
void MakeListKey(std::string& path) {
  const size_t nameStart = io::DirectoryLength(path);
  uint32_t depth = 0;
  for (size_t i = 0; i < nameStart; ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      path[i] = '\0';
      ++depth;
    }
  }
  char stored[4];
  io::StoreBigEndian(stored, depth, 4);
  path.insert(0, stored, 4);
}

}  // namespace

std::vector<size_t> ListOrder(std::vector<std::string> paths) {
  for (std::string& path : paths) MakeListKey(path);
  std::vector<size_t> positions(paths.size());
  std::iota(positions.begin(), positions.end(), size_t{0});
  // Equal keys keep their positions' order. A merge sort: the lists of
  // records in index order, whose names grow by a digit past 9999, drive
  // the quicksort of std::sort into its slower heap sort.
  std::stable_sort(positions.begin(), positions.end(),
                   [&paths](size_t a, size_t b) { return paths[a] < paths[b]; });
  return positions;
}

}  // namespace derivation
