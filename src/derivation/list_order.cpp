// A stage's list order, as a key per path that sorts by bytes.
#include "derivation/list_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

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
  const size_t nameStart = io::GetDirectoryPart(path).size();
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
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) keyed.emplace_back(ListKey(paths[i]), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<size_t> positions;
  positions.reserve(keyed.size());
  for (const auto& entry : keyed) positions.push_back(entry.second);
  return positions;
}

}  // namespace derivation
