// The fingerprints that tell a pair again: the sample hash changes with a
// byte at either end, anywhere in the last 64 KiB and in the last block,
// and over a few blocks on either side of each block's end; and a pair is
// the original or what repack wrote only while its data bytes are, not
// just its index and length.
#include "repack/fingerprint.h"

#include <gtest/gtest.h>

#include <set>

#include "fixtures/fixture_writer.h"
#include "io/sha256.h"

namespace {

using repack::PairState;
using repack::SampleHash;
using repack::Standing;

constexpr uint64_t kBlock = 64 * 1024;

// Lengths that are and are not whole blocks, up to 256 blocks and past them.
const uint64_t kLengths[] = {1,
                             100,
                             kBlock - 1,
                             kBlock,
                             kBlock + 1,
                             3 * kBlock,
                             3 * kBlock + 100,
                             256 * kBlock,
                             257 * kBlock,
                             300 * kBlock + 12345};

// The offsets of a part of `size` bytes whose byte the hash must see: its
// first and last byte, the first of its last 64 KiB and of its last block,
// and, of a part of a few blocks, those on both sides of every block's end.
std::set<uint64_t> CountedOffsets(uint64_t size) {
  std::set<uint64_t> offsets = {0, size - 1, size - std::min(size, kBlock),
                                (size - 1) / kBlock * kBlock};
  for (uint64_t end = kBlock; size <= 8 * kBlock && end < size; end += kBlock) {
    offsets.insert({end - 1, end});
  }
  return offsets;
}

std::string HashOf(const std::string& bytes, uint64_t offset, uint64_t size) {
  return SampleHash(io::MemorySource(bytes), offset, size);
}

// A part of the bytes between others, as the bytes that follow the
// original data are hashed: each counted byte changes the hash, and the
// bytes around the part do not.
TEST(SampleHashTest, EveryCountedByteOfThePartChangesItAndNoneAroundIt) {
  constexpr uint64_t kBefore = 7;
  for (uint64_t size : kLengths) {
    SCOPED_TRACE("a part of " + std::to_string(size) + " bytes");
    std::string bytes = fixtures::NoiseBytes(kBefore + size + 5, static_cast<uint32_t>(size));
    const std::string hash = HashOf(bytes, kBefore, size);
    ASSERT_FALSE(hash.empty());
    for (uint64_t offset : CountedOffsets(size)) {
      bytes[kBefore + offset] ^= 1;
      EXPECT_NE(HashOf(bytes, kBefore, size), hash) << "a change at " << offset;
      bytes[kBefore + offset] ^= 1;
    }
    if (size > 8 * kBlock) continue;
    for (uint64_t outside : {kBefore - 1, kBefore + size}) {
      bytes[outside] ^= 1;
      EXPECT_EQ(HashOf(bytes, kBefore, size), hash) << "a change at " << outside;
      bytes[outside] ^= 1;
    }
  }
}

// An index and the data file under it.
struct Pair {
  std::string index;
  std::string data;
};

Pair Changed(Pair pair, uint64_t at) {
  pair.data[at] ^= 1;
  return pair;
}

// The state that an in-place repack keeps of `original` once it wrote
// `ours`, read back from its text.
PairState StateOf(const Pair& original, const Pair& ours) {
  PairState state;
  state.originalIndex = io::Sha256Hex(original.index);
  state.originalLength = original.data.size();
  state.originalSamples = SampleHash(io::MemorySource(original.data), 0, original.data.size());
  state.written = {
      repack::WrittenOf(ours.index, io::MemorySource(ours.data), original.data.size())};
  PairState read;
  EXPECT_TRUE(repack::ParseState(repack::StateText(state), read));
  return read;
}

const char* NameOf(Standing standing) {
  switch (standing) {
    case Standing::kOurs:
      return "ours";
    case Standing::kOriginal:
      return "the original";
    case Standing::kChanged:
      return "changed";
  }
  return "?";
}

// Pairs of the index and length that the state records, with data bytes
// changed in place, at the ends of the original data, of what repack
// appended, and in the middle where every block is sampled.
TEST(StandingTest, APairWithOtherDataBytesIsChangedThoughItsIndexAndLengthAreTheSame) {
  for (uint64_t length : {uint64_t{1000}, 5 * kBlock + 7}) {
    SCOPED_TRACE("original data of " + std::to_string(length) + " bytes");
    const Pair original{std::string(64, 'i'), fixtures::NoiseBytes(length, 1)};
    const Pair ours{std::string(96, 'o'), original.data + fixtures::NoiseBytes(3 * kBlock + 9, 2)};
    const uint64_t end = ours.data.size();
    const PairState state = StateOf(original, ours);
    struct Case {
      const char* name;
      Pair pair;
      Standing standing;
    };
    const Case cases[] = {
        {"the original", original, Standing::kOriginal},
        {"what repack wrote", ours, Standing::kOurs},
        {"the original index over what repack appended",
         {original.index, ours.data},
         Standing::kOurs},
        {"the original, its first data byte changed", Changed(original, 0), Standing::kChanged},
        {"the original, its last data byte changed", Changed(original, length - 1),
         Standing::kChanged},
        {"the original, a byte in its middle changed", Changed(original, length / 2),
         Standing::kChanged},
        {"the original, a byte of its last block changed",
         Changed(original, (length - 1) / kBlock * kBlock), Standing::kChanged},
        {"what repack wrote, the original's last byte changed", Changed(ours, length - 1),
         Standing::kChanged},
        {"what repack wrote, the first appended byte changed", Changed(ours, length),
         Standing::kChanged},
        {"what repack wrote, its last byte changed", Changed(ours, end - 1), Standing::kChanged},
        {"the original, a byte shorter",
         {original.index, original.data.substr(0, length - 1)},
         Standing::kChanged},
        {"what repack wrote, a byte longer", {ours.index, ours.data + '\0'}, Standing::kChanged},
        {"an index of neither over what repack wrote",
         {original.index + "x", ours.data},
         Standing::kChanged},
    };
    for (const auto& test : cases) {
      EXPECT_STREQ(
          NameOf(repack::StandingOf(state, test.pair.index, io::MemorySource(test.pair.data))),
          NameOf(test.standing))
          << test.name;
    }
  }
}

}  // namespace
