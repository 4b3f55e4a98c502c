// Splitting of paths into folder part, file title and extension. Both '/'
// and '\\' separate components on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace io {

// The separator this platform writes into paths: '\\' on Windows, '/' elsewhere.
char PathSeparator();

// `path` with this platform's separator in place of each '/'.
std::string WithNativeSeparators(std::string path);

// `path` with '/' in place of each of this platform's separators.
std::string WithSlashes(std::string path);

// `path` ending with a separator, as a folder given on a command line is
// held; empty stays empty.
std::string AsFolder(std::string path);

// Drive followed by directory: everything up to and including the last
// separator (the drive alone for "C:name"); empty when there is neither.
std::string GetDirectoryPart(const std::string& path);

// The length of GetDirectoryPart(path).
size_t DirectoryLength(const std::string& path);

// The last component without its extension.
std::string GetFileTitle(const std::string& path);

// The last component from its last period on (".bin"); empty without one.
std::string GetExtension(const std::string& path);

// `number` in decimal, zeros before it up to `width` digits: "0007" for 7
// and 4; all its digits when it has more.
std::string ZeroPadded(uint64_t number, size_t width);

}  // namespace io
