// Memory and range sources, and the read buffer over a source.
#include "io/byte_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace io {

namespace {

constexpr size_t kCompareBlock = 1024 * 1024;
// Only its address matters, as a holder distinct from that of any other object; the value is not
// read.
const char kZeroHolder = 0;

}  // namespace

const void* ZeroHolder() { return &kZeroHolder; }

ByteSource MemorySource(std::string_view bytes) {
  return {bytes.size(),
          [bytes](uint64_t offset, char* into, size_t count) {
            std::memcpy(into, bytes.data() + offset, count);
            return true;
          },
          [bytes](uint64_t offset, uint64_t count, std::vector<Origin>& origins) {
            // The holder is the address of the first byte, so two sources made over the same
            // memory share an origin. Views that begin at different addresses do not, even where
            // they overlap, and SameBytes then reads them.
            origins.push_back({bytes.data(), offset, count});
          }};
}

ByteSource RangeOf(const ByteSource& source, uint64_t offset, uint64_t size) {
  if (offset == 0 && size == source.size) return source;  // no wrapper to pass through
  ByteSource range;
  range.size = size;
  // Holds a copy of the source's function, so the range does not need the `source` object
  // afterwards. Ranges nest by adding offsets: position 5 of a range at 100 within a range at 50
  // reads at 155.
  range.read = [read = source.read, offset](uint64_t at, char* bytes, size_t count) {
    return read(offset + at, bytes, count);
  };
  // A source without origins gives a range without them, so that OriginsOf finds null and reports
  // an unknown origin.
  if (source.origins) {
    range.origins = [origins = source.origins, offset](uint64_t at, uint64_t count,
                                                       std::vector<Origin>& found) {
      origins(offset + at, count, found);
    };
  }
  return range;
}

ByteSource ThroughOf(const ByteSource& source, uint64_t size) {
  ByteSource through;
  through.size = size;
  // Null functions stay null here: SourceBuffer and OriginsOf test for null, and a wrapper would
  // hide it from them.
  if (source.read) {
    through.read = [&source](uint64_t offset, char* bytes, size_t count) {
      return source.read(offset, bytes, count);
    };
  }
  if (source.origins) {
    through.origins = [&source](uint64_t offset, uint64_t count, std::vector<Origin>& origins) {
      source.origins(offset, count, origins);
    };
  }
  return through;
}

std::vector<Origin> OriginsOf(const ByteSource& source, uint64_t offset, uint64_t count) {
  std::vector<Origin> origins;
  if (count == 0) return origins;
  if (source.origins) {
    source.origins(offset, count, origins);
  } else {
    // One run with a null holder covers the whole count; SameOrigin matches it with nothing, so
    // such bytes are compared by reading.
    origins.push_back({nullptr, 0, count});
  }
  return origins;
}

namespace {

// Compares `count` bytes read from the two sources.
bool ReadSame(const ByteSource& first, uint64_t a, const ByteSource& second, uint64_t b,
              uint64_t count, std::vector<char>& x, std::vector<char>& y) {
  for (uint64_t done = 0; done < count;) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(count - done, kCompareBlock));
    // The buffers belong to SameBytes and only grow, so later runs reuse them. They may be larger
    // than `taken`, which is why just `taken` bytes are read and compared.
    x.resize(std::max(x.size(), taken));
    y.resize(x.size());
    if (!first.read(a + done, x.data(), taken) || !second.read(b + done, y.data(), taken) ||
        std::memcmp(x.data(), y.data(), taken) != 0) {
      return false;
    }
    done += taken;
  }
  return true;
}

// Two null holders are not the same origin, since nothing is known of either. For the zero holder
// the offsets do not matter; for others the runs must stand at the same offset once the parts
// already passed are added.
bool SameOrigin(const Origin& x, const Origin& y, uint64_t intoX, uint64_t intoY) {
  if (x.holder == nullptr || x.holder != y.holder) return false;
  return x.holder == ZeroHolder() || x.offset + intoX == y.offset + intoY;
}

}  // namespace

bool SameBytes(const ByteSource& first, uint64_t a, const ByteSource& second, uint64_t b,
               uint64_t count) {
  const std::vector<Origin> xs = OriginsOf(first, a, count), ys = OriginsOf(second, b, count);
  std::vector<char> x, y;
  size_t i = 0, j = 0;
  uint64_t intoX = 0, intoY = 0;  // how far into xs[i] and ys[j]
  for (uint64_t done = 0; done < count;) {
    // Goes on to the nearer end of the two current runs. Runs of 10 and 30 bytes against runs of
    // 25 and 15 are taken in steps of 10, 15 and 15. Both lists must cover `count` bytes in full,
    // or the indexes would run past their ends.
    const uint64_t taken = std::min(xs[i].size - intoX, ys[j].size - intoY);
    if (!SameOrigin(xs[i], ys[j], intoX, intoY) &&
        !ReadSame(first, a + done, second, b + done, taken, x, y)) {
      return false;
    }
    done += taken;
    intoX += taken, intoY += taken;
    if (intoX == xs[i].size) ++i, intoX = 0;
    if (intoY == ys[j].size) ++j, intoY = 0;
  }
  return true;
}

bool ReadAll(const ByteSource& source, std::string& bytes) {
  bytes.resize(static_cast<size_t>(source.size));
  // An empty source succeeds without a call, so its `read` may be null.
  return bytes.empty() || source.read(0, &bytes[0], bytes.size());
}

void SourceBuffer::Reset(ByteSource source) {
  source_ = std::move(source);
  // Drops what is buffered from the former source, which would otherwise be served as bytes of the
  // new one.
  EmptyAt(0);
}

uint64_t SourceBuffer::Position() const {
  return bufferStart_ + static_cast<uint64_t>(gptr() - eback());
}

void SourceBuffer::EmptyAt(uint64_t position) {
  bufferStart_ = position;
  // With the three pointers equal, Position gives bufferStart_ and the next read has to refill;
  // nothing is read until then.
  setg(buffer_, buffer_, buffer_);
}

// Reads the buffer full from the current position. False at the end or
// when the source cannot be read.
bool SourceBuffer::Fill() {
  // Taken before EmptyAt, which resets the pointers it is computed from. Emptying before the read
  // means that a failed one leaves the position unchanged and no partly overwritten buffer on
  // offer.
  const uint64_t position = Position();
  EmptyAt(position);
  if (!source_.read || position >= source_.size) return false;
  // Keeps the request within the source, as `read` requires: at position 8192 of 10000 bytes it
  // asks for 1808.
  const size_t got = static_cast<size_t>(std::min<uint64_t>(kBufferSize, source_.size - position));
  if (!source_.read(position, buffer_, got)) return false;
  setg(buffer_, buffer_, buffer_ + got);
  return true;
}

SourceBuffer::int_type SourceBuffer::underflow() {
  if (gptr() == egptr() && !Fill()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

std::streamsize SourceBuffer::xsgetn(char* bytes, std::streamsize count) {
  std::streamsize taken = 0;
  while (taken < count) {
    const uint64_t wanted = static_cast<uint64_t>(count - taken);
    // Only once the buffer is used up, since its bytes come first. With 100 bytes buffered, a read
    // of 10000 copies those and then takes 9900 directly; a remainder below kBufferSize goes
    // through Fill.
    if (gptr() == egptr() && wanted >= kBufferSize) {
      // A large read goes straight into the caller's memory.
      const uint64_t position = Position();
      if (!source_.read || position >= source_.size) break;
      const size_t got = static_cast<size_t>(std::min(wanted, source_.size - position));
      if (!source_.read(position, bytes + taken, got)) break;
      // These bytes never passed through the buffer, so the position is moved by restarting the
      // empty buffer behind them.
      EmptyAt(position + got);
      taken += static_cast<std::streamsize>(got);
      continue;
    }
    if (gptr() == egptr() && !Fill()) break;
    const std::streamsize part =
        std::min<std::streamsize>(static_cast<std::streamsize>(wanted), egptr() - gptr());
    std::memcpy(bytes + taken, gptr(), static_cast<size_t>(part));
    gbump(static_cast<int>(part));
    taken += part;
  }
  return taken;
}

SourceBuffer::pos_type SourceBuffer::seekoff(off_type offset, std::ios::seekdir from,
                                             std::ios::openmode) {
  const pos_type failed(off_type(-1));
  if (!source_.read) return failed;
  const uint64_t base = from == std::ios::beg   ? 0
                        : from == std::ios::cur ? Position()
                                                : source_.size;
  constexpr uint64_t kLargest = std::numeric_limits<off_type>::max();
  if (base > kLargest) return failed;
  const off_type signedBase = static_cast<off_type>(base);
  // Checked before the addition, so that the sum can neither fall below 0 nor overflow: from base
  // 100, -100 is accepted and -101 refused. A target past the end is accepted, and the next read
  // there finds no bytes.
  if (offset < -signedBase || (offset > 0 && offset > off_type(kLargest - base))) return failed;
  const uint64_t target = static_cast<uint64_t>(signedBase + offset);
  const uint64_t bufferEnd = bufferStart_ + static_cast<uint64_t>(egptr() - eback());
  // The end of the buffer counts as inside: the pointers then meet and the next read refills from
  // there. A position query is a seek by 0 from the current position, so it lands here and keeps
  // the buffer.
  if (target >= bufferStart_ && target <= bufferEnd) {
    setg(eback(), eback() + (target - bufferStart_), egptr());
  } else {
    EmptyAt(target);
  }
  return pos_type(static_cast<off_type>(target));
}

SourceBuffer::pos_type SourceBuffer::seekpos(pos_type position, std::ios::openmode mode) {
  return seekoff(off_type(position), std::ios::beg, mode);
}

}  // namespace io
