// The write buffer of OutputFile.
#include "disk/output_file.h"

namespace disk {

bool OutputFileBuffer::Open(const std::string& path) {
  // A file still open from an earlier call is flushed and closed first, so its pending bytes never
  // reach the new file.
  Close();
  setp(buffer_, buffer_ + kBufferSize);
  return platform::CreateToCopyTo(path, file_);
}

bool OutputFileBuffer::Flush() {
  const size_t pending = static_cast<size_t>(pptr() - pbase());
  // The put area is emptied before the write while the bytes stay in the array, so a failed write
  // drops them instead of repeating them later.
  setp(buffer_, buffer_ + kBufferSize);
  return pending == 0 || (IsOpen() && platform::WriteAll(file_, buffer_, pending));
}

bool OutputFileBuffer::Close() {
  const bool flushed = Flush();
  // Kept apart from the flush so that the handle is closed even when flushing failed.
  const bool closed = platform::CloseFileHandle(file_);
  // With no put area, the next character goes to overflow, which refuses it while no file is open.
  setp(nullptr, nullptr);
  return flushed && closed;
}

OutputFileBuffer::int_type OutputFileBuffer::overflow(int_type byte) {
  if (!IsOpen() || !Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  *pptr() = traits_type::to_char_type(byte);
  pbump(1);
  return byte;
}

std::streamsize OutputFileBuffer::xsputn(const char* bytes, std::streamsize count) {
  if (!IsOpen()) return 0;
  const size_t size = static_cast<size_t>(count);
  // With 65000 bytes pending, a block of 536 is copied, while one of 537 flushes them first,
  // keeping the order, and is then written directly.
  if (size < kBufferSize && size <= static_cast<size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
  }
  // A block larger than the room left, or as large as the buffer, goes
  // straight to the file.
  if (!Flush() || !platform::WriteAll(file_, bytes, size)) return 0;
  return count;
}

int OutputFileBuffer::sync() { return Flush() ? 0 : -1; }

void OutputFile::Open(const std::string& path) {
  clear();
  if (!buffer_.Open(path)) setstate(std::ios::failbit);
}

bool OutputFile::Close() {
  if (buffer_.Close()) return true;
  setstate(std::ios::badbit);
  return false;
}

}  // namespace disk
