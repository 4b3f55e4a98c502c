// Writes the seed corpora of the fuzz targets, made by the fixture writer:
// make_seeds FOLDER writes FOLDER/<target>/seed-N for every target.
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fuzz_support.h"
#include "support/scratch.h"

namespace {

using classify::ContentType;
using namespace fixtures;

std::string Sample(ContentType type, const std::string& filler = "") {
  return SamplePayload(type, filler);
}

std::vector<std::string> ZrcSeeds() {
  const std::string text = Sample(ContentType::G1m, std::string(600, 'a') + NoiseBytes(300, 7));
  return {MakeZrc({CompressedChunk(text)}),
          MakeZrc({text.substr(0, 200)}),
          PackZrc(text, 128),
          MakeZrc({CompressedChunk(text.substr(0, 100)), "abc", CompressedChunk("")}),
          MakeZrc(std::vector<std::string>(30, CompressedChunk("chunk"))),
          Words32({0, 0, 0}),
          "1234567"};
}

std::vector<std::string> PkSeeds(std::string (*make)(const std::vector<std::string>&),
                                 ContentType type) {
  const std::string a = Sample(ContentType::G1t0050), b = Sample(ContentType::Wav, "sound");
  return {make({a}), make({a, b}), make({a, "", b}), make({make({a, b}), b}), Sample(type)};
}

std::vector<std::string> DetectSeeds() {
  std::vector<std::string> seeds;
  for (const SampleKind& kind : SampleKinds()) seeds.push_back(Sample(kind.type, "filler"));
  seeds.push_back(Words32({8, 8, 0, 0}));
  seeds.push_back(Words32({1, 32, 0, 0}) + std::string(32, 'd'));
  seeds.push_back(Words32({1, 12, 52}) + std::string(52, 'd'));
  seeds.push_back("G1TG0050abcdefg");
  seeds.push_back("ab");
  return seeds;
}

std::vector<LinkRecord> GameRecords() {
  return {StoredEntry(Sample(ContentType::G1t0050)),
          PackedEntry(PackZrc(Sample(ContentType::Pk1), 64)), StoredEntry(""), StoredEntry("ab"),
          StoredEntry(Sample(ContentType::Pk3))};
}

std::string PairInput(const std::vector<LinkRecord>& records) {
  const LinkDataFiles files = MakeLinkData(records);
  return fuzz::JoinInput(files.index, files.data);
}

std::vector<std::string> LinkDataSeeds() {
  return {PairInput(GameRecords()), PairInput({RawRecord({0, 10, 12, 0}, std::string(12, 'x'))}),
          PairInput({StoredEntry("abcd"), RawRecord({0, 4, 4, 2}, "abcd")}),
          PairInput({RawRecord({1000, 4, 4, 0}, "abcd")}), fuzz::JoinInput("", "")};
}

std::vector<std::string> RunSeeds() {
  std::vector<std::string> seeds;
  for (ContentType type :
       {ContentType::Pk1, ContentType::Pk2, ContentType::Pk3, ContentType::G1m}) {
    seeds.push_back('\0' + Sample(type));
  }
  for (const std::string& zrc : ZrcSeeds()) seeds.push_back('\1' + zrc);
  for (const std::string& pair : LinkDataSeeds()) seeds.push_back('\2' + pair);
  return seeds;
}

// A record's content and edits of its files (see fuzz_repack.cpp): the
// first edit byte chooses stored (even) or ZRC (odd), then one byte per file.
std::vector<std::string> RepackSeeds() {
  const std::string a = Sample(ContentType::G1t0050), b = Sample(ContentType::Wav, "sound");
  return {fuzz::JoinInput(MakePk2({MakePk1({a, b}), b, "", a}), std::string("\0\2\x20\1\x80\3\5", 7)),
          fuzz::JoinInput(MakePk1({a, MakePk3({a, b}), ""}), std::string("\1\4\x10" "abcd\0\2\x10", 10)),
          fuzz::JoinInput(MakePk3({a, b, ""}), std::string("\3\1\0\3\7", 5)),
          fuzz::JoinInput(Sample(ContentType::G1m, NoiseBytes(5000, 2)), std::string("\5\2\x40", 3))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds FOLDER" << std::endl;
    return 2;
  }
  const std::map<std::string, std::vector<std::string>> corpora = {
      {"fuzz_linkdata", LinkDataSeeds()},
      {"fuzz_zrc", ZrcSeeds()},
      {"fuzz_detect", DetectSeeds()},
      {"fuzz_pk1", PkSeeds(&MakePk1, ContentType::Pk1)},
      {"fuzz_pk2", PkSeeds(&MakePk2, ContentType::Pk2)},
      {"fuzz_pk3", PkSeeds(&MakePk3, ContentType::Pk3)},
      {"fuzz_run", RunSeeds()},
      {"fuzz_repack", RepackSeeds()},
  };
  for (const auto& [target, seeds] : corpora) {
    const fuzz::fs::path folder = fuzz::fs::path(argv[1]) / target;
    fuzz::fs::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
      testing_support::WriteFile(folder / ("seed-" + std::to_string(i)), seeds[i]);
    }
  }
  return 0;
}
