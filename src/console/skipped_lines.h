// Standard output without its first lines: for a run that goes on after
// another has already printed them.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>

namespace console {

class SkippedLines : public std::streambuf {
 public:
  // Drops the first `lines` lines written to `stream` from now on, until
  // this goes.
  SkippedLines(std::ostream& stream, size_t lines);
  SkippedLines(const SkippedLines&) = delete;
  SkippedLines& operator=(const SkippedLines&) = delete;
  ~SkippedLines() override;

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  std::ostream& stream_;
  std::streambuf* const target_;
  size_t left_;
};

}  // namespace console
