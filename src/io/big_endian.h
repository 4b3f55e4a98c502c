// Big-endian words in memory, loaded and stored by one pair of functions,
// so that the readers and the writers of the formats share one byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace io {

// A 32-bit word holds the values below this: the limit of every offset,
// size and count that the formats store in one.
constexpr uint64_t kWordLimit = uint64_t{1} << 32;

// The `size` bytes at `bytes` (at most 8) as a big-endian number.
inline uint64_t LoadBigEndian(const char* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Stores the low `size` bytes of `value` (at most 8) at `bytes`, most
// significant first.
inline void StoreBigEndian(char* bytes, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

// The 32-bit word at `at` of `bytes`, which must hold it.
inline uint32_t LoadWord(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(LoadBigEndian(bytes.data() + at, 4));
}

inline void StoreWord(std::string& bytes, size_t at, uint32_t word) {
  StoreBigEndian(&bytes[at], word, 4);
}

// The four bytes of a 32-bit word.
inline std::string WordBytes(uint32_t word) {
  std::string bytes(4, '\0');
  StoreWord(bytes, 0, word);
  return bytes;
}

}  // namespace io
