// The blocks of HeldBytes and its stream buffer.
#include "pipeline/held_bytes.h"

#include <algorithm>
#include <new>

namespace pipeline {

bool HeldBytes::Append(const char* bytes, size_t size, const Reserve& reserve) {
  const uint64_t room = blocks_.size() * kBlockSize - size_;
  if (size > room) {
    // Rounds up to whole blocks. Were kBlockSize 10, 25 bytes with 4 of room would lack 21, and
    // (21 + 9) / 10 gives 3 blocks. The reservation is asked for before any is allocated, and a
    // refusal leaves the content as it was.
    const uint64_t newBlocks = (size - room + kBlockSize - 1) / kBlockSize;
    if (!reserve(newBlocks * kBlockSize)) return false;
    for (uint64_t i = 0; i < newBlocks; ++i) {
      std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
      if (!block) return false;
      blocks_.push_back(std::move(block));
    }
  }
  while (size > 0) {
    // size_ is also the write position, so each turn copies up to the end of one block at most.
    const size_t at = static_cast<size_t>(size_ % kBlockSize);
    const size_t taken = std::min(size, kBlockSize - at);
    std::copy(bytes, bytes + taken, blocks_[static_cast<size_t>(size_ / kBlockSize)].get() + at);
    bytes += taken;
    size -= taken;
    size_ += taken;
  }
  return true;
}

bool HeldBytes::WriteTo(std::ostream& output) const {
  for (size_t i = 0; i < blocks_.size() && output; ++i) {
    const uint64_t taken = std::min<uint64_t>(size_ - i * kBlockSize, kBlockSize);
    output.write(blocks_[i].get(), static_cast<std::streamsize>(taken));
  }
  return !output.fail();
}

HeldBytesBuffer::int_type HeldBytesBuffer::overflow(int_type byte) {
  // An eof argument carries no byte to store; not_eof reports success without appending.
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char value = traits_type::to_char_type(byte);
  return bytes_.Append(&value, 1, reserve_) ? byte : traits_type::eof();
}

std::streamsize HeldBytesBuffer::xsputn(const char* bytes, std::streamsize count) {
  // Append copies either all the bytes or none, so the count is full or 0, and 0 makes the writing
  // stream set its badbit.
  return bytes_.Append(bytes, static_cast<size_t>(count), reserve_) ? count : 0;
}

}  // namespace pipeline
