// Sequences of byte strings that hold a fixed amount in memory and put the
// rest in a temporary file, so that a list of any length takes bounded room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace disk {

// From now on every SpilledStrings made holds at most `heldBytes` in memory
// (its blocks then a few bytes long), whatever cap it is given; nullopt
// gives each its own cap again. For the tests of spilling on small inputs.
void SetHeldBytesForTests(std::optional<size_t> heldBytes);

// A temporary file in `folder` (platform::CreateTemporaryFile), made when
// first written to, that takes blocks of bytes one after another and gives
// them back; it is gone with this.
class SpillFile {
 public:
  explicit SpillFile(std::string folder) : folder_(std::move(folder)) {}

  // Appends `bytes`, which begin at `offset` in the file. False when the
  // file cannot be made (always for an empty folder) or take them all;
  // it then takes nothing more, so that the offsets of the blocks in it
  // stay right.
  bool Append(std::string_view bytes, uint64_t& offset);
  // Reads `count` bytes at `offset`. False when they cannot all be read.
  bool Read(uint64_t offset, char* bytes, size_t count) const;
  // Whether an Append failed.
  bool failed() const { return failed_; }
  // The bytes it holds.
  uint64_t size() const { return size_; }

 private:
  std::string folder_;
  std::unique_ptr<platform::FileHandle> file_;
  uint64_t size_ = 0;
  bool failed_ = false;
};

// An append-only sequence of byte strings, read back by index. The strings
// are packed in blocks of about 4 KiB; the blocks are held in memory while
// they take at most `heldBytes`, and each later block is appended to a
// temporary file in `folder` (platform::CreateTemporaryFile) that is gone
// with the sequence. What costs memory per string past the cap is nothing:
// one index entry per block. A temporary file that cannot be made or take a
// block leaves that block, and every later one, in memory, so that nothing
// appended is lost; an empty `folder` keeps every block in memory.
//
// Reads (Get, size) may run on many threads at once, while nothing is
// appended; each thread keeps the last file block it read of a few
// sequences, so that reading in order reads each block once.
class SpilledStrings {
 public:
  SpilledStrings(std::string folder, size_t heldBytes);
  SpilledStrings(SpilledStrings&& other) noexcept;
  SpilledStrings& operator=(SpilledStrings&& other) noexcept;
  SpilledStrings(const SpilledStrings&) = delete;
  SpilledStrings& operator=(const SpilledStrings&) = delete;
  ~SpilledStrings() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // True once a block went to the temporary file.
  bool spilled() const { return file_.size() != 0; }

  void Append(std::string_view bytes);

  // Appends the string at `index` to `bytes`. False, with `bytes` as it
  // was, when `index` is past the end or its block cannot be read back
  // from the temporary file.
  bool AppendTo(size_t index, std::string& bytes) const;

  // Empties the sequence and lets its temporary file go.
  void clear();

 private:
  struct Block {
    uint64_t first;   // the index of its first string
    uint64_t offset;  // where it is in the temporary file, or in held_
    uint64_t size;
    bool inFile;
  };

  void CloseOpenBlock();
  bool BlockBytes(const Block& block, size_t number, std::string_view& bytes) const;
  // The number of the block that holds string `index`; blocks_.size() for
  // the open block.
  size_t BlockOf(size_t index) const;
  // The index after the last string of block `number`.
  uint64_t EndOf(size_t number) const;

  size_t heldBytes_;
  size_t blockBytes_;
  uint64_t identity_;  // names this sequence's contents in the threads' kept blocks
  std::vector<Block> blocks_;
  std::string held_;        // the blocks held in memory, one after another
  std::string open_;        // the block being filled, always in memory
  uint64_t openFirst_ = 0;  // the index of its first string
  size_t size_ = 0;
  std::string folder_;  // where its file is made, once again after clear
  SpillFile file_;
};

// A first-in first-out queue of strings on SpilledStrings: pushed at the
// back, taken from the front. Its room is let go each time it runs empty.
class SpilledQueue {
 public:
  SpilledQueue(std::string folder, size_t heldBytes) : strings_(std::move(folder), heldBytes) {}

  bool empty() const { return front_ == strings_.size(); }
  void push_back(std::string_view bytes) { strings_.Append(bytes); }
  // Takes the string at the front into `bytes`. False when the queue is
  // empty or the string cannot be read back; it is then not taken.
  bool TakeFront(std::string& bytes);

 private:
  SpilledStrings strings_;
  size_t front_ = 0;
};

}  // namespace disk
