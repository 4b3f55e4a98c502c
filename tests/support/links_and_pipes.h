// Links, named pipes and devices made for tests, where this system lets a
// test make them, and removed again when the test is done with them.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A special entry made for a test, or the reason it could not be made.
// It is removed when it goes: declare it after the scratch folder that
// holds it. Under Wine the host makes and removes it, since Wine's own
// delete of a host link removes what the link points to, and its walk of
// a folder stops at a host's named pipe.
class SpecialEntry {
 public:
  SpecialEntry() = default;  // nothing asked for
  SpecialEntry(std::filesystem::path path, bool byHost) : path_(std::move(path)), byHost_(byHost) {}
  static SpecialEntry Skipped(std::string why);
  SpecialEntry(SpecialEntry&& other) noexcept { *this = std::move(other); }
  SpecialEntry& operator=(SpecialEntry&& other) noexcept;
  ~SpecialEntry();

  // Why it could not be made here; empty when it was, or when nothing was asked.
  const std::string& skipped() const { return skipped_; }

 private:
  std::filesystem::path path_;
  bool byHost_ = false;
  std::string skipped_;
};

// Makes `link` a symbolic link to `target` (a folder link when `target` is
// a folder) that the system under test sees as a link: on Windows a
// reparse point. Under Wine, which makes no Windows links, the host makes
// a Unix link; Wine shows one to a folder as a reparse point, and one to a
// file as the file itself, which is a reason to skip.
SpecialEntry MakeLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Makes a named pipe at `path`; under Wine the host makes it.
SpecialEntry MakeFifo(const std::filesystem::path& path);

// Makes a character device at `path` (the null device).
SpecialEntry MakeDevice(const std::filesystem::path& path);

}  // namespace testing_support
