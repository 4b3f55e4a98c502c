// The ZRC container's reader in two steps, header and chunks, so that a
// container can be unpacked into a file or into memory by the same rules.
#pragma once

#include <boost/shared_array.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace unpack {

struct ZrcHeader {
  uint32_t first = 0;  // not used by the unpacker
  uint32_t count = 0;  // number of chunks
  uint32_t third = 0;  // not used by the unpacker
  boost::shared_array<uint32_t> sizes;  // stored size of each chunk; none when cut off
};

// Reads the header and size table of the container of `length` bytes open
// in `input` at its start. `hasChunks` is false for a container shorter
// than 8 bytes or without chunks, which is deleted and gives no output.
// A size table cut off by the end leaves the stream failed, for
// UnpackZrcChunks to report. False after a message when memory runs out.
bool ReadZrcHeader(std::istream& input, uint64_t length, ZrcHeader& header, bool& hasChunks);

// Writes the output of every chunk of `header` to `output`, from the
// input's position behind the size table. False after its message (or
// silently, for a zlib stream cut short), with the output of the chunks
// before it and part of the failing one written.
bool UnpackZrcChunks(std::istream& input, const ZrcHeader& header, std::ostream& output);

// The ".bin" file that a ".zrc" container unpacks into, beside it.
std::string ZrcOutputPath(const std::string& zrcPath);

}  // namespace unpack
