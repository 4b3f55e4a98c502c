// The games of the end-to-end tests.
#include "e2e/games.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "parallel/work_ahead.h"

namespace e2e {

using fixtures::PackedEntry;
using fixtures::StoredEntry;

// Gives both pairs records 0 and 1, so a run that mixed up their entries would overwrite one with
// the other. Only record 1 of the first pair and record 0 of the second are packed.
void PairsGame::Write(const std::filesystem::path& folder) const {
  std::vector<fixtures::LinkRecord> first = {StoredEntry(model),
                                             PackedEntry(fixtures::PackZrc(image, 20))};
  // Records 2 to 9999 become empty stored entries, so the animation pushed next gets number 10000,
  // the first with five digits.
  first.resize(10000, StoredEntry(""));
  first.push_back(StoredEntry(animation));
  fixtures::WriteLinkData(folder, "LINKDATA", first);
  fixtures::WriteLinkData(
      folder, "LINKDATA2",
      {PackedEntry(fixtures::PackZrc(sound, 64)), StoredEntry(shader), StoredEntry(script)});
}

void KindsGame::Write(const std::filesystem::path& folder) const {
  // The pieces adjoin: 65536 + 65536 + 60000 = 191072, where the tail starts. Joined again they
  // must give `image` exactly, so a changed cut has to move the offsets behind it too. The tail
  // goes in without CompressedChunk, as a stored chunk.
  const std::string zrc = fixtures::MakeZrc({fixtures::CompressedChunk(image.substr(0, 65536)),
                                             fixtures::CompressedChunk(image.substr(65536, 65536)),
                                             fixtures::CompressedChunk(image.substr(131072, 60000)),
                                             image.substr(191072)});
  fixtures::WriteLinkData(folder, "LINKDATA",
                          {StoredEntry(texture), PackedEntry(zrc), StoredEntry(sound)});
}

void NestedGame::Write(const std::filesystem::path& folder) const {
  // Built from the inside out, since each container needs the finished bytes of the one it holds.
  const std::string pk1InPk2 =
      fixtures::MakePk1({fixtures::MakePk3({deepModel, deepImage}), middleSound});
  fixtures::WriteLinkData(
      folder, "LINKDATA",
      {StoredEntry(fixtures::MakePk2({pk1InPk2, outerAnimation})),
       PackedEntry(fixtures::PackZrc(fixtures::MakePk1({packedCollision, packedEffect}), 48)),
       StoredEntry(fixtures::MakePk3({script, weapon, weaponHeader})), StoredEntry(texture),
       StoredEntry("ab")});
}

std::string FailingZrcGame::BrokenZrc() {
  std::string broken = fixtures::CompressedChunk(SamplePayload(ContentType::Png));
  // The low four bits of a zlib stream's first byte name its method, 8 for deflate, so with 0
  // there inflating fails at the start. MakeZrc wraps the chunk afterwards, so only the stream is
  // damaged.
  broken[4] = 0;  // no longer a zlib header
  return fixtures::MakeZrc({broken});
}

void FailingZrcGame::Write(const std::filesystem::path& folder) const {
  // The broken record comes first, so the two behind it show how a run goes on after a failure.
  fixtures::WriteLinkData(folder, "LINKDATA",
                          {PackedEntry(brokenZrc), PackedEntry(goodZrc), StoredEntry(stored)});
}

void WriteDeepGame(const std::filesystem::path& folder) {
  std::string nested = fixtures::MakePk3(
      {SamplePayload(ContentType::G1m, "deepest"), SamplePayload(ContentType::Gem, "deepest")});
  // Levels 1 to 15 wrap the innermost PK3 as PK1, PK2, PK3 in turn, so level 15 makes the
  // outermost a PK3. The nested container is entry 0 each time, with a distinct file beside it.
  for (int level = 1; level < 16; ++level) {
    const std::vector<std::string> entries = {
        nested, SamplePayload(ContentType::Kps, "level " + std::to_string(level))};
    nested = level % 3 == 1   ? fixtures::MakePk1(entries)
             : level % 3 == 2 ? fixtures::MakePk2(entries)
                              : fixtures::MakePk3(entries);
  }
  fixtures::WriteLinkData(folder, "LINKDATA", {StoredEntry(nested)});
}

namespace {

constexpr size_t kChunk = 128 * 1024;
// The division rounds down, but the eight extra chunks keep the output above the budget for any
// remainder.
constexpr size_t kLargeChunks = parallel::kWorkAheadBudget / kChunk + 8;

// The eight chunks a large container repeats: 8 KiB of noise sixteen times
// each, which zlib packs about 16 to 1 (its window reaches back less than
// 32 KiB); the first starts with a model's signature.
std::string ChunkPayload(size_t kind) {
  const std::string noise = fixtures::NoiseBytes(8 * 1024, static_cast<uint32_t>(kind + 1));
  std::string payload;
  for (int i = 0; i < 16; ++i) payload += noise;
  // Chunks 8, 16 and so on repeat kind 0 and carry the signature too.
  if (kind == 0) payload.replace(0, 8, SamplePayload(ContentType::G1m).substr(0, 8));
  return payload;
}

}  // namespace

std::string LargeContainer(bool broken) {
  std::vector<std::string> packed;
  for (size_t i = 0; i < 8; ++i) packed.push_back(fixtures::CompressedChunk(ChunkPayload(i)));
  std::vector<std::string> chunks;
  for (size_t i = 0; i < kLargeChunks; ++i) chunks.push_back(packed[i % 8]);
  // Flips a bit in the last byte, part of the checksum that ends a zlib stream, so the failure
  // shows only once the chunk is inflated. `chunks` holds copies, so the other repeats of this
  // chunk stay whole.
  if (broken) chunks[kLargeChunks / 2].back() ^= 1;
  return fixtures::MakeZrc(chunks);
}

std::string LargeOutput() {
  std::string output;
  // Must follow the chunk order and count of LargeContainer, as tests compare a run's output with
  // this.
  for (size_t i = 0; i < kLargeChunks; ++i) output += ChunkPayload(i % 8);
  return output;
}

void WriteLargeGame(const std::filesystem::path& folder, bool broken) {
  // The large container has to stay at index kLargeEntry. Record 1 is stored, which makes it the
  // second of four ZRC files.
  fixtures::WriteLinkData(
      folder, "LINKDATA",
      {PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Png), 16)),
       StoredEntry(SamplePayload(ContentType::Wav)), PackedEntry(LargeContainer(broken)),
       PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Gem), 64)),
       PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Ktf), 32))});
}

void BrokenPromiseGame::Write(const std::filesystem::path& folder) const {
  std::string content;
  for (uint32_t i = 0; i < 48; ++i) content += fixtures::NoiseBytes(i == 24 ? share : kChunk, i + 1);
  if (container) {
    // Wrapping comes before the cutting below, so chunk edges no longer match the noise blocks and
    // the bytes it adds run on past chunk 47.
    content = fixtures::MakePk2({content.substr(0, content.size() / 2),
                                 content.substr(content.size() / 2)});
  }
  std::vector<std::string> chunks;
  for (size_t at = 0, i = 0; at < content.size(); ++i) {
    const size_t taken = std::min(content.size() - at, i == 24 ? share : kChunk);
    // The position moves on by `taken` even when chunk 24 packs only `middle` bytes. With a share
    // of 128 KiB and a middle of 64 KiB, the second half is lost and all content behind it arrives
    // 64 KiB early.
    chunks.push_back(fixtures::CompressedChunk(content.substr(at, i == 24 ? middle : taken)));
    at += taken;
  }
  fixtures::WriteLinkData(folder, "LINKDATA",
                          {PackedEntry(fixtures::MakeZrc(chunks)), StoredEntry(content.substr(0, 4096))});
}

std::string ManyEntryContainer() {
  std::vector<std::string> entries;
  // Sizes run from 61440 to 61440 + 39 * 9000 = 412440 bytes, about 9.5 million in all. The seed
  // `i` gives each entry its own bytes.
  for (uint32_t i = 0; i < 40; ++i) entries.push_back(fixtures::NoiseBytes(60 * 1024 + i * 9000, i));
  return fixtures::MakePk2(entries);
}

const std::vector<BrokenPromiseGame>& BrokenPromiseGames() {
  // In the first three cases middle equals share, so no content is lost and only the chunk's size
  // is unexpected. The last drops half of its share.
  static const std::vector<BrokenPromiseGame> games = {
      {"a shorter middle chunk", kChunk / 2, kChunk / 2, false},
      {"a longer middle chunk", 2 * kChunk, 2 * kChunk, false},
      {"a longer middle chunk of a container", 2 * kChunk, 2 * kChunk, true},
      {"a container cut short by its middle chunk", kChunk / 2, kChunk, true}};
  return games;
}

void WriteNestedAsSecondPair(const std::filesystem::path& folder) {
  // A folder of its own keeps the LINKDATA files written here from replacing a first pair already
  // in `folder`, which must exist.
  const std::filesystem::path nested = folder / "nested";
  std::filesystem::create_directory(nested);
  NestedGame().Write(nested);
  for (const char* name : {"LINKDATA2.IDX", "LINKDATA2.BIN"}) {
    // `name + 10` skips "LINKDATA2.", so "LINKDATA2.IDX" is moved from "LINKDATA.IDX".
    std::filesystem::rename(nested / (std::string("LINKDATA.") + (name + 10)), folder / name);
  }
  std::filesystem::remove_all(nested);
}

}  // namespace e2e
