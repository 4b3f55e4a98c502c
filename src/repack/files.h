// The files repack reads and writes: small whole files, and files replaced
// in one step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"
#include "platform/platform.h"

namespace repack {

// A regular file open for reads at an offset, as a source of its length.
struct OpenFile {
  platform::FileHandle handle;
  io::ByteSource source;

  bool Open(const std::string& path);
  // Opens a file from outside (of a mod folder or the tree): never through
  // a link at `path`, never a FIFO or a device.
  platform::RegularOpen OpenFromOutside(const std::string& path);
};

// Bytes appended to a temporary file (see platform::CreateTemporaryFile),
// made in `folder` at the first append, and read back at any offset: for
// bytes too many to hold.
class TemporaryBytes {
 public:
  explicit TemporaryBytes(std::string folder);
  TemporaryBytes(const TemporaryBytes&) = delete;
  TemporaryBytes& operator=(const TemporaryBytes&) = delete;

  // Appends `bytes`, which then begin at `offset`. False when the file
  // cannot be made or cannot take them.
  bool Append(std::string_view bytes, uint64_t& offset);
  // The bytes appended so far.
  const io::ByteSource& source() const { return source_; }
  const platform::FileHandle& handle() const { return file_; }

 private:
  const std::string folder_;
  platform::FileHandle file_;
  io::ByteSource source_;
};

// Reads the whole regular file at `path` (under 4 GiB). False when it is
// missing, not a regular file or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes `bytes` to the temporary file TemporaryPath(path) and through to
// the disk. False when that fails; the temporary file is then removed.
bool WriteTemporary(const std::string& path, std::string_view bytes);
std::string TemporaryPath(const std::string& path);

// WriteTemporary, then the temporary file renamed over `path`.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Appends `bytes` to the open file. False when it cannot take them.
bool Append(const platform::FileHandle& file, std::string_view bytes);

bool FileExists(const std::string& path);

// True when `folder` (ending with the separator) can be searched.
bool FolderExists(const std::string& folder);

// A free name for a file or folder that is set aside, out of date:
// `path`.outdated, else `path`.outdated-2, -3 and so on.
std::string AsidePath(const std::string& path);

// True when the folders `a` and `b` (ending with the separator) are one
// folder: a probe file made in `a` is seen in `b`.
bool IsSameFolder(const std::string& a, const std::string& b);

}  // namespace repack
