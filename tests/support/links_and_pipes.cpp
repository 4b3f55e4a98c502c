// Special entries of the file system for tests: on POSIX through the usual
// calls and commands, on Windows through the system or, under Wine,
// through the host's shell.
#include "support/links_and_pipes.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The host's path of `path` under Wine; empty elsewhere.
std::string HostPath(const fs::path& path) {
  using Convert = char* (*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return "";
  char* host = convert(path.wstring().c_str());
  if (host == nullptr) return "";
  const std::string result = host;
  HeapFree(GetProcessHeap(), 0, host);
  return result;
}

std::string Quoted(const fs::path& path) { return "'" + HostPath(path) + "'"; }

// Runs the shell command `command` on the host of Wine and waits until the
// shell has written its exit code to the file `marker`: Wine gives no
// handle of a host process to wait on. Empty when the command ran and
// succeeded; else why not.
std::string RunOnHost(const std::string& command, const fs::path& marker) {
  if (HostPath(marker).empty()) return "not under Wine: no host to make it";
  const std::string written = Quoted(marker.string() + ".tmp");
  std::string line = "/bin/sh -c \"" + command + "; echo $? > " + written + "; mv " + written +
                     " " + Quoted(marker) + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return "the host's shell cannot be started";
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  // The marker appears whole, by a rename, once the command has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker)) {
    if (std::chrono::steady_clock::now() > deadline) return "the host's shell did not finish";
    std::this_thread::yield();
  }
  std::ifstream code(marker);
  int status = -1;
  code >> status;
  code.close();
  fs::remove(marker);
  return status == 0 ? "" : "the host's shell failed";
}

std::string RunOnHost(const std::string& command, const fs::path& entry, const char* what) {
  const std::string failed = RunOnHost(command, entry.string() + ".done");
  return failed.empty() ? "" : std::string("no ") + what + " here: " + failed;
}

bool IsReparsePoint(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#endif

}  // namespace

SpecialEntry SpecialEntry::Skipped(std::string why) {
  SpecialEntry entry;
  entry.skipped_ = std::move(why);
  return entry;
}

SpecialEntry& SpecialEntry::operator=(SpecialEntry&& other) noexcept {
  std::swap(path_, other.path_);
  std::swap(byHost_, other.byHost_);
  std::swap(skipped_, other.skipped_);
  return *this;
}

SpecialEntry::~SpecialEntry() {
  if (path_.empty()) return;
#ifdef _WIN32
  if (byHost_) {
    RunOnHost("rm -f " + Quoted(path_), path_, "removal");
    return;
  }
#endif
  std::error_code ignored;
  fs::remove(path_, ignored);
}

SpecialEntry MakeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  if (fs::is_directory(target)) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
#ifdef _WIN32
  // Wine's CreateSymbolicLinkW reports success and makes nothing.
  if (IsReparsePoint(link)) return SpecialEntry(link, false);
  const std::string failed =
      RunOnHost("ln -s " + Quoted(target) + " " + Quoted(link), link, "symbolic links");
  if (!failed.empty()) return SpecialEntry::Skipped(failed);
  SpecialEntry made(link, true);
  if (IsReparsePoint(link)) return made;
  return SpecialEntry::Skipped("Wine shows a host link to a file as the file itself");
#else
  if (error) return SpecialEntry::Skipped("no symbolic links here: " + error.message());
  return SpecialEntry(link, false);
#endif
}

SpecialEntry MakeFifo(const fs::path& path) {
#ifdef _WIN32
  const std::string failed = RunOnHost("mkfifo " + Quoted(path), path, "named pipes");
  return failed.empty() ? SpecialEntry(path, true) : SpecialEntry::Skipped(failed);
#else
  const std::string command = "mkfifo '" + path.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return SpecialEntry::Skipped("no named pipes here");
  return SpecialEntry(path, false);
#endif
}

SpecialEntry MakeDevice(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return SpecialEntry::Skipped("no devices in the file system on Windows");
#else
  const std::string command = "mknod '" + path.string() + "' c 1 3 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    return SpecialEntry::Skipped("this user cannot make devices");
  }
  return SpecialEntry(path, false);
#endif
}

}  // namespace testing_support
