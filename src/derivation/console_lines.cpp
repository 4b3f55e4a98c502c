// The console's lines, found again by their run.
#include "derivation/console_lines.h"

#include <algorithm>
#include <utility>

namespace derivation {

Line Console::operator[](size_t line) const {
  const Run& run = *std::prev(std::upper_bound(
      runs_.begin(), runs_.end(), line, [](size_t at, const Run& r) { return at < r.first; }));
  const size_t n = line - run.first;
  if (run.isHeld) return held_[run.held + n];
  const uint32_t record =
      run.records.empty() ? run.firstRecord + static_cast<uint32_t>(n) : run.records[n];
  const uint32_t count = run.numbered ? static_cast<uint32_t>(run.count) : 0;
  return {{run.kind, record, nullptr}, run.numbered ? static_cast<uint32_t>(n + 1) : 0, count};
}

void Console::push_back(const Line& line) {
  // Held lines extend the last run if it is a held one, so its lines stay contiguous in held_.
  if (runs_.empty() || !runs_.back().isHeld) {
    Run run;
    run.first = size_;
    run.held = held_.size();
    runs_.push_back(std::move(run));
  }
  held_.push_back(line);
  ++size_;
}

void Console::AddRecords(Named::Kind kind, std::vector<uint32_t> records, bool numbered) {
  // The code below reads records[0], so an empty list must stop here.
  if (records.empty()) return;
  Run run;
  run.first = size_;
  run.isHeld = false;
  run.kind = kind;
  run.numbered = numbered;
  run.count = records.size();
  size_ += records.size();
  bool following = true;
  for (size_t i = 1; i < records.size() && following; ++i) {
    // Records 7, 8, 9 are stored as firstRecord 7 alone, while 7, 9 keep their list.
    following = records[i] == records[0] + i;
  }
  if (following) {
    run.firstRecord = records[0];
  } else {
    run.records = std::move(records);
  }
  runs_.push_back(std::move(run));
}

}  // namespace derivation
