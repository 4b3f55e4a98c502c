// The zlib driver: one read of the compressed bytes, a 64 KiB output window.
#include "io/inflate.h"

#include <zlib.h>

#include "io/binary_read.h"

namespace io {

namespace {

constexpr uInt kWindowSize = 65536;

// Ends the zlib stream on every way out once it has been initialised.
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

const char* ZlibErrorMessage(int code) {
  switch (code) {
    case Z_NEED_DICT:
      return "ZLIB need dictionary error.";
    case Z_DATA_ERROR:
      return "ZLIB data error.";
    case Z_MEM_ERROR:
      return "ZLIB memory error.";
    case Z_STREAM_ERROR:
      return "ZLIB stream error.";
    default:
      return nullptr;
  }
}

}  // namespace

Status InflateStream(std::istream& input, uint32_t count, std::ostream& output) {
  if (count < 2) return Fail("Unexpected number of ZLIB bytes to read.");
  if (input.rdbuf() == nullptr) return Fail("std::ifstream not open.");
  if (output.rdbuf() == nullptr) return Fail("std::ofstream not open.");
  input.tellg();
  if (input.fail()) return Fail("Failed to retrieve std::ifstream position.");

  std::shared_ptr<char[]> compressed;
  if (!ReadBytes(input, count, compressed)) return Fail(kOutOfMemory);
  if (input.fail()) return Fail("Read failure.");

  std::shared_ptr<char[]> window;
  if (!AllocateArray(kWindowSize, window)) return Fail(kOutOfMemory);
  z_stream stream = {};
  if (inflateInit2(&stream, 0) != Z_OK) return Fail("ZLIB initialization failed.");
  InflateGuard guard{&stream};

  stream.next_in = reinterpret_cast<Bytef*>(compressed.get());
  stream.avail_in = count;
  int code;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(window.get());
    stream.avail_out = kWindowSize;
    code = inflate(&stream, Z_NO_FLUSH);
    if (const char* message = ZlibErrorMessage(code)) return Fail(message);
    output.write(window.get(), kWindowSize - stream.avail_out);
    if (output.fail()) return Fail("ZLIB error writing data.");
  } while (stream.avail_out == 0);
  return code == Z_STREAM_END ? Ok() : FailSilently();
}

}  // namespace io
