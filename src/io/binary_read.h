// Big-endian reads from binary streams and bounded buffer allocation, shared
// by every reader. They report nothing: a failed read shows in the stream's
// state, a failed allocation in the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <new>

namespace io {

// The message of a buffer that cannot be allocated.
constexpr const char kOutOfMemory[] = "Out of memory.";

// Reads a big-endian 32-bit word; 0 when the read fails (the stream shows it).
uint32_t ReadUInt32(std::istream& stream);

// Reads a big-endian 64-bit word; 0 when the read fails.
uint64_t ReadUInt64(std::istream& stream);

// Reads `count` big-endian words into `words` and converts them to host
// order. Returns false, words unconverted, when the stream has failed.
bool ReadUInt32Array(std::istream& stream, uint32_t* words, uint32_t count);

// Number of bytes from the current position to the end of the stream; 0 for
// a failed stream. The position and state are left as they were.
uint64_t BytesLeft(std::istream& stream);

// Allocates `count` elements into `buffer`. False when memory runs out.
template <typename T>
bool AllocateArray(uint64_t count, std::shared_ptr<T[]>& buffer) {
  if (count > SIZE_MAX / sizeof(T)) return false;
  try {
    buffer.reset(new T[static_cast<size_t>(count)]);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads `count` bytes into a new buffer when the stream holds that many;
// otherwise sets the stream's failbit and allocates nothing, exactly as a
// read past the end would leave it. False only when memory ran out.
bool ReadBytes(std::istream& stream, uint64_t count, std::shared_ptr<char[]>& buffer);

// The same for a table of `count` big-endian words, converted to host order.
bool ReadUInt32Table(std::istream& stream, uint32_t count, std::shared_ptr<uint32_t[]>& table);

}  // namespace io
