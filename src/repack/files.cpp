// File helpers of repack, on the platform layer.
#include "repack/files.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "disk/input_file.h"

namespace repack {

// A file that opens without a length fails here too, since the source needs its length to be
// built. Callers may use `source` only after a true result.
bool OpenFile::Open(const std::string& path) {
  std::optional<uint64_t> length;
  if (!platform::OpenToRead(path, handle, length) || !length) return false;
  source = disk::FileSource(handle, *length);
  return true;
}

platform::RegularOpen OpenFile::OpenFromOutside(const std::string& path) {
  uint64_t length = 0;
  const platform::RegularOpen result = platform::OpenRegularToRead(path, handle, length);
  if (result == platform::RegularOpen::kOpened) source = disk::FileSource(handle, length);
  return result;
}

// The source is built over a file not yet made, with length 0; Append makes the file and lengthens
// the source. file_ has to stay declared before source_, whose construction uses it.
TemporaryBytes::TemporaryBytes(std::string folder)
    : folder_(std::move(folder)), source_(disk::FileSource(file_, 0)) {}

// A handle of -1 means that no append has made the file yet.
bool TemporaryBytes::Append(std::string_view bytes, uint64_t& offset) {
  if (file_.handle == -1 && !platform::CreateTemporaryFile(folder_, file_)) return false;
  // The old size is where the new bytes begin: appends of 10 and then 5 bytes give the offsets 0
  // and 10. The size grows only after a full write, so the source does not cover bytes of a failed
  // one.
  offset = source_.size;
  if (!repack::Append(file_, bytes)) return false;
  source_.size += bytes.size();
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // The size is checked before ReadAll, so a file of 4 GiB or more fails before any of it is
  // loaded.
  OpenFile file;
  return file.Open(path) && file.source.size < (uint64_t{1} << 32) &&
         io::ReadAll(file.source, bytes);
}

bool Append(const platform::FileHandle& file, std::string_view bytes) {
  return platform::WriteAll(file, bytes.data(), bytes.size());
}

std::string TemporaryPath(const std::string& path) { return path + ".tmp"; }

bool WriteTemporary(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryPath(path);
  platform::FileHandle file;
  bool written = platform::CreateToCopyTo(temporary, file) && Append(file, bytes) &&
                 platform::FlushToDisk(file);
  // The close stands first in the expression so that it runs even after a failed write, and its
  // own failure counts as one. It also has to come before the removal below.
  written = platform::CloseFileHandle(file) && written;
  if (!written) platform::RemoveFile(temporary);
  return written;
}

// Until the rename, the file at `path` keeps its old bytes, so a failure to write leaves it as it
// was. A failed rename takes the temporary file away again.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
  if (!WriteTemporary(path, bytes)) return false;
  if (platform::RenameReplacing(TemporaryPath(path), path)) return true;
  platform::RemoveFile(TemporaryPath(path));
  return false;
}

// The length is ignored, so unlike OpenFile::Open this accepts what opens without one. A file that
// cannot be opened counts as missing.
bool FileExists(const std::string& path) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  return platform::OpenToRead(path, file, length);
}

bool FolderExists(const std::string& folder) {
  std::vector<platform::FolderEntry> entries;
  return platform::SearchFolder(folder, "", entries);
}

std::string AsidePath(const std::string& path) {
  // FolderExists expects the separator at the end, hence the two spellings of the name.
  const auto taken = [](const std::string& name) {
    return FileExists(name) || FolderExists(name + platform::kPathSeparator);
  };
  std::string aside = path + ".outdated";
  // The count starts at 2 because the plain name is the first: with `x.outdated` and
  // `x.outdated-2` taken, the result is `x.outdated-3`.
  for (int n = 2; taken(aside); ++n) aside = path + ".outdated-" + std::to_string(n);
  return aside;
}

bool IsSameFolder(const std::string& a, const std::string& b) {
  // A name no other run uses at the same time (the clock), without
  // std::random_device, which would make the program need a newer C library.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string name = "repack-probe-" + std::to_string(now) + ".tmp";
  platform::FileHandle probe;
  // False also when the probe cannot be made in `a`, so false does not prove that the folders
  // differ.
  if (!platform::CreateToCopyTo(a + name, probe)) return false;
  platform::CloseFileHandle(probe);
  const bool same = FileExists(b + name);
  platform::RemoveFile(a + name);
  return same;
}

}  // namespace repack
