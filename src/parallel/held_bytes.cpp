// The blocks of HeldBytes and its stream buffer.
#include "parallel/held_bytes.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace parallel {

namespace {

// The blocks no HeldBytes holds.
struct KeptBlocks {
  // Guards `blocks`, which any thread may take from or give to.
  std::mutex mutex;
  std::vector<std::unique_ptr<char[]>> blocks;
};

KeptBlocks& Kept() {
  // Made on first use, which the language keeps to one thread.
  static KeptBlocks kept;
  return kept;
}

}  // namespace

void HeldBytes::GiveBack::operator()(char* block) const {
  // Owns the block before anything can throw, and is declared ahead of the lock, so that a block
  // not kept is freed after the mutex is released.
  std::unique_ptr<char[]> owned(block);
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  // This runs as a deleter, possibly inside a destructor, so no exception may leave it.
  try {
    kept.blocks.push_back(std::move(owned));
  } catch (const std::bad_alloc&) {
    // Not kept: the block is freed.
  }
}

HeldBytes::Block HeldBytes::NewBlock() {
  KeptBlocks& kept = Kept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (!kept.blocks.empty()) {
      // Moves the block from a plain owner, which would free it, to one whose deleter returns it
      // here.
      Block block(kept.blocks.back().release());
      kept.blocks.pop_back();
      return block;
    }
  }
  return Block(new (std::nothrow) char[kBlockSize]);
}

bool HeldBytes::Append(const char* bytes, size_t size, const Reserve& reserve) {
  // Unused bytes at the end of the blocks. With two blocks and 100000 bytes held, room is 31072;
  // appending 40000 more needs 8928 beyond it, hence one new block and a reservation of 65536.
  const uint64_t room = blocks_.size() * kBlockSize - size_;
  if (size > room) {
    const uint64_t newBlocks = (size - room + kBlockSize - 1) / kBlockSize;
    if (!reserve(newBlocks * kBlockSize)) return false;
    for (uint64_t i = 0; i < newBlocks; ++i) {
      Block block = NewBlock();
      if (!block) return false;
      blocks_.push_back(std::move(block));
    }
  }
  while (size > 0) {
    const size_t at = static_cast<size_t>(size_ % kBlockSize);
    // Stops at the end of the current block; the next round begins at the start of the following
    // one.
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
  // An end-of-file argument brings no byte to store, and any value but eof reports success.
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char value = traits_type::to_char_type(byte);
  return bytes_.Append(&value, 1, reserve_) ? byte : traits_type::eof();
}

std::streamsize HeldBytesBuffer::xsputn(const char* bytes, std::streamsize count) {
  // All or nothing: a refused append reports no bytes taken, which makes the stream's write fail.
  return bytes_.Append(bytes, static_cast<size_t>(count), reserve_) ? count : 0;
}

}  // namespace parallel
