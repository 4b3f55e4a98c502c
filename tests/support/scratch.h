// Test helpers: a scratch folder that lives for one test, small file
// helpers, and capture of what the code prints on standard output.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

namespace testing_support {

// A unique empty folder inside `base`, removed with everything in it at
// destruction.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the program names folders: ending with its separator.
  std::string folder() const;

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Makes `path` a link to a device on which every write fails; false where
// there is no such device (Windows), so that the caller can skip.
bool LinkToFullDevice(const std::filesystem::path& path);

// Collects everything written to std::cout while it lives.
class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

}  // namespace testing_support
