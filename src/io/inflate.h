// Inflation of one zlib stream from an input stream into an output stream.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "io/status.h"

namespace io {

// Reads `count` bytes holding one zlib stream from the input's current
// position and appends the inflated bytes to `output`, 64 KiB at a time.
// Succeeds when the stream ended properly and everything was written.
// Every failure but a stream cut short carries its message; a stream cut
// short fails silently after writing what it produced. A stream without a
// file or buffer behind it counts as not open.
Status InflateStream(std::istream& input, uint32_t count, std::ostream& output);

}  // namespace io
