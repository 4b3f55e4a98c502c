// Scratch folders, console lines and input splitting for the fuzz targets.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace fuzz {

namespace {

// A memory file system when there is one.
fs::path ScratchBase() {
  std::error_code error;
  // Asking with an error code keeps a failed lookup from throwing; it then counts as no directory,
  // and the system's temporary folder is used.
  return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

}  // namespace

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "Broken: %s\n", what);
  std::abort();
}

ScratchCase::ScratchCase() : parent_(ScratchBase()), path_(parent_.path() / "case") {
  fs::create_directory(path_);
}

ScratchCase::~ScratchCase() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  // A removal that failed shows up here too, since what it left makes the parent non-empty. The
  // parent still exists: members are destroyed after this body.
  Check(fs::is_empty(parent_.path(), ignored), "nothing is written beside the scratch folder");
}

std::string ScratchCase::folder() const { return path_.string() + platform::kPathSeparator; }

std::vector<std::string> Lines(const std::string& text) {
  Check(text.empty() || text.back() == '\n', "every console line ends with a line end");
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // The check above ensures that find succeeds; without a line end it would give npos, which
    // wraps to 0 here and restarts the loop forever.
    start = end + 1;
  }
  return lines;
}

std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
