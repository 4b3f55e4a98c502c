// The input file: a source over reads at an offset of the open file.
#include "disk/input_file.h"

namespace disk {

bool ReadAll(const platform::FileHandle& file, uint64_t offset, char* bytes, size_t count) {
  while (count > 0) {
    const int64_t got = platform::ReadAt(file, offset, bytes, count);
    if (got <= 0) return false;
    offset += static_cast<uint64_t>(got);
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

io::ByteSource FileSource(const platform::FileHandle& file, uint64_t length) {
  return {length,
          [&file](uint64_t offset, char* bytes, size_t count) {
            return ReadAll(file, offset, bytes, count);
          },
          [&file](uint64_t offset, uint64_t count, std::vector<io::Origin>& origins) {
            origins.push_back({&file, offset, count});
          }};
}

void InputFile::Open(const std::string& path) {
  Close();
  clear();
  if (!platform::OpenToRead(path, file_, length_)) {
    setstate(std::ios::failbit);
    return;
  }
  // A pipe or device gives no source: nothing can be read or sought.
  if (length_) buffer_.Reset(FileSource(file_, *length_));
}

void InputFile::Close() {
  platform::CloseFileHandle(file_);
  length_.reset();
  buffer_.Reset(io::ByteSource());
}

}  // namespace disk
