// The base game of the damage test and the seeded damage to it.
#include "damage/damaged_games.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace damage {

namespace {

using classify::ContentType;
using fixtures::LinkRecord;

// Shortens the calls below; the filler sets apart samples of the same type, so that entries differ
// in their bytes.
std::string Sample(ContentType type, const std::string& filler) {
  return fixtures::SamplePayload(type, filler);
}

// A position, half the time among the first 64 bytes where the tables are.
size_t Position(const std::string& bytes, std::mt19937& random, size_t align) {
  // The first draw picks the range, the second the word in it. With 100 bytes and an align of 8
  // the offset is one of 0 to 56 or one of 0 to 88. Bytes shorter than one word give 0 without a
  // second draw, so callers must cope with a word that runs past the end.
  const size_t limit = (random() % 2 == 0) ? std::min<size_t>(bytes.size(), 64) : bytes.size();
  const size_t words = limit / align;
  return words == 0 ? 0 : (random() % words) * align;
}

// Big-endian, and cut off at the end of the bytes, which never grow. Bits above the width are
// dropped: 0x10000 in 4 bytes is 00 01 00 00, but 0x100000000 is all zeros.
void PutWord(std::string& bytes, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    bytes[at + i] = char(value >> (8 * (width - 1 - i)));
  }
}

// The counterpart of PutWord. Where the bytes end early, those read form a smaller number: 01 02
// alone gives 0x0102.
uint64_t GetWord(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
    value = (value << 8) | uint8_t(bytes[at + i]);
  return value;
}

}  // namespace

Game BaseGame() {
  using namespace fixtures;
  const std::string image = Sample(ContentType::Png, NoiseBytes(500, 1));
  Game game;
  // An entry's place in the list is its number. The tests plant files under anim/0002 and
  // CollidingPairs picks entries by place, so a new order changes what they test; another count
  // also changes which entry a seed damages.
  game.first = {
      StoredEntry(Sample(ContentType::G1t0050, "texture")),
      PackedEntry(MakeZrc({CompressedChunk(image.substr(0, 200)),
                           CompressedChunk(image.substr(200, 200)), image.substr(400)})),
      StoredEntry(MakePk2(
          {MakePk1({MakePk3({Sample(ContentType::G1m, "deep"), Sample(ContentType::Gem, "deep")}),
                    Sample(ContentType::Kps, "middle")}),
           Sample(ContentType::Ktf, "outer")})),
      StoredEntry(MakePk3({Sample(ContentType::Slo, "a"), Sample(ContentType::Wbd, "b"),
                           Sample(ContentType::Wbh, "c")})),
      PackedEntry(
          PackZrc(MakePk1({Sample(ContentType::G1c, "d"), Sample(ContentType::Gfx, "e")}), 64)),
      StoredEntry("ab"),
      StoredEntry(""),
      StoredEntry(Sample(ContentType::Wav, "sound")),
  };
  game.second = {
      StoredEntry(Sample(ContentType::G1m, "second")),
      PackedEntry(PackZrc(Sample(ContentType::Ksh, "second"), 16)),
      StoredEntry(MakePk1({Sample(ContentType::Clk, "f"), Sample(ContentType::O2o, "g")})),
  };
  return game;
}

// Always fills the second pair, which Damaged and CollidingPairs rely on when they dereference it.
Case MakeCase(const std::string& name, const Game& game) {
  Case made;
  made.name = name;
  made.first = fixtures::MakeLinkData(game.first);
  made.second = fixtures::MakeLinkData(game.second);
  return made;
}

void FlipBits(std::string& bytes, std::mt19937& random, size_t) {
  for (int flips = 1 + int(random() % 4); flips > 0 && !bytes.empty(); --flips) {
    // From C++17 on, the right side of an assignment is evaluated first: the bit is drawn before
    // the position, so a seed gives the same flips with every compiler. Two flips may hit the same
    // bit and cancel out.
    bytes[Position(bytes, random, 1)] ^= char(1 << (random() % 8));
  }
}

void SwapWords(std::string& bytes, std::mt19937& random, size_t width) {
  if (bytes.size() < 2 * width) return;
  const size_t a = Position(bytes, random, width), b = Position(bytes, random, width);
  // Both offsets are multiples of the width, so two words are either the same one, and nothing
  // changes, or do not overlap.
  for (size_t i = 0; i < width && std::max(a, b) + i < bytes.size(); ++i)
    std::swap(bytes[a + i], bytes[b + i]);
}

void ZeroWords(std::string& bytes, std::mt19937& random, size_t width) {
  for (int words = 1 + int(random() % 2); words > 0; --words) {
    PutWord(bytes, Position(bytes, random, width), 0, width);
  }
}

void PutHugeValue(std::string& bytes, std::mt19937& random, size_t width) {
  static const uint64_t values[] = {
      0xFFFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000,
      0x7FFFFFFF,         0x40000001,         0x10000,    0xFFFF,     0xFFFE,
      0x100000000,        0x1000001};
  // One draw after the other: the order of a call's arguments differs between compilers.
  const size_t at = Position(bytes, random, width);
  // In a 4-byte word only the low half of a value remains: 0x8000000000000000 and 0x100000000
  // become 0, and 0xFFFFFFFFFFFFFFFF becomes 0xFFFFFFFF.
  PutWord(bytes, at, values[random() % std::size(values)], width);
}

void WrapSize(std::string& bytes, std::mt19937& random, size_t width) {
  // At least one word in, so that there is a word before it to read.
  const size_t at = std::max(Position(bytes, random, width), width);
  const uint64_t before = GetWord(bytes, at - width, width);
  const uint64_t modulus = width == 8 ? 0 : uint64_t{1} << 32;  // 2^64 wraps by itself
  // The two words add up to 0 to 63 once the sum wraps. In 4 bytes, with 16 before and a draw of
  // 5, the value is 0xFFFFFFF5, and 16 more gives 5. For 8 bytes the modulus of 0 makes the mask
  // all ones.
  uint64_t value = (modulus - before + random() % 64) & (modulus - 1);
  // Half the time in an index, the low 32 bits stay right: 0x200 becomes 0x100000200, which looks
  // true to code that narrows it.
  if (width == 8 && random() % 2 == 0) value = GetWord(bytes, at, width) + (uint64_t{1} << 32);
  PutWord(bytes, at, value, width);
}

Case Damaged(const std::string& family, uint32_t seed, const Damage& damage) {
  std::mt19937 random(seed);
  Game game = BaseGame();
  const bool second = random() % 4 == 0;
  // Of ten draws, 0 to 5 damage an entry, 6 and 7 an index, 8 and 9 a data file.
  const unsigned where = random() % 10;
  if (where < 6) {
    std::vector<LinkRecord>& records = second ? game.second : game.first;
    std::string& bytes = records[random() % records.size()].bytes;
    // Done before MakeCase builds the index. An entry without bytes stays as it is, and the case
    // is then the undamaged base game.
    if (!bytes.empty()) damage(bytes, random, 4);
  }
  Case made = MakeCase(family + " seed " + std::to_string(seed), game);
  fixtures::LinkDataFiles& pair = second ? *made.second : made.first;
  if (where >= 6 && where < 8) damage(pair.index, random, 8);
  if (where >= 8) damage(pair.data, random, 4);
  return made;
}

std::vector<Case> Seeded(const std::string& family, uint32_t count, const Damage& damage) {
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= count; ++seed) cases.push_back(Damaged(family, seed, damage));
  return cases;
}

std::vector<Case> Truncations() {
  std::vector<Case> cases;
  const Game base = BaseGame();
  for (bool second : {false, true}) {
    const std::vector<LinkRecord>& records = second ? base.second : base.first;
    for (size_t entry = 0; entry < records.size(); ++entry) {
      const size_t size = records[entry].bytes.size();
      for (size_t cut = 0; cut < size; ++cut) {
        // A 100-byte entry is cut at 0, 4 and so on to 60, then at 64, 80 and 96: 19 cases. The
        // full length is not among them.
        if (!(cut < 64 ? cut % 4 == 0 : cut % 16 == 0)) continue;
        Game game = base;
        (second ? game.second : game.first)[entry].bytes.resize(cut);
        cases.push_back(MakeCase("entry " + std::to_string(entry) +
                                     (second ? " of LINKDATA2" : "") + " cut at " +
                                     std::to_string(cut),
                                 game));
      }
    }
  }
  const fixtures::LinkDataFiles index = fixtures::MakeLinkData(base.first);
  for (size_t cut = 0; cut < index.index.size(); cut += 4) {
    Case made = MakeCase("index cut at " + std::to_string(cut), base);
    made.first.index.resize(cut);
    cases.push_back(made);
  }
  return cases;
}

std::vector<Case> CollidingPairs() {
  const Game base = BaseGame();
  std::vector<Case> cases;
  Game same = base;
  same.second = base.first;
  cases.push_back(MakeCase("LINKDATA2 equal to LINKDATA", same));
  Game swapped = base;
  // Entry 0 is now packed here and stored in LINKDATA, and entry 1 the other way round.
  swapped.second = {base.first[1], base.first[0], base.first[3], base.first[2]};
  cases.push_back(MakeCase("LINKDATA2 with packed and stored entries swapped", swapped));
  Case crossed = MakeCase("the pairs' data files crossed", base);
  // Each index now describes the other pair's data.
  std::swap(crossed.first.data, crossed.second->data);
  cases.push_back(crossed);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Case flipped = Damaged("LINKDATA2 equal to LINKDATA, bit flips", seed, FlipBits);
    // Replaces the whole second pair, along with any damage the seed put there; damage to the
    // first pair stays.
    flipped.second = MakeCase("", same).second;
    std::mt19937 random(seed);
    FlipBits(flipped.second->data, random, 4);
    cases.push_back(flipped);
  }
  return cases;
}

}  // namespace damage
