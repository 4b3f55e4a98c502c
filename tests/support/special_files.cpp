// Special entries of the file system for tests: on POSIX through the usual
// commands, on Windows through the system, or under Wine through the host.
#include "support/special_files.h"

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

// Runs the shell command `command` on the host of Wine and waits until the
// shell has written its exit code to `marker`, a path of this system: Wine
// gives no handle of a host process to wait on. Empty when the command ran
// and succeeded.
std::string RunOnHost(const std::string& command, const fs::path& marker) {
  const std::string hostMarker = HostPath(marker);
  if (hostMarker.empty()) return "not under Wine: no host to make it";
  std::string line = "/bin/sh -c \"" + command + "; echo $? > '" + hostMarker + ".tmp'; mv '" +
                     hostMarker + ".tmp' '" + hostMarker + "'\"";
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

std::string Quoted(const fs::path& path) { return "'" + HostPath(path) + "'"; }

bool IsReparsePoint(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#endif

}  // namespace

std::string MakeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  if (fs::is_directory(target)) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
#ifdef _WIN32
  // Wine's CreateSymbolicLinkW reports success and makes nothing.
  if (IsReparsePoint(link)) return "";
  const fs::path marker = link.string() + ".made";
  const std::string failed = RunOnHost("ln -s " + Quoted(target) + " " + Quoted(link), marker);
  if (!failed.empty()) return "no symbolic links here: " + failed;
  if (IsReparsePoint(link)) return "";
  fs::remove(link, error);
  return "Wine shows a host link to a file as the file itself";
#else
  return error ? "no symbolic links here: " + error.message() : "";
#endif
}

std::string MakeFifo(const fs::path& path) {
#ifdef _WIN32
  const std::string failed = RunOnHost("mkfifo " + Quoted(path), path.string() + ".made");
  return failed.empty() ? "" : "no named pipes here: " + failed;
#else
  const std::string command = "mkfifo '" + path.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0 ? "" : "no named pipes here";
#endif
}

std::string MakeDevice(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return "no devices in the file system on Windows";
#else
  const std::string command = "mknod '" + path.string() + "' c 1 3 2>/dev/null";
  return std::system(command.c_str()) == 0 ? "" : "this user cannot make devices";
#endif
}

}  // namespace testing_support
