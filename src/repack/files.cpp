// File helpers of repack, on the platform layer.
#include "repack/files.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>

namespace repack {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  if (!platform::OpenToRead(path, file, length) || !length || *length >= (uint64_t{1} << 32)) {
    return false;
  }
  bytes.resize(static_cast<size_t>(*length));
  for (size_t done = 0; done < bytes.size();) {
    const int64_t got = platform::ReadAt(file, done, &bytes[done], bytes.size() - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

void ListFilesBelow(const std::string& root, const std::string& relative,
                    std::vector<std::string>& files) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::SearchFolder(root + relative, "", entries)) return;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.isFolder) {
      ListFilesBelow(root, relative + entry.name + platform::kPathSeparator, files);
    } else {
      files.push_back(relative + entry.name);
    }
  }
}

uint64_t Checksum(std::string_view bytes) {
  uLong crc = crc32(0, nullptr, 0), adler = adler32(0, nullptr, 0);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  for (size_t done = 0; done < bytes.size();) {
    const uInt part = static_cast<uInt>(std::min<size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, data + done, part);
    adler = adler32(adler, data + done, part);
    done += part;
  }
  return (uint64_t{crc} << 32) | (adler & 0xFFFFFFFFu);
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
  written = platform::CloseFileHandle(file) && written;
  if (!written) platform::RemoveFile(temporary);
  return written;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
  if (!WriteTemporary(path, bytes)) return false;
  if (platform::RenameReplacing(TemporaryPath(path), path)) return true;
  platform::RemoveFile(TemporaryPath(path));
  return false;
}

bool FileExists(const std::string& path) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  return platform::OpenToRead(path, file, length);
}

bool IsSameFolder(const std::string& a, const std::string& b) {
  const std::string name = "repack-probe-" + std::to_string(std::random_device()()) + ".tmp";
  platform::FileHandle probe;
  if (!platform::CreateToCopyTo(a + name, probe)) return false;
  platform::CloseFileHandle(probe);
  const bool same = FileExists(b + name);
  platform::RemoveFile(a + name);
  return same;
}

}  // namespace repack
