// Fingerprints of pairs and the state kept beside them.
#include "repack/fingerprint.h"

#include <sstream>

#include "io/sha256.h"

namespace repack {

namespace {

// SampleHash divides by kSamples - 1, so this must stay above 1. Changing either constant or the
// way the samples are hashed makes the hashes in existing state files stop matching.
constexpr uint64_t kSamples = 256;
constexpr uint64_t kSampleSize = 64 * 1024;
constexpr char kStateHeader[] = "repack state 1";

}  // namespace

std::string SampleHash(const io::ByteSource& data, uint64_t offset, uint64_t size) {
  io::Sha256 hash;
  // The size goes in first, so that two ranges of different lengths differ even where their
  // sampled blocks are alike.
  hash.Update(std::to_string(size) + "\n");
  std::string block;
  // Where the last block starts; 0 when a single block covers the whole range.
  const uint64_t last = size > kSampleSize ? size - kSampleSize : 0;
  for (uint64_t i = 0; i < kSamples; ++i) {
    // The first block starts at 0 and the last, for i = 255, exactly at `last`. For 16 MiB `last`
    // is 16711680 and the step 65536, so the blocks lie end to end; smaller ranges overlap, and
    // larger ones leave gaps that are not hashed.
    const uint64_t at = last * i / (kSamples - 1);
    // Shorter than a full block only when the whole range is; an empty range reads nothing and
    // hashes its size alone.
    block.resize(static_cast<size_t>(std::min(kSampleSize, size - at)));
    if (!block.empty() && !data.read(offset + at, &block[0], block.size())) return "";
    hash.Update(block);
    if (last == 0) break;  // one block holds them all
  }
  return hash.HexDigest();
}

// ParseState splits the fields at white space, so each must be non-empty and free of spaces, and
// their order must match in both functions.
std::string StateText(const PairState& state) {
  std::ostringstream text;
  text << kStateHeader << "\noriginal " << state.originalIndex << " " << state.originalLength << " "
       << state.originalSamples << " " << state.originalTime << "\n";
  for (const PairState::Written& written : state.written) {
    text << "written " << written.index << " " << written.length << " " << written.tail << "\n";
  }
  return text.str();
}

bool ParseState(const std::string& text, PairState& state) {
  state = PairState();
  std::istringstream lines(text);
  std::string line, word;
  if (!std::getline(lines, line) || line != kStateHeader) return false;
  bool hasOriginal = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    fields >> word;
    if (word == "original") {
      fields >> state.originalIndex >> state.originalLength >> state.originalSamples >>
          state.originalTime;
      hasOriginal = !fields.fail();
    } else if (word == "written") {
      PairState::Written written;
      fields >> written.index >> written.length >> written.tail;
      if (fields.fail()) return false;
      state.written.push_back(written);
    } else {
      return false;
    }
  }
  // The `written` lines may be absent, but a text without a complete `original` line is no state.
  return hasOriginal;
}

Standing StandingOf(const PairState& state, const std::string& index, const io::ByteSource& data) {
  const uint64_t length = state.originalLength;
  // The length is compared first, so that the samples lie within the data and the subtractions of
  // `length` below cannot wrap.
  if (data.size < length || SampleHash(data, 0, length) != state.originalSamples) {
    return Standing::kChanged;
  }
  const std::string indexHash = io::Sha256Hex(index);
  // The original index over the original data: what follows them, written
  // by a repack that stopped before its index, is read by nothing.
  if (indexHash == state.originalIndex) {
    // Extra bytes behind the original data make it kOurs, as the pair is then no longer byte for
    // byte the game's.
    return data.size == length ? Standing::kOriginal : Standing::kOurs;
  }
  for (const PairState::Written& written : state.written) {
    // The hash of the tail comes last because it reads the file; entries with another index or
    // length are passed over without it.
    if (written.index == indexHash && written.length == data.size &&
        written.tail == SampleHash(data, length, data.size - length)) {
      return Standing::kOurs;
    }
  }
  return Standing::kChanged;
}

// `data` must hold at least `originalLength` bytes, or the unsigned subtraction wraps. The tail is
// sampled over the same range as in StandingOf, which is what lets the two match.
PairState::Written WrittenOf(const std::string& index, const io::ByteSource& data,
                             uint64_t originalLength) {
  return {io::Sha256Hex(index), data.size,
          SampleHash(data, originalLength, data.size - originalLength)};
}

}  // namespace repack
