// A faster decoder for whole zlib streams, where one is built in
// (libdeflate); the zlib streaming decoder handles every stream it refuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io {

// Decodes the zlib stream in the `count` bytes at `compressed` in one call.
// True only when the stream, with a header that declares a 32 KiB window
// and no preset dictionary, decoded completely with a matching checksum
// into at most 4 MiB; `output` then points to its `size` bytes, valid until
// the next call. False, with nothing produced, for every other stream and
// where no such decoder is built in.
bool FastInflate(const char* compressed, uint32_t count, const char*& output, size_t& size);

}  // namespace io
