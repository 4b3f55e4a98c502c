// Whole zlib streams decoded by libdeflate, two to three times faster than
// zlib's streaming decoder.
#include <libdeflate.h>

#include <memory>

#include "io/fast_inflate.h"

namespace io {

namespace {

constexpr size_t kOutputLimit = 4 * 1024 * 1024;

// zlib takes the window size from the header and refuses distances beyond
// it, libdeflate always allows 32 KiB; zlib asks for a preset dictionary,
// libdeflate refuses it. A header of a 32 KiB window and no dictionary that
// passes zlib's check leaves the two decoders nothing to differ on in it.
bool IsPlainHeader(const char* compressed) {
  const unsigned method = static_cast<unsigned char>(compressed[0]);
  const unsigned flags = static_cast<unsigned char>(compressed[1]);
  return method == 0x78 && (flags & 0x20) == 0 && ((method << 8) | flags) % 31 == 0;
}

}  // namespace

bool FastInflate(const char* compressed, uint32_t count, const char*& output, size_t& size) {
  if (count < 2 || !IsPlainHeader(compressed)) return false;
  // One decoder and one output buffer serve the whole run; the buffer's
  // pages are touched only as far as the largest stream reaches.
  static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  static const std::unique_ptr<char[]> buffer(new char[kOutputLimit]);
  size_t consumed = 0;
  if (decompressor == nullptr ||
      libdeflate_zlib_decompress_ex(decompressor, compressed, count, buffer.get(), kOutputLimit,
                                    &consumed, &size) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  output = buffer.get();
  return true;
}

}  // namespace io
