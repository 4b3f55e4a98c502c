// Strings packed in blocks, each block kept in memory or in a temporary file.
#include "disk/spilled_strings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <utility>

#include "disk/input_file.h"

namespace disk {

namespace {

constexpr size_t kBlockBytes = 4096;
constexpr size_t kNoTestCap = std::numeric_limits<size_t>::max();

std::atomic<size_t> heldBytesForTests{kNoTestCap};

uint64_t NewIdentity() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// A file block one thread read last, of the sequence `identity` (0: none).
struct KeptBlock {
  uint64_t identity = 0;
  size_t number = 0;
  std::string bytes;
};

// Where one thread's last read of the sequence `identity` began: the
// string `index` at `at` of block `number`, so that reading it again or
// the strings after it goes on from there.
struct Cursor {
  uint64_t identity = 0;
  size_t number = 0;
  uint64_t index = 0;
  size_t at = 0;
};

constexpr size_t kKeptBlocks = 4;
thread_local std::array<KeptBlock, kKeptBlocks> keptBlocks;
thread_local std::array<Cursor, kKeptBlocks> cursors;

// Each string is its length, seven bits a byte from the lowest, the high
// bit set on all but the last, then its bytes.
void PutLength(std::string& block, uint64_t length) {
  for (; length >= 0x80; length >>= 7) block += char(0x80 | (length & 0x7F));
  block += char(length);
}

// Takes the length at `at` of `block`, moving `at` past it. False when the
// block ends first or the length runs past the block.
bool TakeLength(std::string_view block, size_t& at, size_t& length) {
  uint64_t value = 0;
  for (unsigned shift = 0; at < block.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[at++]);
    value |= uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) {
      length = static_cast<size_t>(value);
      return value <= block.size() - at;
    }
  }
  return false;
}

}  // namespace

void SetHeldBytesForTests(std::optional<size_t> heldBytes) {
  heldBytesForTests.store(heldBytes.value_or(kNoTestCap));
}

bool SpillFile::Append(std::string_view bytes, uint64_t& offset) {
  if (failed_) return false;
  if (!file_) {
    file_ = std::make_unique<platform::FileHandle>();
    if (folder_.empty() || !platform::CreateTemporaryFile(folder_, *file_)) {
      file_.reset();
      failed_ = true;
      return false;
    }
  }
  // Bytes the file took only in part are not counted, and it takes no more.
  if (!platform::WriteAll(*file_, bytes.data(), bytes.size())) {
    failed_ = true;
    return false;
  }
  offset = size_;
  size_ += bytes.size();
  return true;
}

bool SpillFile::Read(uint64_t offset, char* bytes, size_t count) const {
  return file_ && ReadAll(*file_, offset, bytes, count);
}

SpilledStrings::SpilledStrings(std::string folder, size_t heldBytes)
    : identity_(NewIdentity()), folder_(folder), file_(std::move(folder)) {
  const size_t forTests = heldBytesForTests.load();
  heldBytes_ = forTests == kNoTestCap ? heldBytes : forTests;
  blockBytes_ = std::min(kBlockBytes, heldBytes_ / 8 + 1);
}

SpilledStrings::SpilledStrings(SpilledStrings&& other) noexcept : SpilledStrings("", 0) {
  *this = std::move(other);
}

SpilledStrings& SpilledStrings::operator=(SpilledStrings&& other) noexcept {
  if (this == &other) return *this;
  heldBytes_ = other.heldBytes_;
  blockBytes_ = other.blockBytes_;
  identity_ = other.identity_;
  blocks_ = std::move(other.blocks_);
  held_ = std::move(other.held_);
  open_ = std::move(other.open_);
  openFirst_ = other.openFirst_;
  size_ = other.size_;
  folder_ = other.folder_;
  file_ = std::move(other.file_);
  other.clear();
  return *this;
}

void SpilledStrings::Append(std::string_view bytes) {
  PutLength(open_, bytes.size());
  open_.append(bytes.data(), bytes.size());
  ++size_;
  if (open_.size() >= blockBytes_) CloseOpenBlock();
}

void SpilledStrings::CloseOpenBlock() {
  Block block{openFirst_, held_.size(), open_.size(), false};
  // A block the file cannot take is held instead: nothing appended is lost.
  if (held_.size() + open_.size() > heldBytes_ && file_.Append(open_, block.offset)) {
    block.inFile = true;
  } else {
    held_ += open_;
  }
  blocks_.push_back(block);
  open_.clear();
  openFirst_ = size_;
}

bool SpilledStrings::BlockBytes(const Block& block, size_t number, std::string_view& bytes) const {
  if (!block.inFile) {
    bytes = std::string_view(held_).substr(block.offset, block.size);
    return true;
  }
  KeptBlock& kept = keptBlocks[identity_ % kKeptBlocks];
  if (kept.identity != identity_ || kept.number != number) {
    kept.identity = 0;
    kept.bytes.resize(block.size);
    if (!file_.Read(block.offset, &kept.bytes[0], block.size)) return false;
    kept.identity = identity_;
    kept.number = number;
  }
  bytes = kept.bytes;
  return true;
}

size_t SpilledStrings::BlockOf(size_t index) const {
  const Cursor& cursor = cursors[identity_ % kKeptBlocks];
  if (cursor.identity == identity_ && cursor.index <= index && index < EndOf(cursor.number)) {
    return cursor.number;
  }
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), index,
                       [](size_t wanted, const Block& block) { return wanted < block.first; });
  return static_cast<size_t>(after - blocks_.begin()) - (index < openFirst_ ? 1 : 0);
}

uint64_t SpilledStrings::EndOf(size_t number) const {
  if (number >= blocks_.size()) return size_;
  return number + 1 < blocks_.size() ? blocks_[number + 1].first : openFirst_;
}

bool SpilledStrings::AppendTo(size_t index, std::string& bytes) const {
  if (index >= size_) return false;
  // The open block counts as the one after the closed ones, the number it
  // keeps when it closes with the same bytes.
  const size_t number = BlockOf(index);
  std::string_view block = open_;
  uint64_t first = openFirst_;
  if (number < blocks_.size()) {
    if (!BlockBytes(blocks_[number], number, block)) return false;
    first = blocks_[number].first;
  }
  Cursor& cursor = cursors[identity_ % kKeptBlocks];
  size_t at = 0, length = 0;
  if (cursor.identity == identity_ && cursor.number == number && cursor.index <= index) {
    first = cursor.index;
    at = cursor.at;
  }
  for (uint64_t k = first; k < index; ++k, at += length) {
    if (!TakeLength(block, at, length)) return false;
  }
  cursor = {identity_, number, index, at};
  if (!TakeLength(block, at, length)) return false;
  bytes.append(block.data() + at, length);
  return true;
}

void SpilledStrings::clear() {
  identity_ = NewIdentity();
  blocks_ = {};
  held_ = {};
  open_ = {};
  openFirst_ = 0;
  size_ = 0;
  file_ = SpillFile(folder_);
}

bool SpilledQueue::TakeFront(std::string& bytes) {
  bytes.clear();
  if (empty() || !strings_.AppendTo(front_, bytes)) return false;
  if (++front_ == strings_.size()) {
    strings_.clear();
    front_ = 0;
  }
  return true;
}

}  // namespace disk
