// Runs one inflate path on a stream in memory into an output that can be
// made to fail, for the differential test and fuzz target of the paths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>

#include "support/scratch.h"

namespace testing_support {

// An output that takes `capacity` bytes and then fails, like a full disk.
class LimitedOutput : public std::streambuf {
 public:
  explicit LimitedOutput(size_t capacity) : capacity_(capacity) {}
  const std::string& bytes() const { return bytes_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    const size_t taken = std::min(static_cast<size_t>(size), capacity_ - bytes_.size());
    bytes_.append(data, taken);
    return static_cast<std::streamsize>(taken);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  size_t capacity_;
  std::string bytes_;
};

// What one inflate path did with a stream.
struct InflateOutcome {
  bool result;
  std::string bytes;
  std::string printed;
};

using InflatePath = bool (*)(const char*, uint32_t, std::ostream&);

inline InflateOutcome RunInflatePath(InflatePath path, const std::string& stream,
                                     size_t capacity = std::numeric_limits<size_t>::max()) {
  LimitedOutput buffer(capacity);
  std::ostream output(&buffer);
  CaptureStdout capture;
  const bool result = path(stream.data(), static_cast<uint32_t>(stream.size()), output);
  return {result, buffer.bytes(), capture.text()};
}

}  // namespace testing_support
