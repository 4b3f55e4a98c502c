// Big-endian reads, bounded allocation and the error report.
#include "io/binary_read.h"

#include <iostream>

namespace io {

namespace {

thread_local MessageCapture* activeCapture = nullptr;

}  // namespace

bool PrintError(const char* message) {
  if (activeCapture == nullptr) {
    std::cout << message << std::endl;
  } else if (activeCapture->message_.empty()) {
    activeCapture->message_ = message;
  }
  return false;
}

MessageCapture::MessageCapture() : outer_(activeCapture) { activeCapture = this; }

MessageCapture::~MessageCapture() { activeCapture = outer_; }

namespace {

uint64_t ReadBigEndian(std::istream& stream, int size) {
  unsigned char bytes[8] = {};
  stream.read(reinterpret_cast<char*>(bytes), size);
  if (stream.fail()) return 0;
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

uint32_t ReadUInt32(std::istream& stream) {
  return static_cast<uint32_t>(ReadBigEndian(stream, 4));
}

uint64_t ReadUInt64(std::istream& stream) { return ReadBigEndian(stream, 8); }

bool ReadUInt32Array(std::istream& stream, uint32_t* words, uint32_t count) {
  stream.read(reinterpret_cast<char*>(words), static_cast<std::streamsize>(count) * 4);
  if (stream.fail()) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
  for (uint32_t i = 0; i < count; ++i, bytes += 4) {
    words[i] = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
               (uint32_t{bytes[2]} << 8) | bytes[3];
  }
  return true;
}

uint64_t BytesLeft(std::istream& stream) {
  if (stream.fail()) return 0;
  std::istream::pos_type here = stream.tellg();
  stream.seekg(0, std::ios::end);
  std::istream::pos_type end = stream.tellg();
  stream.seekg(here);
  if (stream.fail() || here < 0 || end < here) return 0;
  return static_cast<uint64_t>(end - here);
}

bool OpenMeasured(const std::string& path, InputFile& input, uint64_t& length) {
  input.Open(path);
  if (!input.IsOpen()) return PrintError("Could not open file.");
  // A pipe or device has no length: it cannot be sought to its end.
  if (!input.Length()) return PrintError("Seek failure.");
  length = *input.Length();
  return true;
}

bool CopyRange(const platform::FileHandle& source, uint64_t offset, uint64_t size,
               const platform::FileHandle& target) {
  switch (platform::CopyRange(source, offset, size, target)) {
    case platform::CopyResult::kReadFailed:
      return PrintError("Read failure.");
    case platform::CopyResult::kWriteFailed:
      return PrintError("Write failure.");
    case platform::CopyResult::kCopied:
      break;
  }
  return true;
}

namespace {

// False, with the stream failed, when fewer than `size` bytes are left.
bool Holds(std::istream& stream, uint64_t size) {
  if (BytesLeft(stream) >= size) return true;
  stream.setstate(std::ios::failbit);
  return false;
}

}  // namespace

bool ReadBytes(std::istream& stream, uint64_t count, boost::shared_array<char>& buffer) {
  if (!Holds(stream, count)) return true;
  if (!AllocateArray(count, buffer)) return false;
  stream.read(buffer.get(), static_cast<std::streamsize>(count));
  return true;
}

bool ReadUInt32Table(std::istream& stream, uint32_t count, boost::shared_array<uint32_t>& table) {
  if (!Holds(stream, uint64_t{count} * 4)) return true;
  if (!AllocateArray(count, table)) return false;
  ReadUInt32Array(stream, table.get(), count);
  return true;
}

}  // namespace io
