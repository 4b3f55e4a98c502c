// Scratch folders, file helpers and standard-output capture for tests.
#include "support/scratch.h"

#include <fstream>
#include <iostream>
#include <random>

#include "platform/platform.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const fs::path& base) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Creating a folder that already exists returns false, and another name is drawn; other errors
  // throw.
  do {
    path_ = base / ("extractor-test-" + std::to_string(random()));
  } while (!fs::create_directory(path_));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Folders a test made unreadable must be opened again before removal.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Each folder is opened up before the increment that descends into it; the other order would
    // fail to list it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::folder() const {
  return path_.string() + platform::kPathSeparator;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes can be read back once
  // the call returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty or missing file inserts nothing, which sets only this stream's fail bit, and the
  // result is an empty string.
  bytes << input.rdbuf();
  return bytes.str();
}

bool LinkToFullDevice(const fs::path& path) {
  if (platform::kPathSeparator == '\\' || !fs::exists("/dev/full")) return false;
  fs::create_symlink("/dev/full", path);
  return true;
}

CaptureStdout::CaptureStdout() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}

// The old buffer must go back before this object's own is destroyed, or std::cout would point to a
// dead one; nested captures must therefore end in reverse order.
CaptureStdout::~CaptureStdout() { std::cout.rdbuf(saved_); }

}  // namespace testing_support
