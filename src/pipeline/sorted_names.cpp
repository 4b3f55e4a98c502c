// Sorting in memory while it fits, else in runs on disk merged as read.
#include "pipeline/sorted_names.h"

#include <algorithm>

namespace pipeline {

namespace {

// Reads one run back a block at a time, a name at a time.
class RunReader {
 public:
  RunReader(const disk::SpillFile& file, uint64_t start, uint64_t end)
      : file_(file), next_(start), end_(end) {}

  // The next name in `name`, valid until the next call. False at the end
  // of the run or when it cannot be read (then `failed`).
  bool Next(std::string_view& name) {
    size_t stop = block_.find('\0', at_);
    while (stop == std::string::npos) {
      if (!Refill()) return false;
      stop = block_.find('\0', at_);
    }
    name = std::string_view(block_).substr(at_, stop - at_);
    at_ = stop + 1;
    return true;
  }

  bool failed = false;

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;

  // Keeps the unread part and reads one block more after it.
  bool Refill() {
    block_.erase(0, at_);
    at_ = 0;
    if (next_ == end_) return false;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, end_ - next_));
    const size_t kept = block_.size();
    block_.resize(kept + wanted);
    if (!file_.Read(next_, &block_[kept], wanted)) {
      failed = true;
      return false;
    }
    next_ += wanted;
    return true;
  }

  const disk::SpillFile& file_;
  uint64_t next_;
  uint64_t end_;
  std::string block_;
  size_t at_ = 0;
};

}  // namespace

SortedNames::SortedNames(std::string folder, size_t cap) : cap_(cap), runs_(std::move(folder)) {}

void SortedNames::Add(std::string_view name) {
  held_.append(name).push_back('\0');
  ++heldCount_;
  // A held name costs its bytes, its ending zero and, while sorted, a view.
  if (!runs_.failed() && held_.size() + heldCount_ * sizeof(std::string_view) >= cap_) WriteRun();
}

std::vector<std::string_view> SortedNames::SortedHeld() const {
  std::vector<std::string_view> names;
  names.reserve(heldCount_);
  const std::string_view all = held_;
  for (size_t start = 0, end = 0; start < all.size(); start = end + 1) {
    end = all.find('\0', start);
    names.push_back(all.substr(start, end - start));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void SortedNames::WriteRun() {
  std::string run;
  run.reserve(held_.size());
  for (const std::string_view name : SortedHeld()) run.append(name).push_back('\0');
  // A run the file cannot take stays in memory, and so does every later name.
  uint64_t start = 0;
  if (!runs_.Append(run, start)) return;
  runBounds_.emplace_back(start, start + run.size());
  held_.clear();
  heldCount_ = 0;
}

bool SortedNames::Take(const std::function<void(std::string_view)>& take) {
  const std::vector<std::string_view> held = SortedHeld();
  std::vector<RunReader> readers;
  std::vector<std::string_view> heads;  // each run's least name not given yet
  for (const auto& [start, end] : runBounds_) readers.emplace_back(runs_, start, end);
  std::vector<size_t> live;
  for (size_t r = 0; r < readers.size(); ++r) {
    heads.emplace_back();
    if (readers[r].Next(heads[r])) live.push_back(r);
  }
  size_t nextHeld = 0;
  for (;;) {
    // The least of the runs' heads and the next held name; a run's head
    // stays valid until its reader moves on.
    const auto least = std::min_element(live.begin(), live.end(),
                                        [&](size_t a, size_t b) { return heads[a] < heads[b]; });
    const bool fromRuns = least != live.end();
    if (nextHeld < held.size() && (!fromRuns || held[nextHeld] < heads[*least])) {
      take(held[nextHeld++]);
      continue;
    }
    if (!fromRuns) break;
    take(heads[*least]);
    if (!readers[*least].Next(heads[*least])) live.erase(least);
  }
  bool read = true;
  for (const RunReader& reader : readers) read &= !reader.failed;
  held_.clear();
  heldCount_ = 0;
  runBounds_.clear();
  return read;
}

}  // namespace pipeline
