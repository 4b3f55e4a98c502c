// The buffers of MemoryInput and MemoryOutput.
#include "support/memory_stream.h"

namespace testing_support {

MemoryInputBuffer::MemoryInputBuffer(const char* bytes, size_t size) {
  // The get area is only read; the cast serves std::streambuf's interface.
  char* start = const_cast<char*>(bytes);
  setg(start, start, start + size);
}

MemoryInputBuffer::pos_type MemoryInputBuffer::seekoff(off_type offset, std::ios::seekdir from,
                                                       std::ios::openmode) {
  // The get area spans the whole input, so its ends give the size and its read pointer the current
  // position.
  const off_type size = egptr() - eback();
  const off_type base = from == std::ios::beg ? 0 : from == std::ios::cur ? gptr() - eback() : size;
  // The offset is compared with the room on either side before anything is added, so a huge one
  // cannot overflow. Landing on the end is allowed: at 6 of 10 bytes, an offset of 4 passes, while
  // 5 is refused and leaves the position as it was.
  if (offset < -base || offset > size - base) return pos_type(off_type(-1));
  setg(eback(), eback() + base + offset, egptr());
  return pos_type(base + offset);
}

MemoryInputBuffer::pos_type MemoryInputBuffer::seekpos(pos_type position, std::ios::openmode mode) {
  return seekoff(off_type(position), std::ios::beg, mode);
}

MemoryInput::MemoryInput(const char* bytes, size_t size)
    : std::istream(nullptr), buffer_(bytes, size) {
  // The base class is constructed before the buffer member, so it starts with none; attaching it
  // here also clears the error state that a null buffer sets.
  rdbuf(&buffer_);
}

MemoryOutputBuffer::int_type MemoryOutputBuffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char value = traits_type::to_char_type(byte);
  return xsputn(&value, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize MemoryOutputBuffer::xsputn(const char* bytes, std::streamsize count) {
  const size_t size = static_cast<size_t>(count);
  // The stored size never exceeds the limit, so the subtraction cannot wrap, while adding the
  // sizes could under the default limit.
  if (size > limit_ - bytes_.size()) return 0;
  bytes_.insert(bytes_.end(), bytes, bytes + size);
  return count;
}

MemoryOutput::MemoryOutput(size_t limit) : std::ostream(nullptr), buffer_(limit) {
  rdbuf(&buffer_);
}

}  // namespace testing_support
