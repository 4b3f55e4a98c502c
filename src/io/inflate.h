// Inflation of one zlib stream from an open input file into an output file.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace io {

// Reads `count` bytes holding one zlib stream from the input's current
// position and appends the inflated bytes to `output`, 64 KiB at a time.
// True when the stream ended properly and everything was written. Every
// failure but a stream cut short prints one message; a stream cut short
// fails silently after writing what it produced. A stream without a file
// or buffer behind it counts as not open.
bool InflateStream(std::istream& input, uint32_t count, std::ostream& output);

}  // namespace io
