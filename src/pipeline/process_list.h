// The loop of a stage over its list: each file's progress line, then the
// file's operation, with the files prepared ahead by helper threads.
#pragma once

#include <iostream>

#include "pipeline/file_list.h"
#include "pipeline/work_ahead.h"

namespace pipeline {

// Hands every listed file, after its progress line, to `operation` with
// what the helpers prepared for it (null: nothing, run the serial code).
// `prepare(path, result, reserve)` runs on the helpers, as
// WorkAhead<Result> describes. False as soon as one operation fails; the
// helpers then stop.
template <typename Result, typename Prepare, typename Operation>
bool ProcessList(const FileList& list, Prepare prepare, Operation operation) {
  WorkAhead<Result> ahead(
      list.size(),
      [&list, &prepare](size_t index, Result& result, const typename WorkAhead<Result>::Reserve& reserve) {
        return prepare(list[index], result, reserve);
      });
  for (size_t i = 0; i < list.size(); ++i) {
    std::cout << "Processing file " << i + 1 << " of " << list.size() << ": " << list[i] << "."
              << std::endl;
    if (!operation(list[i], ahead.Take(i))) return false;
  }
  return true;
}

}  // namespace pipeline
