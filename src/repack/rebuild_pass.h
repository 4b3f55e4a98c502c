// The second pass of a repack: every changed record rebuilt around its new
// files and checked, on the helpers, ahead of the driver, which prints what
// it found and stages its bytes, record after record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repack/derive_pass.h"
#include "repack/write.h"

namespace repack {

// What a repack counted, for its summary.
struct Totals {
  uint64_t files = 0, bytes = 0, changed = 0, warnings = 0, written = 0;
  std::vector<std::string> leftOut;
};

// Rebuilds and checks every changed record of every pair, staged into
// `folder` (none for a dry run); `newPairs` get the pairs that changed.
// False after an error in `errors`.
bool RebuildPairs(const std::vector<std::unique_ptr<Pair>>& pairs, const std::string& folder,
                  std::vector<NewPair>& newPairs, Totals& totals, std::vector<std::string>& errors);

}  // namespace repack
