// What tells whether a pair of the game is still the one repack wrote or
// kept: the hash of its index, and of its data file the length and the
// hash of samples spread over it. The state that --in-place keeps beside a
// pair records the game's own pair and what repack left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_source.h"

namespace repack {

// The hash of samples of the `size` bytes at `offset` of `data`: 256
// blocks of 64 KiB spread evenly over them, the last one among them, and
// the size. Empty when a read fails.
std::string SampleHash(const io::ByteSource& data, uint64_t offset, uint64_t size);

struct PairState {
  // The game's own pair when repack first kept it.
  std::string originalIndex;  // SHA-256 of the index
  uint64_t originalLength = 0;
  std::string originalSamples;  // SampleHash of the data file
  int64_t originalTime = 0;     // the time of the pair's last change then

  // What repack left of the pair, and what it is about to leave: the hash
  // of the index, the data file's length, the SampleHash of what follows
  // the original data.
  struct Written {
    std::string index;
    uint64_t length = 0;
    std::string tail;
  };
  std::vector<Written> written;
};

// The text of a state file, and back. False for a text that is not one.
std::string StateText(const PairState& state);
bool ParseState(const std::string& text, PairState& state);

enum class Standing {
  kOurs,      // the original, or what repack wrote over it
  kOriginal,  // the game's own pair, byte for byte
  kChanged,   // neither: changed by an update, a check of the game files or a hand
};

// How the pair of index `index` and data file `data` stands to `state`.
Standing StandingOf(const PairState& state, const std::string& index, const io::ByteSource& data);

// The record of what repack leaves: the index `index` over `data`, whose
// first `originalLength` bytes are the original's.
PairState::Written WrittenOf(const std::string& index, const io::ByteSource& data,
                             uint64_t originalLength);

}  // namespace repack
