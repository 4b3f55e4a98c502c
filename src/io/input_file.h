// A binary input file stream that answers position queries and seeks within
// its read buffer without asking the system, and reads large blocks straight
// into the caller's memory. It behaves as a std::ifstream opened in binary
// mode, except that a folder does not open, and a pipe or device opens but
// can neither be read nor sought.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

#include "platform/platform.h"

namespace io {

class InputFileBuffer : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = 8192;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_.handle != -1; }
  void Close();
  const platform::FileHandle& File() const { return file_; }
  const std::optional<uint64_t>& Length() const { return length_; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override;
  pos_type seekpos(pos_type position, std::ios::openmode) override;

 private:
  uint64_t Position() const;
  void EmptyAt(uint64_t position);
  bool Fill();

  platform::FileHandle file_;
  std::optional<uint64_t> length_;  // none for a pipe or device
  uint64_t bufferStart_ = 0;        // file offset of the first buffered byte
  char buffer_[kBufferSize];
};

class InputFile : public std::istream {
 public:
  InputFile() : std::istream(nullptr) { rdbuf(&buffer_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`, clearing the state; sets failbit when it does not open.
  void Open(const std::string& path);
  bool IsOpen() const { return buffer_.IsOpen(); }
  void Close() { buffer_.Close(); }
  // The open file, for copies of byte ranges out of it.
  const platform::FileHandle& File() const { return buffer_.File(); }
  // The length of an open regular file; none for a pipe, a device or a
  // file that is not open.
  const std::optional<uint64_t>& Length() const { return buffer_.Length(); }

 private:
  InputFileBuffer buffer_;
};

}  // namespace io
