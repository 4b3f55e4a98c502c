/*
 * Puts itself in place of a stream's buffer, swallows bytes until the given number of newlines has
 * passed, and hands the rest to the former buffer. The destructor puts that buffer back, so the
 * stream must outlive the object.
 */
#include "console/skipped_lines.h"

namespace console {

SkippedLines::SkippedLines(std::ostream& stream, size_t lines)
    : stream_(stream), target_(stream.rdbuf()), left_(lines) {
  stream_.rdbuf(this);
}

SkippedLines::~SkippedLines() { stream_.rdbuf(target_); }

SkippedLines::int_type SkippedLines::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char value = traits_type::to_char_type(byte);
  return xsputn(&value, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize SkippedLines::xsputn(const char* bytes, std::streamsize count) {
  std::streamsize at = 0;
  // With left_ at 1, "ab\ncd" stops at 3 and only "cd" is passed on.
  for (; at < count && left_ > 0; ++at) {
    if (bytes[at] == '\n') --left_;
  }
  if (at < count && target_->sputn(bytes + at, count - at) != count - at) return at;
  return count;
}

int SkippedLines::sync() { return target_->pubsync(); }

}  // namespace console
