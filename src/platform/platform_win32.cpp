// Win32 implementation of the operating-system layer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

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

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

}  // namespace platform
