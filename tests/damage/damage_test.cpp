// Damaged game folders run through the real program: seeded corruptions of
// every kind and file-system traps, each case held to the rules of
// damage_case.h. A failure names the family and seed of each broken case.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "damage/damage_case.h"

namespace {

using namespace damage;
using classify::ContentType;
using fixtures::LinkRecord;

struct Game {
  std::vector<LinkRecord> first, second;
};

std::string Sample(ContentType type, const std::string& filler) {
  return fixtures::SamplePayload(type, filler);
}

// Stored and packed entries, containers nested three deep, an empty entry
// and a short one; LINKDATA2 uses the same entry numbers.
Game BaseGame() {
  using namespace fixtures;
  const std::string image = Sample(ContentType::Png, NoiseBytes(500, 1));
  Game game;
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

Case MakeCase(const std::string& name, const Game& game) {
  Case made;
  made.name = name;
  made.first = fixtures::MakeLinkData(game.first);
  made.second = fixtures::MakeLinkData(game.second);
  return made;
}

// ---- Damage to bytes; `width` is the word size: 8 in an index, else 4 ----

using Damage = std::function<void(std::string& bytes, std::mt19937& random, size_t width)>;

// A position, half the time among the first 64 bytes where the tables are.
size_t Position(const std::string& bytes, std::mt19937& random, size_t align) {
  const size_t limit = (random() % 2 == 0) ? std::min<size_t>(bytes.size(), 64) : bytes.size();
  const size_t words = limit / align;
  return words == 0 ? 0 : (random() % words) * align;
}

void PutWord(std::string& bytes, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    bytes[at + i] = char(value >> (8 * (width - 1 - i)));
  }
}

uint64_t GetWord(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
    value = (value << 8) | uint8_t(bytes[at + i]);
  return value;
}

void FlipBits(std::string& bytes, std::mt19937& random, size_t) {
  for (int flips = 1 + int(random() % 4); flips > 0 && !bytes.empty(); --flips) {
    bytes[Position(bytes, random, 1)] ^= char(1 << (random() % 8));
  }
}

void SwapWords(std::string& bytes, std::mt19937& random, size_t width) {
  if (bytes.size() < 2 * width) return;
  const size_t a = Position(bytes, random, width), b = Position(bytes, random, width);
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
  PutWord(bytes, Position(bytes, random, width), values[random() % std::size(values)], width);
}

// A size or offset that wraps around the word together with the word
// before it, or (in an index) one that differs by 2^32 from its true value.
void WrapSize(std::string& bytes, std::mt19937& random, size_t width) {
  const size_t at = std::max(Position(bytes, random, width), width);
  const uint64_t before = GetWord(bytes, at - width, width);
  const uint64_t modulus = width == 8 ? 0 : uint64_t{1} << 32;  // 2^64 wraps by itself
  uint64_t value = (modulus - before + random() % 64) & (modulus - 1);
  if (width == 8 && random() % 2 == 0) value = GetWord(bytes, at, width) + (uint64_t{1} << 32);
  PutWord(bytes, at, value, width);
}

// One seeded case: the damage goes into one entry of either pair (so that
// the index still describes it), or into an index or a data file.
Case Damaged(const std::string& family, uint32_t seed, const Damage& damage) {
  std::mt19937 random(seed);
  Game game = BaseGame();
  const bool second = random() % 4 == 0;
  const unsigned where = random() % 10;
  if (where < 6) {
    std::vector<LinkRecord>& records = second ? game.second : game.first;
    std::string& bytes = records[random() % records.size()].bytes;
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

void ExpectAllHold(const std::vector<Case>& cases) {
  const std::vector<std::string> problems = RunCases(cases);
  std::string report;
  for (size_t i = 0; i < problems.size() && i < 20; ++i) report += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << cases.size()
                                << " cases broke a rule:\n"
                                << report;
}

TEST(DamageTest, BitFlips) { ExpectAllHold(Seeded("bit flips", 400, FlipBits)); }

TEST(DamageTest, SwappedAndZeroedWords) {
  std::vector<Case> cases = Seeded("swapped words", 150, SwapWords);
  for (Case& zeroed : Seeded("zeroed words", 150, ZeroWords)) cases.push_back(zeroed);
  ExpectAllHold(cases);
}

TEST(DamageTest, HugeAndWrappingValues) {
  std::vector<Case> cases = Seeded("huge values", 150, PutHugeValue);
  for (Case& wrapped : Seeded("wrapping sizes", 100, WrapSize)) cases.push_back(wrapped);
  ExpectAllHold(cases);
}

// Every entry cut at every boundary of its structures (the words of its
// tables, its 16-byte entries, its 128-byte chunks), and the index cut at
// every field.
TEST(DamageTest, TruncationAtEveryBoundary) {
  std::vector<Case> cases;
  const Game base = BaseGame();
  for (bool second : {false, true}) {
    const std::vector<LinkRecord>& records = second ? base.second : base.first;
    for (size_t entry = 0; entry < records.size(); ++entry) {
      const size_t size = records[entry].bytes.size();
      for (size_t cut = 0; cut < size; ++cut) {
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
  ExpectAllHold(cases);
}

// LINKDATA2 with the same entry numbers as LINKDATA: the same entries, other
// bytes under the same names, packed where the other is stored, or the two
// pairs' files crossed.
TEST(DamageTest, CollidingPairs) {
  const Game base = BaseGame();
  std::vector<Case> cases;
  Game same = base;
  same.second = base.first;
  cases.push_back(MakeCase("LINKDATA2 equal to LINKDATA", same));
  Game swapped = base;
  swapped.second = {base.first[1], base.first[0], base.first[3], base.first[2]};
  cases.push_back(MakeCase("LINKDATA2 with packed and stored entries swapped", swapped));
  Case crossed = MakeCase("the pairs' data files crossed", base);
  std::swap(crossed.first.data, crossed.second->data);
  cases.push_back(crossed);
  Case blocked = MakeCase("a file in place of the LINKDATA2 folder", base);
  blocked.planted["LINKDATA/LINKDATA2"] = "not a folder";
  cases.push_back(blocked);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Case flipped = Damaged("LINKDATA2 equal to LINKDATA, bit flips", seed, FlipBits);
    flipped.second = MakeCase("", same).second;
    std::mt19937 random(seed);
    FlipBits(flipped.second->data, random, 4);
    cases.push_back(flipped);
  }
  ExpectAllHold(cases);
}

// A file where the program wants a folder: each kind folder, the working
// folder itself, an entry folder.
TEST(DamageTest, FilesInPlaceOfFolders) {
  std::vector<Case> cases;
  for (const char* folder : {"bin", "images", "models", "sounds", "textures", "unknown", "wbd",
                             "anim", "gem", "", "anim/0002"}) {
    Case made = MakeCase(std::string("a file in place of LINKDATA/") + folder, BaseGame());
    made.planted[std::string("LINKDATA") + (*folder ? "/" : "") + folder] = "not a folder";
    cases.push_back(made);
  }
  ExpectAllHold(cases);
}

// Folders and files that cannot be read or written.
TEST(DamageTest, UnreadableAndUnwritable) {
  if (!PermissionsHold()) GTEST_SKIP() << "chmod does not hold against this process";
  struct Setting {
    const char* planted;  // a folder (ending with '/') or file placed first, or ""
    Trap trap;
  };
  const Setting settings[] = {
      {"", {"LINKDATA.IDX", Trap::Unreadable}},
      {"", {"LINKDATA.BIN", Trap::Unreadable}},
      {"", {"LINKDATA2.IDX", Trap::Unreadable}},
      {"", {".", Trap::ReadOnly}},
      {"LINKDATA/", {"LINKDATA", Trap::ReadOnly}},
      {"LINKDATA/", {"LINKDATA", Trap::Unreadable}},
      {"LINKDATA/textures/", {"LINKDATA/textures", Trap::ReadOnly}},
      {"LINKDATA/anim/", {"LINKDATA/anim", Trap::ReadOnly}},
      {"LINKDATA/anim/0002/", {"LINKDATA/anim/0002", Trap::ReadOnly}},
      {"LINKDATA/LINKDATA2/", {"LINKDATA/LINKDATA2", Trap::ReadOnly}},
      {"LINKDATA/old/", {"LINKDATA/old", Trap::Unreadable}},
      {"LINKDATA/old.bin", {"LINKDATA/old.bin", Trap::Unreadable}},
      {"LINKDATA/old.zrc", {"LINKDATA/old.zrc", Trap::Unreadable}},
  };
  std::vector<Case> cases;
  for (const Setting& setting : settings) {
    Case made =
        MakeCase(std::string(setting.trap.kind == Trap::ReadOnly ? "read-only " : "unreadable ") +
                     setting.trap.path,
                 BaseGame());
    if (*setting.planted) made.planted[setting.planted] = Sample(ContentType::Png, "old");
    made.traps.push_back(setting.trap);
    cases.push_back(made);
  }
  ExpectAllHold(cases);
}

// Containers and entry files that cannot be deleted or moved.
TEST(DamageTest, UndeletableFiles) {
  if (!ImmutableFilesWork()) GTEST_SKIP() << "files cannot be made immutable here";
  using namespace fixtures;
  const std::pair<const char*, std::string> files[] = {
      {"LINKDATA/anim/0900.pk2", Sample(ContentType::Pk2, "")},
      {"LINKDATA/wbd/0901.pk1", Sample(ContentType::Pk1, "")},
      {"LINKDATA/gem/0902.pk3", Sample(ContentType::Pk3, "")},
      {"LINKDATA/0903.zrc", PackZrc(Sample(ContentType::G1m, "packed"), 32)},
      {"LINKDATA/0904.bin", "ab"},
      {"LINKDATA/0905.bin", Sample(ContentType::Pk2, "")},
  };
  std::vector<Case> cases;
  for (const auto& [path, bytes] : files) {
    Case made = MakeCase(std::string("immutable ") + path, BaseGame());
    made.planted[path] = bytes;
    made.traps.push_back({path, Trap::Immutable});
    cases.push_back(made);
  }
  ExpectAllHold(cases);
}

// A second run over the output of the first, on whole and damaged games.
TEST(DamageTest, SecondRuns) {
  std::vector<Case> cases = {MakeCase("the whole game", BaseGame())};
  for (Case& flipped : Seeded("bit flips", 30, FlipBits)) cases.push_back(flipped);
  for (Case& made : cases) {
    made.name = "second run, " + made.name;
    made.runs = 2;
  }
  ExpectAllHold(cases);
}

}  // namespace
