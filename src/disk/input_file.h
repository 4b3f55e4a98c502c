// A binary input file stream, read through the platform layer with reads
// at an offset: it behaves as a std::ifstream opened in binary mode, except
// that a folder does not open, and a pipe or device opens but can neither
// be read nor sought.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "io/byte_source.h"
#include "platform/platform.h"

namespace disk {

// Reads `count` bytes at `offset` of `file`, as many reads as it takes.
// False when they cannot all be read.
bool ReadAll(const platform::FileHandle& file, uint64_t offset, char* bytes, size_t count);

// The regular file open in `file`, of `length` bytes, as a source.
io::ByteSource FileSource(const platform::FileHandle& file, uint64_t length);

class InputFile : public std::istream {
 public:
  InputFile() : std::istream(nullptr) { rdbuf(&buffer_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`, clearing the state; sets failbit when it does not open.
  void Open(const std::string& path);
  bool IsOpen() const { return file_.handle != -1; }
  void Close();
  // The open file, for copies of byte ranges out of it.
  const platform::FileHandle& File() const { return file_; }
  // The length of an open regular file; none for a pipe, a device or a
  // file that is not open.
  const std::optional<uint64_t>& Length() const { return length_; }

 private:
  platform::FileHandle file_;
  std::optional<uint64_t> length_;
  io::SourceBuffer buffer_;
};

}  // namespace disk
