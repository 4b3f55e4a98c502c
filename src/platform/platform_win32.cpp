// Win32 implementation of the operating-system layer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <optional>
#include <streambuf>

#include "platform/platform.h"
#include "platform/search_batch.h"
#include "platform/system_writes.h"

namespace platform {

namespace {

// The program's paths and names are UTF-8; the system's wide calls take
// UTF-16. These two conversions are the only ones.
std::wstring ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string ToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
  }
  return text;
}

// `path` in the form that the wide calls take at any length: made absolute
// and plain (separators '\\', no "." or ".."), then marked with "\\?\" so
// that the system takes it as it is, without its 260-character limit.
std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = ToWide(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return wide;  // the system gets the path as it is and decides
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // too small: `length` is the size needed
  }
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace

const char kPathSeparator = '\\';

bool GetExecutablePath(std::string& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      path = ToUtf8(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);  // the path was cut to fit
  }
}

namespace {

// Calls `take` for each entry but "." and ".." that the search for
// `pattern` finds. False when the folder cannot be searched; a search that
// matches nothing is no failure.
bool FindEntries(const std::string& pattern,
                 const std::function<void(const WIN32_FIND_DATAW&)>& take) {
  WIN32_FIND_DATAW record = {};
  HANDLE search = FindFirstFileW(SystemPath(pattern).c_str(), &record);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;  // searched, nothing matched
  }
  do {
    const std::wstring name = record.cFileName;
    if (name != L"." && name != L"..") take(record);
  } while (FindNextFileW(search, &record) == TRUE);
  FindClose(search);
  return true;
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

EntryKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  if (IsFolder(attributes)) return EntryKind::kFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::kOther : EntryKind::kFile;
}

// The pattern that finds the entries of `folder` whose names end with
// `suffix`, every entry for none.
std::string SearchPattern(const std::string& folder, const std::string& suffix) {
  return folder + (suffix.empty() ? "*.*" : "*" + suffix);
}

FolderEntry EntryOf(const WIN32_FIND_DATAW& record) {
  return FolderEntry{ToUtf8(record.cFileName), IsFolder(record.dwFileAttributes),
                     (record.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0};
}

}  // namespace

bool SearchFolder(const std::string& folder, const std::string& suffix,
                  std::vector<FolderEntry>& entries) {
  entries.clear();
  return FindEntries(SearchPattern(folder, suffix),
                     [&](const WIN32_FIND_DATAW& record) { entries.push_back(EntryOf(record)); });
}

bool ListFolder(const std::string& folder, std::vector<ListedEntry>& entries) {
  entries.clear();
  return FindEntries(SearchPattern(folder, ""), [&](const WIN32_FIND_DATAW& record) {
    entries.push_back(ListedEntry{ToUtf8(record.cFileName), KindOf(record.dwFileAttributes)});
  });
}

const bool kSearchSortsFolders = false;

bool SearchFolderFor(const std::string& folder, const std::vector<std::string>& suffixes,
                     size_t batchBytes, const std::function<void(SearchBatch&)>& take,
                     std::vector<bool>& firstIsFile) {
  firstIsFile.assign(suffixes.size(), false);
  BatchFiller batches(suffixes.size(), batchBytes, take);
  const bool searched = FindEntries(SearchPattern(folder, ""), [&](const WIN32_FIND_DATAW& record) {
    if (IsFolder(record.dwFileAttributes)) batches.AddFolder(EntryOf(record));
  });
  if (!searched) return false;
  for (size_t i = 0; i < suffixes.size(); ++i) {
    bool first = true;
    // A pattern search fails before its first entry or not at all, so a
    // failed one has given nothing.
    FindEntries(SearchPattern(folder, suffixes[i]), [&](const WIN32_FIND_DATAW& record) {
      const bool isFolder = IsFolder(record.dwFileAttributes);
      if (first) firstIsFile[i] = !isFolder;
      first = false;
      if (!isFolder) batches.AddFile(i, ToUtf8(record.cFileName));
    });
  }
  batches.Finish();
  return true;
}

void CreateFolder(const std::string& path) { CreateDirectoryW(SystemPath(path).c_str(), nullptr); }

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  return MoveFileW(SystemPath(from).c_str(), SystemPath(to).c_str()) != FALSE;
}

bool CreateNewFolder(const std::string& path) {
  return CreateDirectoryW(SystemPath(path).c_str(), nullptr) != FALSE;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveTree(const std::string& path) {
  const std::wstring system = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(system.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A link to a folder (a junction, a symbolic link) goes as itself.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::vector<FolderEntry> entries;
    SearchFolder(path + "\\", "", entries);
    for (const FolderEntry& entry : entries) RemoveTree(path + "\\" + entry.name);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(system.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return folder ? RemoveFolder(path) : RemoveFile(path);
}

bool ListsFoldersByName(const std::string& folder) {
  // Asked of the folder's handle, which reads no volume label (Wine prints
  // a line for a label it cannot read).
  const HANDLE handle =
      CreateFileW(SystemPath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  wchar_t system[MAX_PATH + 1] = {};
  const bool known = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr,
                                                   system, MAX_PATH) != FALSE;
  CloseHandle(handle);
  const std::wstring name = system;
  return known && (name == L"NTFS" || name == L"ReFS");
}

bool RemoveFile(const std::string& path) {
  // Wine reports success for a file the host refused to delete: check it is gone.
  const std::wstring file = SystemPath(path);
  return DeleteFileW(file.c_str()) != FALSE &&
         GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool RemoveFolder(const std::string& path) {
  const std::wstring folder = SystemPath(path);
  return RemoveDirectoryW(folder.c_str()) != FALSE &&
         GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

namespace {

HANDLE HandleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.handle); }

}  // namespace

FileHandle::~FileHandle() { CloseFileHandle(*this); }

bool OpenToRead(const std::string& path, FileHandle& file, std::optional<uint64_t>& length) {
  CloseFileHandle(file);
  length.reset();
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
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

RegularOpen OpenRegularToRead(const std::string& path, FileHandle& file, uint64_t& length) {
  CloseFileHandle(file);
  const std::wstring name = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return RegularOpen::kMissing;
    }
  } else if (KindOf(attributes) != EntryKind::kFile) {
    return RegularOpen::kNotRegular;
  }
  // The entry may have been replaced since: the handle decides. A reparse
  // point opens as itself, never as what it points to.
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? RegularOpen::kMissing
                                                  : RegularOpen::kUnreadable;
  }
  file.handle = reinterpret_cast<intptr_t>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      KindOf(info.dwFileAttributes) != EntryKind::kFile || !GetFileSizeEx(handle, &size)) {
    CloseFileHandle(file);
    return RegularOpen::kNotRegular;
  }
  length = static_cast<uint64_t>(size.QuadPart);
  return RegularOpen::kOpened;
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

bool SystemCreateToCopyTo(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = reinterpret_cast<intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE;
}

// Windows has no file without a name: it is created at its path at once.
bool SystemCreateUnnamed(const std::string& path, FileHandle& file) {
  return SystemCreateToCopyTo(path, file);
}

bool NameCreated(FileHandle&, const std::string&) { return true; }

bool SystemWriteAll(const FileHandle& file, const char* bytes, size_t size) {
  while (size > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), bytes, wanted, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool SystemWriteAt(const FileHandle& file, uint64_t offset, const char* bytes, size_t size) {
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), bytes, wanted, &written, &at) || written == 0) return false;
    bytes += written;
    offset += written;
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

// Win32 has no kernel copy of a byte range between two open files.
CopyResult SystemCopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                           const FileHandle& target) {
  return CopyThroughBuffer(source, offset, size, target);
}

}  // namespace platform

// Console output.
namespace platform {

namespace {

// Takes the place of a stream's buffer while it lives: collects the text and
// writes it to the console a line at a time, on each '\n' and on each flush.
// A '\r' goes out with its line, so a line that redraws itself still does.
// The stream stops flushing after every insertion (std::cerr does), so that
// its lines too go out whole.
class ConsoleLines : public std::streambuf {
 public:
  ConsoleLines(std::ostream& stream, HANDLE console)
      : stream_(stream), console_(console), replaced_(stream.rdbuf(this)), flags_(stream.flags()) {
    stream.unsetf(std::ios::unitbuf);
  }
  ~ConsoleLines() override {
    sync();
    stream_.rdbuf(replaced_);
    stream_.flags(flags_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (line_.back() == '\n' && sync() != 0) return traits_type::eof();
    return c;
  }

  int sync() override {
    const std::wstring text = ToWide(line_);
    line_.clear();
    for (size_t done = 0; done < text.size();) {
      // At most 16 Ki characters a call, never half of a surrogate pair.
      DWORD wanted = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 14));
      if (wanted > 1 && IS_HIGH_SURROGATE(text[done + wanted - 1])) --wanted;
      DWORD written = 0;
      if (!WriteConsoleW(console_, text.data() + done, wanted, &written, nullptr) || written == 0) {
        return -1;
      }
      done += written;
    }
    return 0;
  }

 private:
  std::ostream& stream_;
  HANDLE console_;
  std::string line_;
  std::streambuf* replaced_;
  std::ios::fmtflags flags_;
};

// The console that a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE)
// writes to; nullptr when it goes to a file or a pipe.
HANDLE ConsoleOf(DWORD standard) {
  const HANDLE handle = GetStdHandle(standard);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

}  // namespace

void PrepareConsole() {
  // Each restores its stream's own buffer at exit.
  static std::optional<ConsoleLines> output, errors;
  if (const HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE)) output.emplace(std::cout, console);
  if (const HANDLE console = ConsoleOf(STD_ERROR_HANDLE)) errors.emplace(std::cerr, console);
}

void ReturnLargeBlocks() {}

}  // namespace platform

// ---- Writing files safely, for repack ----

namespace platform {

bool OpenToAppend(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(handle);
  LARGE_INTEGER zero = {};
  if (SetFilePointerEx(handle, zero, nullptr, FILE_END)) return true;
  CloseFileHandle(file);
  return false;
}

bool SystemCreateTemporaryFile(const std::string& folder, FileHandle& file) {
  CloseFileHandle(file);
  std::string place = folder;
  if (place.empty()) {
    std::wstring system(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(system.size()), &system[0]);
    if (length == 0 || length >= system.size()) return false;
    system.resize(length);
    place = ToUtf8(system);
  }
  // A name no other file has: the process and a count of the files it made.
  static std::atomic<unsigned> made{0};
  const std::string stem = place + "repack-" + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Write access to append only: every write goes to the end, whatever
    // the reads at an offset do to the file's position.
    HANDLE handle =
        CreateFileW(SystemPath(stem + std::to_string(made++) + ".tmp").c_str(),
                    GENERIC_READ | FILE_APPEND_DATA | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file.handle = reinterpret_cast<intptr_t>(handle);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool SystemFlushToDisk(const FileHandle& file) { return FlushFileBuffers(HandleOf(file)) != FALSE; }

bool SystemTruncate(const FileHandle& file, uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  HANDLE handle = HandleOf(file);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

bool SystemRenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) arguments.push_back(ToUtf8(words[i]));
  LocalFree(words);
  return arguments;
}

bool IsErrorTerminal() { return ConsoleOf(STD_ERROR_HANDLE) != nullptr; }

}  // namespace platform

// ---- Helper threads: the cores to run on and the identity of input files ----

namespace platform {

size_t UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  size_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

bool StampOf(const FileHandle& file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(file), &info)) return false;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                        info.ftLastWriteTime.dwLowDateTime);
  stamp.links = info.nNumberOfLinks;
  return true;
}

bool StampOfPath(const std::string& path, FileStamp& stamp) {
  // Opened for its attributes only, sharing everything, so that nobody is kept out.
  FileHandle file;
  file.handle = reinterpret_cast<intptr_t>(
      CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return HandleOf(file) != INVALID_HANDLE_VALUE && StampOf(file, stamp);
}

bool SetModifiedTime(const std::string& path, int64_t modified) {
  FileHandle file;
  file.handle = reinterpret_cast<intptr_t>(
      CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified));
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified) >> 32);
  return HandleOf(file) != INVALID_HANDLE_VALUE &&
         SetFileTime(HandleOf(file), nullptr, nullptr, &time) != FALSE;
}

bool HasOtherNames(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  FileStamp stamp;
  return StampOfPath(path, stamp) && stamp.links > 1;
}

}  // namespace platform
