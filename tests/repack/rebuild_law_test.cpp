// The laws of the rebuild over every record the tests can find: the sample
// games, the games of the damage test that still decode, and the seed
// corpora of the fuzz targets.
#include <gtest/gtest.h>

#include <random>

#include "damage/damaged_games.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/seeds.h"
#include "repack/rebuild_laws.h"
#include "support/scratch.h"

namespace {

using repack_laws::CheckLaws;
using repack_laws::Outcome;
using repack_laws::Record;
using repack_laws::RecordsOf;

void AddPair(const fixtures::LinkDataFiles& pair, std::vector<Record>& records) {
  for (Record& record : RecordsOf(pair.index, pair.data)) records.push_back(std::move(record));
}

void AddGame(void (*write)(const std::filesystem::path&), std::vector<Record>& records) {
  testing_support::ScratchFolder scratch;
  write(scratch.path());
  for (const char* stem : unpack::kPairStems) {
    AddPair({testing_support::ReadFile(scratch.path() / unpack::IndexFileName(stem)),
             testing_support::ReadFile(scratch.path() / unpack::DataFileName(stem))},
            records);
  }
}

// A content as a stored record and as a ZRC record of small chunks.
void AddContent(const std::string& content, std::vector<Record>& records) {
  records.push_back({{0, content.size(), content.size(), 0}, content});
  const std::string zrc = fixtures::PackZrc(content, 64);
  records.push_back({{0, content.size(), zrc.size(), 1}, zrc});
}

// The records of the sample games and of the fuzz seeds: well-formed ones.
std::vector<Record> SoundRecords() {
  std::vector<Record> records;
  AddGame(fixtures::WriteSampleGame, records);
  AddGame(fixtures::WriteRepackGame, records);
  for (const auto& [target, seeds] : fixtures::FuzzSeeds()) {
    for (const std::string& seed : seeds) {
      std::string first, rest;
      fixtures::SplitInput(seed, first, rest);
      if (target == "fuzz_linkdata") {
        AddPair({first, rest}, records);
      } else if (target == "fuzz_repack") {
        AddContent(first, records);
      } else if (target == "fuzz_zrc") {
        records.push_back({{0, 0, seed.size(), 1}, seed});
      } else if (target != "fuzz_run") {
        AddContent(seed, records);
      }
    }
  }
  return records;
}

// The records of the damage test's games.
std::vector<Record> DamagedRecords() {
  std::vector<damage::Case> cases = damage::Seeded("bit flips", 300, damage::FlipBits);
  for (auto& [family, damage] :
       std::vector<std::pair<const char*, damage::Damage>>{{"swapped words", damage::SwapWords},
                                                           {"zeroed words", damage::ZeroWords},
                                                           {"huge values", damage::PutHugeValue},
                                                           {"wrapping sizes", damage::WrapSize}}) {
    for (damage::Case& made : damage::Seeded(family, 100, damage)) cases.push_back(made);
  }
  std::vector<Record> records;
  for (const damage::Case& made : cases) {
    AddPair(made.first, records);
    if (made.second) AddPair(*made.second, records);
  }
  return records;
}

// Edits that keep every file's size: one byte changed behind its first 16,
// in about half of the files of 32 bytes or more.
repack_laws::EditFile InPlace(std::mt19937& random) {
  return [&random](const std::string&, const std::string& bytes) {
    std::string edited = bytes;
    if (bytes.size() >= 32 && random() % 2 == 0) {
      edited[16 + random() % (bytes.size() - 16)] ^= char(1 + random() % 255);
    }
    return edited;
  };
}

// Edits that grow or shrink about half of the files, keeping their first 16
// bytes (and so their kind) and at least 16 bytes.
repack_laws::EditFile Resized(std::mt19937& random) {
  return [&random](const std::string&, const std::string& bytes) {
    std::string edited = bytes;
    if (bytes.size() < 16 || random() % 2 != 0) return edited;
    if (random() % 2 == 0) {
      edited.append(1 + random() % 300, char(random()));
    } else {
      edited.resize(16 + random() % (bytes.size() - 15));
    }
    return edited;
  };
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

TEST(RebuildLawTest, SoundRecordsRebuildAsTheLawsSay) {
  const std::vector<Record> records = SoundRecords();
  size_t decoded = 0, files = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i) + " of the corpus");
    std::mt19937 random(static_cast<uint32_t>(i));
    for (const bool inPlace : {true, false}) {
      const Outcome outcome = CheckLaws(records[i], inPlace ? InPlace(random) : Resized(random));
      decoded += outcome.decoded && inPlace;
      files += inPlace ? outcome.files : 0;
      EXPECT_TRUE(outcome.broken.empty()) << Lines(outcome.broken);
      EXPECT_TRUE(outcome.errors.empty()) << Lines(outcome.errors);
      EXPECT_TRUE(outcome.warnings.empty()) << (inPlace ? "in place" : "resized") << "\n"
                                            << Lines(outcome.warnings);
    }
  }
  EXPECT_GT(decoded, 60u);
  EXPECT_GT(files, 200u);
}

TEST(RebuildLawTest, DamagedRecordsThatDecodeKeepTheLaws) {
  const std::vector<Record> records = DamagedRecords();
  size_t decoded = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("damaged record " + std::to_string(i));
    std::mt19937 random(static_cast<uint32_t>(i));
    for (const bool inPlace : {true, false}) {
      const Outcome outcome = CheckLaws(records[i], inPlace ? InPlace(random) : Resized(random));
      decoded += outcome.decoded && inPlace;
      EXPECT_TRUE(outcome.broken.empty()) << Lines(outcome.broken);
    }
  }
  EXPECT_GT(decoded, 1000u);
}

}  // namespace
