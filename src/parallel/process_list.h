// The loop of a stage over its list of paths: each file's progress line,
// then the file's operation; also with the files prepared ahead by helper
// threads.
#pragma once

#include <iostream>

#include "parallel/work_ahead.h"

namespace parallel {

// Hands the index of every listed file to `operation` after its progress
// line. False as soon as one call fails.
template <typename List, typename Operation>
bool ProcessList(const List& list, Operation operation) {
  for (size_t i = 0; i < list.size(); ++i) {
    std::cout << "Processing file " << i + 1 << " of " << list.size() << ": " << list[i] << "."
              << std::endl;
    if (!operation(i)) return false;
  }
  return true;
}

// The same, handing `operation` each path with what the helpers prepared
// for it (null: nothing, run the serial code). `prepare(path, result,
// reserve)` runs on the helpers, as WorkAhead<Result> describes. The
// helpers stop when the loop ends.
template <typename Result, typename List, typename Prepare, typename Operation>
bool ProcessListAhead(const List& list, Prepare prepare, Operation operation) {
  WorkAhead<Result> ahead(list.size(),
                          [&list, &prepare](size_t index, Result& result,
                                            const typename WorkAhead<Result>::Reserve& reserve) {
                            return prepare(list[index], result, reserve);
                          });
  return ProcessList(list, [&](size_t i) { return operation(list[i], ahead.Take(i)); });
}

}  // namespace parallel
