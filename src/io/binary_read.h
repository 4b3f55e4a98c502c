// Big-endian reads from binary streams, bounded buffer allocation and the
// one-line error report shared by every reader.
#pragma once

#include <boost/shared_array.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <string>

#include "io/input_file.h"
#include "platform/platform.h"

namespace io {

// Prints `message` and a line end on standard output, flushes it and
// returns false, so that reporting and failing are one step. While a
// MessageCapture lives on the calling thread, the message is kept there
// instead.
bool PrintError(const char* message);

// Keeps the messages of PrintError on this thread from the console while it
// lives, so that a reader can run silently (on a helper thread, or to learn
// what a file would give) and its message be shown later or not at all.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // The first message reported while it lived; empty when there was none.
  const std::string& message() const { return message_; }

 private:
  friend bool PrintError(const char* message);
  std::string message_;
  MessageCapture* outer_;
};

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

// Opens `path` for binary reading and takes its length, leaving the stream
// at the start. Prints "Could not open file." or "Seek failure." and returns
// false when that fails.
bool OpenMeasured(const std::string& path, InputFile& input, uint64_t& length);

// Copies `size` bytes at `offset` of `source` to `target`. Prints
// "Read failure." or "Write failure." and returns false when that fails.
bool CopyRange(const platform::FileHandle& source, uint64_t offset, uint64_t size,
               const platform::FileHandle& target);

// Allocates `count` elements into `buffer`. Prints "Out of memory." and
// returns false when the allocation fails.
template <typename T>
bool AllocateArray(uint64_t count, boost::shared_array<T>& buffer) {
  if (count > SIZE_MAX / sizeof(T)) return PrintError("Out of memory.");
  try {
    buffer.reset(new T[static_cast<size_t>(count)]);
    return true;
  } catch (const std::bad_alloc&) {
    return PrintError("Out of memory.");
  }
}

// Reads `count` bytes into a new buffer when the stream holds that many;
// otherwise sets the stream's failbit and allocates nothing, exactly as a
// read past the end would leave it. False only when memory ran out.
bool ReadBytes(std::istream& stream, uint64_t count, boost::shared_array<char>& buffer);

// The same for a table of `count` big-endian words, converted to host order.
bool ReadUInt32Table(std::istream& stream, uint32_t count, boost::shared_array<uint32_t>& table);

}  // namespace io
