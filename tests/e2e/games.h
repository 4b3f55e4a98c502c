// The games of the end-to-end tests, written by the fixture writer, with
// the payloads their tests expect to find again. The derivation's tests
// run each of them too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"

namespace e2e {

using classify::ContentType;
using fixtures::SamplePayload;

// Both pairs with colliding numbers: LINKDATA's records 0, 1 (packed) and
// 10000, the 9998 between them without bytes; LINKDATA2's three records
// 0 (packed), 1 and 2.
struct PairsGame {
  std::string model = SamplePayload(ContentType::G1m, "first pair 0");
  std::string image = SamplePayload(ContentType::Png, "first pair 1");
  std::string animation = SamplePayload(ContentType::Ktf, "first pair 10000");
  std::string sound = SamplePayload(ContentType::Wav, "second pair 0");
  std::string shader = SamplePayload(ContentType::Gvs, "second pair 1");
  std::string script = SamplePayload(ContentType::Lx13, "second pair 2");
  void Write(const std::filesystem::path& folder) const;
};

// A stored texture, a packed image whose chunks inflate to one 64 KiB
// window each, then one of another size and a stored tail, and a stored
// sound.
struct KindsGame {
  std::string texture = SamplePayload(ContentType::G1t0050, "stored");
  std::string sound = SamplePayload(ContentType::Wav, "stored");
  std::string image = SamplePayload(ContentType::Png, fixtures::NoiseBytes(200000, 7));
  void Write(const std::filesystem::path& folder) const;
};

// Containers of all three kinds, a PK3 in a PK1 in a PK2 among them, a
// packed PK1, a texture and a file under 4 bytes.
struct NestedGame {
  std::string deepModel = SamplePayload(ContentType::G1m, "deepest");
  std::string deepImage = SamplePayload(ContentType::Png, "deepest");
  std::string middleSound = SamplePayload(ContentType::Wav, "middle");
  std::string outerAnimation = SamplePayload(ContentType::Ktf, "outer");
  std::string packedCollision = SamplePayload(ContentType::G1c, "packed");
  std::string packedEffect = SamplePayload(ContentType::Gfx, "packed");
  std::string script = SamplePayload(ContentType::Slo, "pk3");
  std::string weapon = SamplePayload(ContentType::Wbd, "pk3");
  std::string weaponHeader = SamplePayload(ContentType::Wbh, "pk3");
  std::string texture = SamplePayload(ContentType::G1t0060, "texture");
  void Write(const std::filesystem::path& folder) const;
};

// A ZRC container whose chunk holds no zlib stream, a good one behind it
// and a stored sound.
struct FailingZrcGame {
  std::string brokenZrc = BrokenZrc();
  std::string goodZrc = fixtures::PackZrc(SamplePayload(ContentType::G1m), 16);
  std::string stored = SamplePayload(ContentType::Wav);
  void Write(const std::filesystem::path& folder) const;

 private:
  static std::string BrokenZrc();
};

// One container nested 15 times in others, a PK1, a PK2 and a PK3 in
// turn: its deepest file lies 16 entry folders below the working folder.
void WriteDeepGame(const std::filesystem::path& folder);

// Small ZRC containers around a large one, entry kLargeEntry, whose output
// is the helpers' budget and eight chunks more; `broken` damages the
// checksum of its middle chunk.
constexpr size_t kLargeEntry = 2;
void WriteLargeGame(const std::filesystem::path& folder, bool broken);

// A large ZRC record whose chunks break the promise of its first: 48
// chunks of 128 KiB of content each but the middle one, which gives
// `middle` bytes of a share of `share`, as a PK2 of two entries when
// `container`; then a small stored record.
struct BrokenPromiseGame {
  const char* name;
  size_t middle;
  size_t share;
  bool container;
  void Write(const std::filesystem::path& folder) const;
};

// Its cases: a middle chunk shorter or longer than its share, of a file
// or a container, and a container cut short by it.
const std::vector<BrokenPromiseGame>& BrokenPromiseGames();

// A PK2 container of 40 entries of 60 to 411 KiB, of more output than a
// deriving thread keeps, whose entries straddle chunks of 128 KiB.
std::string ManyEntryContainer();

// Writes the pair of NestedGame into `folder` as its second pair, LINKDATA2.
void WriteNestedAsSecondPair(const std::filesystem::path& folder);

// The large container's output, and the container itself.
std::string LargeOutput();
std::string LargeContainer(bool broken);

}  // namespace e2e
