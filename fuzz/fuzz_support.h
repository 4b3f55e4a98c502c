// Shared pieces of the fuzz targets: a fresh scratch folder per input on a
// memory file system, captured console output, snapshots of folder trees,
// and checks that abort with a reason so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

// Prints `what` on standard error and aborts when `condition` is false.
void Check(bool condition, const char* what);

// An empty folder for one input, below a folder of this process that holds
// nothing else; removed with everything in it at destruction, after a check
// that nothing was written beside it.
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
  fs::path path_;
};

// Collects everything written to std::cout while it lives.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // The lines written so far; every line must have ended with a line end.
  std::vector<std::string> Lines() const;

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

// A folder tree: files by relative path ('/' separated) with their bytes,
// folders with a trailing '/' and no bytes.
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const fs::path& folder);

void WriteFile(const fs::path& path, const std::string& bytes);

// The input as bytes.
std::string Bytes(const uint8_t* data, size_t size);

// Splits `bytes` into a first part whose length the first two bytes give
// (big-endian, cut to what is there) and the rest.
void SplitInput(const std::string& bytes, std::string& first, std::string& rest);

// The inverse of SplitInput, for seed corpora.
std::string JoinInput(const std::string& first, const std::string& rest);

}  // namespace fuzz
