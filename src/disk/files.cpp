// Opening measured inputs, range copies and the program's folder.
#include "disk/files.h"

#include "io/path.h"

namespace disk {

io::Status OpenMeasured(const std::string& path, InputFile& input, uint64_t& length) {
  input.Open(path);
  if (!input.IsOpen()) return io::Fail("Could not open file.");
  // A pipe or device has no length: it cannot be sought to its end.
  if (!input.Length()) return io::Fail("Seek failure.");
  length = *input.Length();
  return io::Ok();
}

io::Status CopyRange(const platform::FileHandle& source, uint64_t offset, uint64_t size,
                     const platform::FileHandle& target) {
  switch (platform::CopyRange(source, offset, size, target)) {
    case platform::CopyResult::kReadFailed:
      return io::Fail("Read failure.");
    case platform::CopyResult::kWriteFailed:
      return io::Fail("Write failure.");
    case platform::CopyResult::kCopied:
      break;
  }
  return io::Ok();
}

std::string GetProgramDirectory() {
  std::string executable;
  if (!platform::GetExecutablePath(executable)) return std::string();
  return io::GetDirectoryPart(executable);
}

}  // namespace disk
