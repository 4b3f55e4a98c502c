// Runs of a splice and reads through them.
#include "io/splice.h"

#include <algorithm>
#include <cstring>

namespace io {

namespace {

// Calls `piece(run, skip, taken)` for the part of each run of `splice` that
// the `count` bytes at `offset` cover, in order: `taken` bytes from `skip`
// into the run. Stops, false, at the first piece that returns false.
template <typename Piece>
bool ForEachPiece(const Splice& splice, uint64_t offset, uint64_t count, const Piece& piece) {
  // Must come before RunAt, whose index would wrap below zero on a splice without runs. Otherwise
  // the range has to lie within the splice, as the loop doesn't check `i` against the number of
  // runs.
  if (count == 0) return true;
  for (size_t i = splice.RunAt(offset); count > 0; ++i) {
    const Splice::Run& run = splice.runs()[i];
    const uint64_t skip = offset - splice.RunStart(i);
    // With runs of 10 and 20 bytes, 5 bytes at offset 8 give 2 bytes from 8 into the first run,
    // then 3 from the start of the second.
    const uint64_t taken = std::min<uint64_t>(count, run.size - skip);
    if (!piece(run, skip, taken)) return false;
    offset += taken;
    count -= taken;
  }
  return true;
}

}  // namespace

void Splice::AppendRun(Run run) {
  // Without empty runs the starts strictly increase, so each offset belongs to exactly one run and
  // ForEachPiece advances at every step.
  if (run.size == 0) return;
  if (!runs_.empty()) {
    // A run that continues the last one joins it.
    Run& last = runs_.back();
    // Bytes 100 to 149 of a source followed by 150 to 169 become one run of 70. Zeros have no
    // position, so neighbouring runs of them join whatever their offsets. Held runs join only when
    // they share the same string object. IsRangeOf relies on this joining.
    const bool continues = last.source == run.source && last.held == run.held &&
                           (run.source == kZeros || last.offset + last.size == run.offset);
    if (continues) {
      last.size += run.size;
      size_ += run.size;
      return;
    }
  }
  // The size before it grows is where the new run begins; `starts_` and `runs_` stay the same
  // length.
  starts_.push_back(size_);
  size_ += run.size;
  runs_.push_back(std::move(run));
}

void Splice::AppendSource(int source, uint64_t offset, uint64_t size) {
  AppendRun({source, offset, size, nullptr});
}

void Splice::AppendZeros(uint64_t size) { AppendRun({kZeros, 0, size, nullptr}); }

void Splice::AppendHeld(std::string bytes) {
  const uint64_t size = bytes.size();
  AppendRun({kHeld, 0, size, std::make_shared<const std::string>(std::move(bytes))});
}

size_t Splice::RunAt(uint64_t offset) const {
  // Finds the first run starting past `offset` and steps back one: with starts 0 and 10, offset 9
  // gives run 0 and offset 10 gives run 1.
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                             starts_.begin()) -
         1;
}

void Splice::AppendRange(const Splice& other, uint64_t offset, uint64_t size) {
  ForEachPiece(other, offset, size, [this](const Run& run, uint64_t skip, uint64_t taken) {
    // The copy shares the held string through its pointer, so no held bytes are duplicated.
    Run piece = run;
    if (piece.source != kZeros) piece.offset += skip;
    piece.size = taken;
    AppendRun(std::move(piece));
    return true;
  });
}

bool Splice::IsRangeOf(const Splice& other, uint64_t offset, uint64_t size) const {
  // Subtracting only after `offset` is known to fit keeps the difference from wrapping, and avoids
  // a sum that could overflow.
  if (size != size_ || offset > other.size_ || size > other.size_ - offset) return false;
  Splice range;
  // Rebuilding the range through AppendRun trims and joins its runs as it did for this splice, so
  // the two lists can be compared one by one. Equal bytes held in separate strings still count as
  // different.
  range.AppendRange(other, offset, size);
  if (range.runs_.size() != runs_.size()) return false;
  for (size_t i = 0; i < runs_.size(); ++i) {
    const Run& a = runs_[i];
    const Run& b = range.runs_[i];
    if (a.source != b.source || a.size != b.size || a.held != b.held ||
        (a.source != kZeros && a.offset != b.offset)) {
      return false;
    }
  }
  return true;
}

ByteSource SpliceSource(const Splice& splice, std::vector<const ByteSource*> sources) {
  // Holds the splice by reference and the source pointers by copy, so the splice too has to
  // outlive the returned source.
  auto read = [&splice, sources](uint64_t offset, char* bytes, size_t count) {
    return ForEachPiece(splice, offset, count,
                        [&](const Splice::Run& run, uint64_t skip, uint64_t taken) {
                          const size_t size = static_cast<size_t>(taken);
                          if (run.source == Splice::kZeros) {
                            std::memset(bytes, 0, size);
                          } else if (run.source == Splice::kHeld) {
                            std::memcpy(bytes, run.held->data() + run.offset + skip, size);
                          } else if (!sources[static_cast<size_t>(run.source)]->read(
                                         run.offset + skip, bytes, size)) {
                            return false;
                          }
                          // The next piece lands right behind this one; after a failed read the
                          // earlier pieces remain written.
                          bytes += size;
                          return true;
                        });
  };
  auto origins = [&splice, sources](uint64_t offset, uint64_t count, std::vector<Origin>& found) {
    ForEachPiece(splice, offset, count, [&](const Splice::Run& run, uint64_t skip, uint64_t taken) {
      if (run.source == Splice::kZeros) {
        found.push_back({ZeroHolder(), 0, taken});
      } else if (run.source == Splice::kHeld) {
        // The address of the held string identifies the bytes, so runs sharing that string report
        // the same holder.
        found.push_back({run.held.get(), run.offset + skip, taken});
      } else {
        // Asks the source for its own origins, so a splice built over another is traced through to
        // what lies beneath.
        const std::vector<Origin> more =
            OriginsOf(*sources[static_cast<size_t>(run.source)], run.offset + skip, taken);
        found.insert(found.end(), more.begin(), more.end());
      }
      return true;
    });
  };
  return {splice.size(), read, origins};
}

}  // namespace io
