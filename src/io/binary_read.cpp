// Big-endian reads and bounded allocation.
#include "io/binary_read.h"

#include "io/big_endian.h"

namespace io {

namespace {

// `size` is at most 8, the room in `bytes`. A short read gives 0 and drops the bytes that did
// arrive, so only the stream's state tells it from a stored zero.
uint64_t ReadBigEndian(std::istream& stream, int size) {
  char bytes[8] = {};
  stream.read(bytes, size);
  if (stream.fail()) return 0;
  return LoadBigEndian(bytes, static_cast<size_t>(size));
}

// False, with the stream failed, when fewer than `size` bytes are left.
bool Holds(std::istream& stream, uint64_t size) {
  if (BytesLeft(stream) >= size) return true;
  stream.setstate(std::ios::failbit);
  return false;
}

}  // namespace

uint32_t ReadUInt32(std::istream& stream) {
  return static_cast<uint32_t>(ReadBigEndian(stream, 4));
}

uint64_t ReadUInt64(std::istream& stream) { return ReadBigEndian(stream, 8); }

bool ReadUInt32Array(std::istream& stream, uint32_t* words, uint32_t count) {
  stream.read(reinterpret_cast<char*>(words), static_cast<std::streamsize>(count) * 4);
  if (stream.fail()) return false;
  const char* bytes = reinterpret_cast<const char*>(words);
  // Converts in place: the four bytes of a word are all loaded before that word is overwritten.
  // The bytes 00 00 01 02 become 258 whatever the host's byte order.
  for (uint32_t i = 0; i < count; ++i) {
    words[i] = static_cast<uint32_t>(LoadBigEndian(bytes + 4 * size_t{i}, 4));
  }
  return true;
}

uint64_t BytesLeft(std::istream& stream) {
  if (stream.fail()) return 0;
  std::istream::pos_type here = stream.tellg();
  stream.seekg(0, std::ios::end);
  std::istream::pos_type end = stream.tellg();
  stream.seekg(here);
  // tellg gives -1 for an unknown position, and that counts as nothing left; with the end before
  // the position, the subtraction would turn into a huge unsigned number.
  if (stream.fail() || here < 0 || end < here) return 0;
  return static_cast<uint64_t>(end - here);
}

bool ReadBytes(std::istream& stream, uint64_t count, std::shared_ptr<char[]>& buffer) {
  if (!Holds(stream, count)) return true;
  if (!AllocateArray(count, buffer)) return false;
  stream.read(buffer.get(), static_cast<std::streamsize>(count));
  return true;
}

bool ReadUInt32Table(std::istream& stream, uint32_t count, std::shared_ptr<uint32_t[]>& table) {
  // Multiplied in 64 bits: in 32 bits a count of 0x40000000 would need 0 bytes and pass the check.
  if (!Holds(stream, uint64_t{count} * 4)) return true;
  if (!AllocateArray(count, table)) return false;
  ReadUInt32Array(stream, table.get(), count);
  return true;
}

}  // namespace io
