// Fuzzes the two inflate paths against each other: the fast decoder with
// zlib behind it, and zlib's streaming decoder alone, must give the same
// bytes, result and message for every stream. The first input byte picks
// the case: bit 0 puts a plain zlib header (78 9C) in front of the rest, so
// that mutations reach the deflate data; bit 1 lets the output take only
// as many bytes as the next two bytes say (times 256), to compare write
// failures.
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "io/inflate.h"
#include "support/inflate_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string rest = fuzz::Bytes(data + 1, size - 1);
  size_t capacity = std::numeric_limits<size_t>::max();
  if ((mode & 2) != 0) {
    if (rest.size() < 2) return 0;
    capacity = (static_cast<size_t>(static_cast<uint8_t>(rest[0])) << 16 |
                static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 8);
    rest.erase(0, 2);
  }
  const std::string stream = ((mode & 1) != 0 ? std::string("\x78\x9c") : std::string()) + rest;

  const testing_support::InflateOutcome fast =
      testing_support::RunInflatePath(io::InflateBytes, stream, capacity);
  const testing_support::InflateOutcome zlib =
      testing_support::RunInflatePath(io::InflateBytesWithZlib, stream, capacity);
  fuzz::Check(fast.result == zlib.result, "both paths give the same result");
  fuzz::Check(fast.printed == zlib.printed, "both paths print the same message");
  fuzz::Check(fast.bytes == zlib.bytes, "both paths write the same bytes");
  return 0;
}
