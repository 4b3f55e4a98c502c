// Opening measured inputs and range copies.
#include "disk/files.h"

namespace io {

Status OpenMeasured(const std::string& path, InputFile& input, uint64_t& length) {
  input.Open(path);
  if (!input.IsOpen()) return Fail("Could not open file.");
  // A pipe or device has no length: it cannot be sought to its end.
  if (!input.Length()) return Fail("Seek failure.");
  length = *input.Length();
  return Ok();
}

Status CopyRange(const platform::FileHandle& source, uint64_t offset, uint64_t size,
                 const platform::FileHandle& target) {
  switch (platform::CopyRange(source, offset, size, target)) {
    case platform::CopyResult::kReadFailed:
      return Fail("Read failure.");
    case platform::CopyResult::kWriteFailed:
      return Fail("Write failure.");
    case platform::CopyResult::kCopied:
      break;
  }
  return Ok();
}

}  // namespace io
