// SHA-256, for fingerprints of game files and the manifests of mod folders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace io {

class Sha256 {
 public:
  Sha256();
  void Update(const char* bytes, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest as 64 lower-case hexadecimal digits. Ends the hash.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  std::array<uint32_t, 8> state_;
  unsigned char pending_[64];
  size_t pendingSize_ = 0;
  uint64_t length_ = 0;  // bytes hashed
};

// The digest of `bytes`, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace io
