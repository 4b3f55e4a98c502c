// Win32 implementation of the operating-system layer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

#include <algorithm>

namespace platform {

const char kPathSeparator = '\\';

bool GetExecutablePath(std::string& path) {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      path = buffer;
      return true;
    }
    buffer.resize(buffer.size() * 2);  // the path was cut to fit
  }
}

bool SearchFolder(const std::string& folder, const std::string& suffix,
                  std::vector<FolderEntry>& entries) {
  entries.clear();
  std::string pattern = folder + (suffix.empty() ? "*.*" : "*" + suffix);
  WIN32_FIND_DATAA record = {};
  HANDLE search = FindFirstFileA(pattern.c_str(), &record);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;  // searched, nothing matched
  }
  do {
    std::string name = record.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(FolderEntry{name, (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                  (record.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0});
  } while (FindNextFileA(search, &record) == TRUE);
  FindClose(search);
  return true;
}

bool SearchFolderFor(const std::string& folder, const std::vector<std::string>& suffixes,
                     std::vector<FolderEntry>& entries,
                     std::vector<std::vector<FolderEntry>>& matches) {
  matches.assign(suffixes.size(), {});
  if (!SearchFolder(folder, "", entries)) return false;
  for (size_t i = 0; i < suffixes.size(); ++i) {
    if (!SearchFolder(folder, suffixes[i], matches[i])) matches[i].clear();
  }
  return true;
}

void CreateFolder(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

void MoveFileNoReplace(const std::string& from, const std::string& to) {
  MoveFileA(from.c_str(), to.c_str());
}

bool RemoveFile(const std::string& path) {
  // Wine reports success for a file the host refused to delete: check it is gone.
  return DeleteFileA(path.c_str()) != FALSE &&
         GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

namespace {

constexpr DWORD kPlainCopyBuffer = 128 * 1024;

HANDLE HandleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.handle); }

}  // namespace

FileHandle::~FileHandle() { CloseFileHandle(*this); }

bool OpenToRead(const std::string& path, FileHandle& file, std::optional<uint64_t>& length) {
  CloseFileHandle(file);
  length.reset();
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;  // also a folder
  file.handle = reinterpret_cast<intptr_t>(handle);
  LARGE_INTEGER size;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
    length = static_cast<uint64_t>(size.QuadPart);
  }
  return true;
}

int64_t ReadAt(const FileHandle& file, uint64_t offset, char* bytes, size_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (ReadFile(HandleOf(file), bytes, wanted, &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool CreateToCopyTo(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = reinterpret_cast<intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE;
}

bool WriteAll(const FileHandle& file, const char* bytes, size_t size) {
  while (size > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), bytes, wanted, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool CloseFileHandle(FileHandle& file) {
  if (HandleOf(file) == INVALID_HANDLE_VALUE) return true;
  const BOOL closed = CloseHandle(HandleOf(file));
  file.handle = -1;
  return closed != FALSE;
}

// Win32 has no kernel copy of a byte range between two open files, so this
// is the copy through a buffer.
CopyResult CopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                     const FileHandle& target) {
  if (size == 0) return CopyResult::kCopied;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size, kPlainCopyBuffer)));
  while (size > 0) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
    const int64_t got = ReadAt(source, offset, buffer.data(), wanted);
    if (got <= 0) return CopyResult::kReadFailed;
    if (!WriteAll(target, buffer.data(), static_cast<size_t>(got))) return CopyResult::kWriteFailed;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return CopyResult::kCopied;
}

}  // namespace platform

// ---- Writing files safely, for repack ----

namespace platform {

bool OpenToAppend(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(handle);
  LARGE_INTEGER zero = {};
  if (SetFilePointerEx(handle, zero, nullptr, FILE_END)) return true;
  CloseFileHandle(file);
  return false;
}

bool FlushToDisk(const FileHandle& file) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle)) != FALSE;
}

bool Truncate(const FileHandle& file, uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         FALSE;
}

bool IsErrorTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

}  // namespace platform
