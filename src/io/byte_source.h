// Bytes that can be read at any offset, whatever holds them: a file, memory,
// the decoded content of a container, a splice of other sources; and the
// buffered, seekable input stream over them that the readers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <streambuf>
#include <string_view>
#include <vector>

namespace io {

// Where a run of a source's bytes comes from first-hand: the holder of the
// bytes (a file, a buffer, a decoded container; null when not known) and
// their offset there. Two runs of the same origin and offset hold the same
// bytes without being read.
struct Origin {
  const void* holder = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct ByteSource {
  uint64_t size = 0;
  // Reads `count` bytes at `offset`, all of which lie within `size`. False
  // when they cannot be had. Null: nothing stands behind the source (a pipe),
  // and every read and seek of a stream over it fails.
  std::function<bool(uint64_t offset, char* bytes, size_t count)> read;
  // Appends the origins of the `count` bytes at `offset` to `origins`, in
  // order, covering them all. Null: the source is its own unknown origin.
  std::function<void(uint64_t offset, uint64_t count, std::vector<Origin>& origins)> origins;
};

// The holder of the zero bytes that splices add: every run of it is the same.
const void* ZeroHolder();

// The origins of `count` bytes at `offset` of `source`.
std::vector<Origin> OriginsOf(const ByteSource& source, uint64_t offset, uint64_t count);

// Whether `count` bytes at `a` of `first` equal those at `b` of `second`:
// runs of the same origin are passed over, the rest is read and compared a
// block at a time. False when a read fails.
bool SameBytes(const ByteSource& first, uint64_t a, const ByteSource& second, uint64_t b,
               uint64_t count);

// The bytes, which the caller keeps alive.
ByteSource MemorySource(std::string_view bytes);

// `size` bytes of `source` from `offset` on, which must lie within it.
ByteSource RangeOf(const ByteSource& source, uint64_t offset, uint64_t size);

// The first `size` bytes of `source`, which outlives the result, read and
// found through it: copying the result copies none of its functions.
ByteSource ThroughOf(const ByteSource& source, uint64_t size);

// Reads the whole source into `bytes`. False when a read fails.
bool ReadAll(const ByteSource& source, std::string& bytes);

// A read buffer over a source. Position queries and seeks within the
// buffer are arithmetic; large reads go straight into the caller's memory.
class SourceBuffer : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = 8192;

  void Reset(ByteSource source);
  const ByteSource& source() const { return source_; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override;
  pos_type seekpos(pos_type position, std::ios::openmode) override;

 private:
  uint64_t Position() const;
  void EmptyAt(uint64_t position);
  bool Fill();

  ByteSource source_;
  uint64_t bufferStart_ = 0;  // source offset of the first buffered byte
  char buffer_[kBufferSize];
};

// A binary input stream over a source.
class SourceInput : public std::istream {
 public:
  // Over no source until Reset gives one.
  SourceInput() : SourceInput(ByteSource()) {}
  explicit SourceInput(ByteSource source) : std::istream(nullptr) {
    buffer_.Reset(std::move(source));
    rdbuf(&buffer_);
  }
  SourceInput(const SourceInput&) = delete;
  SourceInput& operator=(const SourceInput&) = delete;

  // Reads `source` from its start on, its state cleared: one stream serves
  // many short reads without being set up again for each.
  void Reset(ByteSource source) {
    buffer_.Reset(std::move(source));
    clear();
  }

 private:
  SourceBuffer buffer_;
};

}  // namespace io
