// Names given back in byte order, however many there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/spilled_strings.h"

namespace pipeline {

// Names held until they are given back in ascending order of their bytes,
// compared unsigned, a name before every longer name it begins. While the
// names and a view of each fit in `cap` bytes they stay in memory; past
// it, each cap-full is sorted and written as a run to one temporary file in
// `folder`, and the runs are merged as they are read back. When that file
// cannot be created or written, or `folder` is empty, every later name
// stays in memory: a name is never lost, only held.
class SortedNames {
 public:
  SortedNames(std::string folder, size_t cap);

  // `name` holds no zero byte.
  void Add(std::string_view name);

  // Gives every name added to `take`, in order, and forgets them. False,
  // after giving some of them, when a run cannot be read back.
  bool Take(const std::function<void(std::string_view)>& take);

 private:
  std::vector<std::string_view> SortedHeld() const;
  void WriteRun();

  size_t cap_;
  std::string held_;  // the names in memory, each ended by a zero byte
  size_t heldCount_ = 0;
  disk::SpillFile runs_;
  std::vector<std::pair<uint64_t, uint64_t>> runBounds_;  // each run's start and end
};

}  // namespace pipeline
