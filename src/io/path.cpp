// Path splitting with the rules of the C runtime's _splitpath.
#include "io/path.h"

#include <algorithm>

#include "platform/separator.h"

namespace io {

namespace {

// Position of the extension's period in the last component, or npos.
size_t ExtensionStart(const std::string& path) {
  size_t period = path.find_last_of('.');
  if (period == std::string::npos || period < DirectoryLength(path)) return std::string::npos;
  return period;
}

}  // namespace

size_t DirectoryLength(const std::string& path) {
  const size_t drive = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  // A plain loop: find_last_of with a set of two looks each byte up in it.
  for (size_t end = path.size(); end > drive; --end) {
    if (path[end - 1] == '/' || path[end - 1] == '\\') return end;
  }
  return drive;
}

char PathSeparator() { return platform::kPathSeparator; }

std::string AsFolder(std::string path) {
  if (!path.empty() && path.back() != '/' && path.back() != platform::kPathSeparator) {
    path += platform::kPathSeparator;
  }
  return path;
}

std::string WithNativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), platform::kPathSeparator, '/');
  return path;
}

std::string GetDirectoryPart(const std::string& path) {
  return path.substr(0, DirectoryLength(path));
}

std::string GetFileTitle(const std::string& path) {
  size_t start = DirectoryLength(path);
  size_t end = ExtensionStart(path);
  return path.substr(start, (end == std::string::npos ? path.size() : end) - start);
}

std::string GetExtension(const std::string& path) {
  size_t start = ExtensionStart(path);
  return start == std::string::npos ? std::string() : path.substr(start);
}

std::string ZeroPadded(uint64_t number, size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace io
