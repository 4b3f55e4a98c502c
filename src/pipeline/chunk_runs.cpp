// Runs of a record's chunks, shared by the deriving threads.
#include "pipeline/chunk_runs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

#include "parallel/work_ahead.h"
#include "unpack/zrc.h"

namespace pipeline {

namespace {

// A run ends once its chunks' stored bytes or their output reach these,
// so that a large record makes many runs. A run holds its stored bytes
// when they are no more than kHeldAtMost (one chunk of stored size beyond
// that is read as it is decoded) and one chunk's output.
constexpr uint64_t kRunStored = 512 * 1024;
constexpr uint64_t kRunOutput = 4 * 1024 * 1024;
constexpr uint64_t kHeldAtMost = 2 * kRunStored;
// Threads that run one record's chunks at once. Its chunks mostly write
// into one file, and a file takes one write at a time: more threads on it
// only wait in the kernel, while they could derive the records that follow.
constexpr size_t kRunnersAtOnce = 4;

using Runs = std::vector<std::pair<size_t, size_t>>;  // chunk ranges [first, end)

Runs RunsOf(const std::vector<unpack::ZrcChunk>& chunks) {
  Runs runs;
  uint64_t stored = 0, output = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (runs.empty() || stored >= kRunStored || output >= kRunOutput) {
      runs.emplace_back(i, i);
      stored = output = 0;
    }
    runs.back().second = i + 1;
    stored += chunks[i].size;
    output += chunks[i].contentSize;
  }
  return runs;
}

// The bytes of `container`, the `held` ones at `from` read from memory.
io::ByteSource HeldSource(const io::ByteSource& container, uint64_t from,
                          const std::string& held) {
  return {container.size, [&container, from, &held](uint64_t offset, char* bytes, size_t count) {
            if (offset >= from && offset - from + count <= held.size()) {
              std::memcpy(bytes, held.data() + (offset - from), count);
              return true;
            }
            return container.read(offset, bytes, count);
          },
          nullptr};
}

}  // namespace

// A record's runs, posted on the stack of the thread that waits for them.
struct ChunkRuns::Posted {
  Posted(const derivation::PromisedRecord& promised, const std::vector<ChunkTarget>& files)
      : record(promised), targets(files), runs(RunsOf(promised.chunks.chunks)), left(runs.size()) {
    byStart.resize(targets.size());
    std::iota(byStart.begin(), byStart.end(), size_t{0});
    std::sort(byStart.begin(), byStart.end(),
              [this](size_t a, size_t b) { return targets[a].start < targets[b].start; });
    uint64_t furthest = 0;
    for (size_t target : byStart) {
      furthest = std::max(furthest, targets[target].start + targets[target].size);
      reach.push_back(furthest);
    }
  }

  void Run(size_t run);
  bool DecodeRun(size_t run);
  void Write(uint64_t at, const std::string& output);

  const derivation::PromisedRecord& record;
  const std::vector<ChunkTarget>& targets;
  std::vector<size_t> byStart;  // the targets by where they start
  std::vector<uint64_t> reach;  // the furthest end of byStart up to each
  const Runs runs;
  // Guarded by the mutex:
  size_t taken = 0;    // runs taken
  size_t running = 0;  // runs taken and not done
  size_t left;         // runs not done
  std::atomic<bool> broken{false};  // a chunk broke its promise
  std::atomic<bool> writeFailed{false};
};

void ChunkRuns::Posted::Run(size_t run) {
  bool kept = false;  // also when it throws
  parallel::PrepareGuarded([&] {
    kept = DecodeRun(run);
    return true;
  });
  if (!kept) broken = true;
}

bool ChunkRuns::Posted::DecodeRun(size_t run) {
  const std::vector<unpack::ZrcChunk>& chunks = record.chunks.chunks;
  const auto [first, end] = runs[run];
  const uint64_t from = chunks[first].from;
  const uint64_t to = unpack::ZrcChunkEnd(chunks[end - 1].from, chunks[end - 1].size);
  std::string held;
  if (to <= record.bytes.size && to - from <= kHeldAtMost) {
    held.resize(static_cast<size_t>(to - from));
    if (!record.bytes.read(from, &held[0], held.size())) return false;
  }
  const io::ByteSource source = HeldSource(record.bytes, from, held);
  std::string output;
  for (size_t i = first; i < end && !broken; ++i) {
    const auto kept = record.kept.find(i);
    if (kept != record.kept.end()) {
      Write(chunks[i].contentOffset, *kept->second);
      continue;
    }
    if (!derivation::DecodeChunk(source, chunks[i], output)) return false;
    Write(chunks[i].contentOffset, output);
  }
  return true;
}

// Writes the output of the chunk at `at` of the content into every target
// it overlaps.
void ChunkRuns::Posted::Write(uint64_t at, const std::string& output) {
  const uint64_t end = at + output.size();
  // The targets before the first that reaches past `at` all end before it.
  for (size_t i = std::upper_bound(reach.begin(), reach.end(), at) - reach.begin();
       i < byStart.size() && targets[byStart[i]].start < end; ++i) {
    const ChunkTarget& target = targets[byStart[i]];
    const uint64_t low = std::max(at, target.start);
    const uint64_t high = std::min(end, target.start + target.size);
    if (low < high && !platform::WriteAt(*target.file, low - target.start,
                                         output.data() + (low - at), high - low)) {
      writeFailed = true;
    }
  }
}

bool ChunkRuns::Decode(const derivation::PromisedRecord& record,
                       const std::vector<ChunkTarget>& targets, bool& writeFailed) {
  Posted posted(record, targets);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!posted.runs.empty()) posted_.push_back(&posted);
  changed_.notify_all();
  while (posted.left > 0) {
    if (!ServeOne(lock)) changed_.wait(lock);
  }
  writeFailed = posted.writeFailed;
  return !posted.broken;
}

bool ChunkRuns::ServeOne(std::unique_lock<std::mutex>& lock) {
  const auto open = std::find_if(posted_.begin(), posted_.end(), [](const Posted* posted) {
    return posted->running < kRunnersAtOnce;
  });
  if (open == posted_.end()) return false;
  Posted& posted = **open;
  const size_t run = posted.taken++;
  ++posted.running;
  if (posted.taken == posted.runs.size()) posted_.erase(open);
  lock.unlock();
  posted.Run(run);
  lock.lock();
  --posted.running;
  --posted.left;
  changed_.notify_all();
  return true;
}

void ChunkRuns::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (ServeOne(lock)) {
  }
}

void ChunkRuns::Retire() {
  std::unique_lock<std::mutex> lock(mutex_);
  --working_;
  changed_.notify_all();
  while (working_ > 0 || !posted_.empty()) {
    if (!ServeOne(lock)) changed_.wait(lock);
  }
}

}  // namespace pipeline
