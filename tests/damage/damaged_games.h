// The games of the damage test: a base game of every kind of entry, and
// seeded damage to its entries, indexes and data files. The repack tests
// read the same games.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "damage/damage_case.h"
#include "fixtures/fixture_writer.h"

namespace damage {

struct Game {
  std::vector<fixtures::LinkRecord> first, second;
};

// Stored and packed entries, containers nested three deep, an empty entry
// and a short one; LINKDATA2 uses the same entry numbers.
Game BaseGame();

Case MakeCase(const std::string& name, const Game& game);

// Damage to bytes; `width` is the word size: 8 in an index, else 4.
using Damage = std::function<void(std::string& bytes, std::mt19937& random, size_t width)>;

void FlipBits(std::string& bytes, std::mt19937& random, size_t width);
void SwapWords(std::string& bytes, std::mt19937& random, size_t width);
void ZeroWords(std::string& bytes, std::mt19937& random, size_t width);
void PutHugeValue(std::string& bytes, std::mt19937& random, size_t width);
// A size or offset that wraps around the word together with the word
// before it, or (in an index) one that differs by 2^32 from its true value.
void WrapSize(std::string& bytes, std::mt19937& random, size_t width);

// One seeded case: the damage goes into one entry of either pair (so that
// the index still describes it), or into an index or a data file.
Case Damaged(const std::string& family, uint32_t seed, const Damage& damage);

// The cases of seeds 1 to `count`.
std::vector<Case> Seeded(const std::string& family, uint32_t count, const Damage& damage);

// Every entry of the base game cut at every boundary of its structures (the
// words of its tables, its 16-byte entries, its 128-byte chunks), and the
// index cut at every field.
std::vector<Case> Truncations();

// LINKDATA2 with the same entry numbers as LINKDATA: the same entries, other
// bytes under the same names, packed where the other is stored, or the two
// pairs' data files crossed.
std::vector<Case> CollidingPairs();

}  // namespace damage
