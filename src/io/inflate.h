// Inflation of one zlib stream from an open input file into an output file.
#pragma once

#include <cstdint>
#include <fstream>

#include "io/input_file.h"

namespace io {

// Reads `count` bytes holding one zlib stream from the input's current
// position and appends the inflated bytes to `output`, 64 KiB at a time.
// True when the stream ended properly and everything was written. Every
// failure but a stream cut short prints one message; a stream cut short
// fails silently after writing what it produced.
bool InflateStream(InputFile& input, uint32_t count, std::ofstream& output);

}  // namespace io
