// Streams over bytes in memory, so that tests can feed the readers bytes
// already read and take their output in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace testing_support {

// A read-only, seekable view of bytes that the caller keeps alive.
class MemoryInputBuffer : public std::streambuf {
 public:
  MemoryInputBuffer(const char* bytes, size_t size);

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override;
  pos_type seekpos(pos_type position, std::ios::openmode mode) override;
};

class MemoryInput : public std::istream {
 public:
  MemoryInput(const char* bytes, size_t size);
  explicit MemoryInput(const std::vector<char>& bytes) : MemoryInput(bytes.data(), bytes.size()) {}
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

 private:
  MemoryInputBuffer buffer_;
};

// Collects what is written, up to `limit` bytes; a write that would pass
// the limit stores nothing of itself and fails the stream.
class MemoryOutputBuffer : public std::streambuf {
 public:
  explicit MemoryOutputBuffer(size_t limit) : limit_(limit) {}
  std::vector<char>& bytes() { return bytes_; }

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  std::vector<char> bytes_;
  size_t limit_;
};

class MemoryOutput : public std::ostream {
 public:
  explicit MemoryOutput(size_t limit = SIZE_MAX);
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;

  std::vector<char>& bytes() { return buffer_.bytes(); }

 private:
  MemoryOutputBuffer buffer_;
};

}  // namespace testing_support
