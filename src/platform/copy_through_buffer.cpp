// The byte-range copy through a buffer, written once for both platforms on
// top of their reads at an offset and their writes.
#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr size_t kCopyBuffer = 128 * 1024;

}  // namespace

CopyResult CopyThroughBuffer(const FileHandle& source, uint64_t offset, uint64_t size,
                             const FileHandle& target) {
  if (size == 0) return CopyResult::kCopied;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size, kCopyBuffer)));
  while (size > 0) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
    const int64_t got = ReadAt(source, offset, buffer.data(), wanted);
    if (got <= 0) return CopyResult::kReadFailed;
    if (!WriteAll(target, buffer.data(), static_cast<size_t>(got))) return CopyResult::kWriteFailed;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return CopyResult::kCopied;
}

}  // namespace platform
