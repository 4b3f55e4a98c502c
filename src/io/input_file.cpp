// The read buffer of InputFile: the file position lives here, not in the
// system, so a seek or position query is arithmetic on the buffer.
#include "io/input_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace io {

bool InputFileBuffer::Open(const std::string& path) {
  // Closing first drops the former file's buffer, length and position even when the new file
  // cannot be opened.
  Close();
  return platform::OpenToRead(path, file_, length_);
}

void InputFileBuffer::Close() {
  platform::CloseFileHandle(file_);
  // Without a length, Fill and xsgetn do not call ReadAt and seekoff fails.
  length_.reset();
  EmptyAt(0);
}

uint64_t InputFileBuffer::Position() const {
  return bufferStart_ + static_cast<uint64_t>(gptr() - eback());
}

void InputFileBuffer::EmptyAt(uint64_t position) {
  bufferStart_ = position;
  setg(buffer_, buffer_, buffer_);
}

// Reads the buffer full from the current position. False at the end or
// when the file cannot be read.
bool InputFileBuffer::Fill() {
  const uint64_t position = Position();
  // This overwrites buffer_ while the pointers still describe the old contents, so EmptyAt must
  // follow whether or not the read succeeded.
  const int64_t got = length_ ? platform::ReadAt(file_, position, buffer_, kBufferSize) : -1;
  EmptyAt(position);
  if (got <= 0) return false;
  // ReadAt may give fewer bytes than asked; the buffer ends after those it gave, so no stale bytes
  // behind them are served.
  setg(buffer_, buffer_, buffer_ + got);
  return true;
}

InputFileBuffer::int_type InputFileBuffer::underflow() {
  if (gptr() == egptr() && !Fill()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

std::streamsize InputFileBuffer::xsgetn(char* bytes, std::streamsize count) {
  std::streamsize taken = 0;
  while (taken < count) {
    const std::streamsize wanted = count - taken;
    if (gptr() == egptr() && wanted >= static_cast<std::streamsize>(kBufferSize)) {
      // A large read goes straight into the caller's memory.
      const uint64_t position = Position();
      const int64_t got = length_ ? platform::ReadAt(file_, position, bytes + taken,
                                                     static_cast<size_t>(wanted))
                                  : -1;
      // Nothing read and a failure end the loop alike, and the caller gets the count so far. A
      // short read does not: the loop asks again for the rest from the new position.
      if (got <= 0) break;
      EmptyAt(position + static_cast<uint64_t>(got));
      taken += got;
      continue;
    }
    if (gptr() == egptr() && !Fill()) break;
    const std::streamsize part = std::min<std::streamsize>(wanted, egptr() - gptr());
    std::memcpy(bytes + taken, gptr(), static_cast<size_t>(part));
    // gbump takes an int; `part` fits, being at most what the buffer holds.
    gbump(static_cast<int>(part));
    taken += part;
  }
  return taken;
}

InputFileBuffer::pos_type InputFileBuffer::seekoff(off_type offset, std::ios::seekdir from,
                                                   std::ios::openmode) {
  const pos_type failed(off_type(-1));
  if (!IsOpen() || !length_) return failed;
  // A seek from the end uses the length that OpenToRead gave, without asking the system again.
  const uint64_t base = from == std::ios::beg ? 0 : from == std::ios::cur ? Position() : *length_;
  constexpr uint64_t kLargest = std::numeric_limits<off_type>::max();
  if (base > kLargest) return failed;
  const off_type signedBase = static_cast<off_type>(base);
  // Both limits are tested before adding, so the sum cannot overflow. With a length of 500, an
  // offset of -500 from the end gives 0 and -501 fails.
  if (offset < -signedBase || (offset > 0 && offset > off_type(kLargest - base))) return failed;
  const uint64_t target = static_cast<uint64_t>(signedBase + offset);
  const uint64_t bufferEnd = bufferStart_ + static_cast<uint64_t>(egptr() - eback());
  // Within the buffer, its end included, only the read pointer moves. Any other target empties the
  // buffer, and the file is not touched until the next read.
  if (target >= bufferStart_ && target <= bufferEnd) {
    setg(eback(), eback() + (target - bufferStart_), egptr());
  } else {
    EmptyAt(target);
  }
  return pos_type(static_cast<off_type>(target));
}

InputFileBuffer::pos_type InputFileBuffer::seekpos(pos_type position, std::ios::openmode mode) {
  return seekoff(off_type(position), std::ios::beg, mode);
}

void InputFile::Open(const std::string& path) {
  // Clears the error and end marks left by an earlier file, which would make reads of the new one
  // fail. It comes before the opening so that a failure set below remains.
  clear();
  if (!buffer_.Open(path)) setstate(std::ios::failbit);
}

}  // namespace io
