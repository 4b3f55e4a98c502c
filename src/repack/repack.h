// The repack: derive where every record went, compare with the tree,
// rebuild what changed, check it, and write it.
#pragma once

#include "repack/options.h"

namespace repack {

// Exit codes.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// Runs the repack that `options` ask for; prints its lines on standard
// output and its errors on the error stream. Returns the exit code.
int Run(const Options& options);

}  // namespace repack
