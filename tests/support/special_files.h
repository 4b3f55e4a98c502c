// Links, named pipes and devices made for tests, where this system lets a
// test make them; each gives the reason to skip when it cannot.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Makes `link` a symbolic link to `target` (a folder link when `target` is
// a folder) that the system under test sees as a link: on Windows a
// reparse point. Under Wine, which makes no Windows links, the host makes
// a Unix link; Wine shows one to a folder as a reparse point and one to a
// file as the file itself: that one is removed again, with a reason.
// Empty when made.
std::string MakeLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Makes a named pipe at `path` (under Wine, the host makes it). Empty when
// made.
std::string MakeFifo(const std::filesystem::path& path);

// Makes a character device at `path` (the null device). Empty when made.
std::string MakeDevice(const std::filesystem::path& path);

}  // namespace testing_support
