// Damaged game folders run through the real program: seeded corruptions of
// every kind and file-system traps, each case held to the rules of
// damage_case.h. A failure names the family and seed of each broken case.
#include <gtest/gtest.h>

#include <functional>

#include "damage/damage_case.h"
#include "damage/damaged_games.h"

namespace {

using namespace damage;
using classify::ContentType;

std::string Sample(ContentType type, const std::string& filler) {
  return fixtures::SamplePayload(type, filler);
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

// Every entry cut at every boundary of its structures, and the index cut
// at every field.
TEST(DamageTest, TruncationAtEveryBoundary) { ExpectAllHold(Truncations()); }

// LINKDATA2 with the same entry numbers as LINKDATA, and a file in place of
// its folder.
TEST(DamageTest, CollidingPairs) {
  std::vector<Case> cases = CollidingPairs();
  Case blocked = MakeCase("a file in place of the LINKDATA2 folder", BaseGame());
  blocked.planted["LINKDATA/LINKDATA2"] = "not a folder";
  cases.push_back(blocked);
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
