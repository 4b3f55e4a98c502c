// Bytes put together from runs of numbered sources, zeros and bytes held
// here: the output of a writer, described before any byte of it is read or
// copied, so that unchanged runs of a large container are never held in
// memory and can be copied inside the kernel when they are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"

namespace io {

class Splice {
 public:
  static constexpr int kZeros = -1;
  static constexpr int kHeld = -2;

  struct Run {
    int source = kZeros;  // kZeros, kHeld, or the number of a source
    uint64_t offset = 0;  // in the source, or in `held`
    uint64_t size = 0;
    std::shared_ptr<const std::string> held;
  };

  // Appends `size` bytes of source `source` from `offset` on.
  void AppendSource(int source, uint64_t offset, uint64_t size);
  void AppendZeros(uint64_t size);
  void AppendHeld(std::string bytes);
  // Appends `size` bytes of `other` from `offset` on.
  void AppendRange(const Splice& other, uint64_t offset, uint64_t size);
  void Append(const Splice& other) { AppendRange(other, 0, other.size()); }

  uint64_t size() const { return size_; }
  const std::vector<Run>& runs() const { return runs_; }
  // Where run `i` begins in the splice.
  uint64_t RunStart(size_t i) const { return starts_[i]; }
  // The run that holds byte `offset`, which lies within the splice.
  size_t RunAt(uint64_t offset) const;

  // Whether `size` bytes of `other` from `offset` on are made of the same
  // runs: the same bytes of the same sources, without reading them.
  bool IsRangeOf(const Splice& other, uint64_t offset, uint64_t size) const;

 private:
  void AppendRun(Run run);

  std::vector<Run> runs_;
  std::vector<uint64_t> starts_;
  uint64_t size_ = 0;
};

// The splice as a source, reading source number n from `sources[n]`, which
// outlive it.
ByteSource SpliceSource(const Splice& splice, std::vector<const ByteSource*> sources);

}  // namespace io
