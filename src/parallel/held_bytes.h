// Bytes a helper holds for the driver, in blocks of 64 KiB taken within the
// work-ahead's budget: memory that never moves as it grows, is counted as it
// is taken, and is of one size. Freed blocks are kept for the next bytes of
// any thread, so that the memory they take is no more than the budget lets
// be held at once, whichever thread filled them and whichever freed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace parallel {

class HeldBytes {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  using Reserve = std::function<bool(uint64_t bytes)>;

  // Appends `size` bytes, taking budget for each new block. False, with
  // nothing appended, when the budget refuses a block or memory runs out.
  bool Append(const char* bytes, size_t size, const Reserve& reserve);

  uint64_t size() const { return size_; }

  // Writes the bytes to `output`, a block at a time. False when it fails.
  bool WriteTo(std::ostream& output) const;

 private:
  // Gives a block back to the blocks kept for the next bytes.
  struct GiveBack {
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char[], GiveBack>;

  static Block NewBlock();  // a kept block, or a new one; null when memory runs out

  std::vector<Block> blocks_;
  uint64_t size_ = 0;
};

// An output stream buffer that appends to HeldBytes; a refused append fails
// the stream, as a full disk would.
class HeldBytesBuffer : public std::streambuf {
 public:
  HeldBytesBuffer(HeldBytes& bytes, const HeldBytes::Reserve& reserve)
      : bytes_(bytes), reserve_(reserve) {}

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  HeldBytes& bytes_;
  const HeldBytes::Reserve& reserve_;
};

}  // namespace parallel
