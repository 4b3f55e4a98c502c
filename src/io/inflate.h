// Inflation of one zlib stream from an open input file into an output file.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>

namespace io {

// Reads `count` bytes holding one zlib stream from the input's current
// position and appends the inflated bytes to `output`, 64 KiB at a time.
// True when the stream ended properly and everything was written. Every
// failure but a stream cut short prints one message; a stream cut short
// fails silently after writing what it produced.
bool InflateStream(std::ifstream& input, uint32_t count, std::ofstream& output);

// Inflates the zlib stream in the `count` bytes at `compressed` into
// `output` with InflateStream's results, messages and 64 KiB writes: by the
// fast decoder when it takes the stream whole, else by zlib's streaming
// decoder.
bool InflateBytes(const char* compressed, uint32_t count, std::ostream& output);

// The same by zlib's streaming decoder alone. Its output, result and
// messages are the reference that InflateBytes matches for every stream.
bool InflateBytesWithZlib(const char* compressed, uint32_t count, std::ostream& output);

}  // namespace io
