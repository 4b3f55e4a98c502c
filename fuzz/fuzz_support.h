// Shared pieces of the fuzz targets: a fresh scratch folder per input on a
// memory file system, console lines, and checks that abort with a reason so
// that libFuzzer keeps the input. Console capture, file writing and tree
// snapshots come from the tests (support/scratch.h, support/tree.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fuzz {

namespace fs = std::filesystem;

// Prints `what` on standard error and aborts when `condition` is false.
void Check(bool condition, const char* what);

// An empty folder for one input, inside a new folder that holds nothing
// else; both are removed at destruction, after a check that nothing was
// written beside it.
class ScratchCase {
 public:
  ScratchCase();
  ~ScratchCase();
  ScratchCase(const ScratchCase&) = delete;
  ScratchCase& operator=(const ScratchCase&) = delete;

  const fs::path& path() const { return path_; }
  // The folder as the program names folders: ending with its separator.
  std::string folder() const;

 private:
  testing_support::ScratchFolder parent_;
  fs::path path_;
};

// The lines of console output; every line must end with a line end.
std::vector<std::string> Lines(const std::string& text);

// The input as bytes.
std::string Bytes(const uint8_t* data, size_t size);

}  // namespace fuzz
