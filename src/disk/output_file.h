// A binary output file stream that creates its file through the platform
// layer, so that every file the program writes is opened the same way.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "platform/platform.h"

namespace disk {

class OutputFileBuffer : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = 65536;

  OutputFileBuffer() = default;
  OutputFileBuffer(const OutputFileBuffer&) = delete;
  OutputFileBuffer& operator=(const OutputFileBuffer&) = delete;
  // A file left open, as after a failure, keeps every byte written to it.
  ~OutputFileBuffer() override { Close(); }

  bool Open(const std::string& path);
  bool IsOpen() const { return file_.handle != -1; }
  // Writes what is buffered and closes the file. False when bytes were lost.
  bool Close();

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  bool Flush();

  platform::FileHandle file_;
  char buffer_[kBufferSize];
};

class OutputFile : public std::ostream {
 public:
  OutputFile() : std::ostream(nullptr) { rdbuf(&buffer_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path` or truncates it, clearing the state; sets failbit when
  // it cannot be created.
  void Open(const std::string& path);
  bool IsOpen() const { return buffer_.IsOpen(); }
  // False, with the stream failed, when written bytes were lost.
  bool Close();

 private:
  OutputFileBuffer buffer_;
};

}  // namespace disk
