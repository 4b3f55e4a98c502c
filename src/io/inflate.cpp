// The zlib driver: one read of the compressed bytes, a 64 KiB output window.
#include "io/inflate.h"

#include <zlib.h>

#include <vector>

#include "io/binary_read.h"
#include "io/pool.h"

namespace io {

namespace {

constexpr uInt kWindowSize = 65536;

// A zlib state and output window, made for a first stream and reset for
// each next one: a game holds many small streams, and making them anew for
// each costs more than inflating it. About 100 KiB each.
class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }

  // The state, ready for a new stream whose window size its header gives;
  // null when it cannot be made.
  z_stream* Start() {
    if (!ready_) {
      stream_ = {};
      ready_ = inflateInit2(&stream_, 0) == Z_OK;
      return ready_ ? &stream_ : nullptr;
    }
    return inflateReset2(&stream_, 0) == Z_OK ? &stream_ : nullptr;
  }

  // The output window, made at its first use; null when memory runs out.
  char* Window() {
    try {
      window_.resize(kWindowSize);
      return window_.data();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  z_stream stream_ = {};
  bool ready_ = false;
  std::vector<char> window_;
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

  // As many as inflate at once, kept for the next streams.
  static Pool<Inflater> inflaters;
  const Pool<Inflater>::Lease inflater = inflaters.Take();
  char* const window = inflater.get() != nullptr ? inflater->Window() : nullptr;
  if (window == nullptr) return Fail(kOutOfMemory);
  z_stream* const stream = inflater->Start();
  if (stream == nullptr) return Fail("ZLIB initialization failed.");

  stream->next_in = reinterpret_cast<Bytef*>(compressed.get());
  stream->avail_in = count;
  int code;
  do {
    stream->next_out = reinterpret_cast<Bytef*>(window);
    stream->avail_out = kWindowSize;
    code = inflate(stream, Z_NO_FLUSH);
    if (const char* message = ZlibErrorMessage(code)) return Fail(message);
    output.write(window, kWindowSize - stream->avail_out);
    if (output.fail()) return Fail("ZLIB error writing data.");
  } while (stream->avail_out == 0);
  return code == Z_STREAM_END ? Ok() : FailSilently();
}

}  // namespace io
