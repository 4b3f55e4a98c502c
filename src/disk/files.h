// Opening input files and copying byte ranges between files, with the
// extractor's messages for what fails; the program's own folder.
#pragma once

#include <cstdint>
#include <string>

#include "disk/input_file.h"
#include "io/status.h"
#include "platform/platform.h"

namespace disk {

// Opens `path` for binary reading and takes its length, leaving the stream
// at the start. Fails with "Could not open file." or, for a pipe or device,
// "Seek failure.".
io::Status OpenMeasured(const std::string& path, InputFile& input, uint64_t& length);

// Copies `size` bytes at `offset` of `source` to `target`. Fails with
// "Read failure." or "Write failure.".
io::Status CopyRange(const platform::FileHandle& source, uint64_t offset, uint64_t size,
                     const platform::FileHandle& target);

// Drive and directory of the running executable, ending with its separator;
// empty when the executable's path cannot be obtained.
std::string GetProgramDirectory();

}  // namespace disk
