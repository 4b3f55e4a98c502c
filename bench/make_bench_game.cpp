// Writes a synthetic game for the benchmark with the fixture writer: one
// LINKDATA index/data pair, most entries packed in ZRC chunks of 128 KiB,
// PK containers nested one and two levels deep, a few entries of tens of
// MiB, and content that zlib packs about 2.5:1. Also writes a manifest of
// what the extraction makes, for the floor program and the result check.
//
// A game of SIZE MiB also holds large records, as movies, sound banks and
// texture archives are in real games: each whole GiB of it three ZRC
// records that inflate to 100 MiB (a leaf), 250 MiB (a PK2 container of
// four leaves of 100, 75, 50 and 25 MiB) and 500 MiB (a leaf), about a
// third of its data file; what is left of SIZE past the whole GiBs holds
// the same three, their sizes scaled down in proportion (a game of 256 MiB:
// 25, 62 and 125 MiB). They lie evenly spread among the other records and
// are made one at a time, each on all cores.
//
//   make_bench_game FOLDER MANIFEST --mib SIZE     a game of SIZE MiB
//   make_bench_game FOLDER MANIFEST --small COUNT  COUNT small entries
//   make_bench_game FOLDER MANIFEST --nested COUNT COUNT small containers
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixture_writer.h"

namespace {

using classify::ContentType;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;
constexpr size_t kChunkSize = 128 * kKiB;
constexpr size_t kBatchSize = 256;   // records generated in parallel, then written
constexpr size_t kPieceSize = kMiB;  // large leaves are made in pieces, in parallel

// Runs work(i) for every i below `count` on all cores.
template <typename Work>
void OnAllCores(size_t count, Work work) {
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (size_t i; (i = next++) < count;) work(i);
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread& thread : threads) thread = std::thread(worker);
  for (std::thread& thread : threads) thread.join();
}

// splitmix64: a small deterministic generator, seeded per record so that
// the game does not depend on the number of threads.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t limit) { return static_cast<size_t>(Next() % limit); }
  bool Percent(size_t chance) { return Below(100) < chance; }
  // Sizes spread evenly on a log scale between `low` and `high`.
  size_t LogSize(size_t low, size_t high) {
    size_t size = low;
    while (size * 2 <= high && Percent(50)) size *= 2;
    return size + Below(size);
  }

 private:
  uint64_t state_;
};

// Runs of random bytes between short copies of earlier bytes, as in real
// asset data: zlib packs it about 2.5:1 and inflates it at a realistic pace.
std::string MixedContent(size_t size, Random& random) {
  std::string bytes;
  bytes.reserve(size + 64);
  while (bytes.size() < size) {
    const size_t run = 4 + random.Below(40);
    if (bytes.size() < 64 || random.Percent(28)) {
      for (size_t i = 0; i < run; ++i) bytes.push_back(char(random.Next()));
    } else {
      const size_t distance = 1 + random.Below(std::min<size_t>(bytes.size(), 32768));
      for (size_t i = 0; i < run; ++i) bytes.push_back(bytes[bytes.size() - distance]);
    }
  }
  bytes.resize(size);
  return bytes;
}

// What the extraction makes of an entry, summed over the game.
struct Counts {
  uint64_t filesCreated = 0;    // every file the extraction writes
  uint64_t workingFiles = 0;    // those written into the working folder
  uint64_t foldersCreated = 0;  // entry folders of the containers
  uint64_t finalFiles = 0;      // files left when it is done
  uint64_t finalBytes = 0;      // the bytes they hold
  uint64_t streams = 0;         // zlib streams inflated
  uint64_t packedBytes = 0;     // size of the ZRC containers
  uint64_t inflatedBytes = 0;   // what their chunks inflate to
  uint64_t largestEntry = 0;    // the largest entry of a PK container
  uint64_t largeRecords = 0;    // the large records (see LargeRecord)
  uint64_t largeInflated = 0;   // what they inflate to

  void Add(const Counts& other) {
    filesCreated += other.filesCreated;
    workingFiles += other.workingFiles;
    foldersCreated += other.foldersCreated;
    finalFiles += other.finalFiles;
    finalBytes += other.finalBytes;
    streams += other.streams;
    packedBytes += other.packedBytes;
    inflatedBytes += other.inflatedBytes;
    largestEntry = std::max(largestEntry, other.largestEntry);
    largeRecords += other.largeRecords;
    largeInflated += other.largeInflated;
  }
};

struct Entry {
  std::string bytes;
  Counts counts;  // of the files made from this entry, not counting itself
};

// Kinds whose files keep their name once sorted (no containers).
const std::vector<ContentType>& LeafKinds() {
  static const std::vector<ContentType> kinds = [] {
    std::vector<ContentType> leaves;
    for (const fixtures::SampleKind& kind : fixtures::SampleKinds()) {
      if (kind.type != ContentType::Pk1 && kind.type != ContentType::Pk2 &&
          kind.type != ContentType::Pk3) {
        leaves.push_back(kind.type);
      }
    }
    return leaves;
  }();
  return kinds;
}

Entry Leaf(size_t size, Random& random) {
  const ContentType kind = LeafKinds()[random.Below(LeafKinds().size())];
  Entry leaf{fixtures::SamplePayload(kind, MixedContent(size, random)), {}};
  leaf.counts.finalFiles = 1;
  leaf.counts.finalBytes = leaf.bytes.size();
  return leaf;
}

// A PK1, PK2 or PK3 container of leaves and, while `depth` allows, of
// further containers.
Entry Container(size_t entries, size_t leafSize, int depth, Random& random) {
  std::vector<std::string> children;
  Entry container;
  for (size_t i = 0; i < entries; ++i) {
    Entry child = depth > 1 && random.Percent(15)
                      ? Container(2 + random.Below(6), leafSize, depth - 1, random)
                      : Leaf(random.LogSize(leafSize / 8, leafSize), random);
    container.counts.Add(child.counts);
    container.counts.largestEntry =
        std::max<uint64_t>(container.counts.largestEntry, child.bytes.size());
    children.push_back(std::move(child.bytes));
  }
  container.counts.filesCreated += entries;
  container.counts.foldersCreated += 1;
  switch (random.Below(3)) {
    case 0:
      container.bytes = fixtures::MakePk1(children);
      break;
    case 1:
      container.bytes = fixtures::MakePk2(children);
      break;
    default:
      container.bytes = fixtures::MakePk3(children);
      break;
  }
  return container;
}

// Packs an entry into a ZRC container of compressed chunks, its chunks
// compressed on all cores when `parallel` says so (the same bytes).
Entry Packed(Entry entry, bool parallel = false) {
  const size_t chunks = (entry.bytes.size() + kChunkSize - 1) / kChunkSize;
  entry.counts.filesCreated += 1;  // the ".bin" file beside the container
  entry.counts.streams += chunks;
  entry.counts.inflatedBytes += entry.bytes.size();
  if (parallel) {
    std::vector<std::string> compressed(chunks);
    OnAllCores(chunks, [&](size_t i) {
      compressed[i] = fixtures::CompressedChunk(entry.bytes.substr(i * kChunkSize, kChunkSize));
    });
    std::string().swap(entry.bytes);
    entry.bytes = fixtures::MakeZrc(compressed);
  } else {
    entry.bytes = fixtures::PackZrc(entry.bytes, kChunkSize);
  }
  entry.counts.packedBytes += entry.bytes.size();
  return entry;
}

// A container whose first entry is one of `size` bytes, which the
// unpacker must hold whole, behind three small ones.
Entry BigContainer(size_t size, Random& random) {
  Entry big = Leaf(size, random);
  Entry container = Container(3, 16 * kKiB, 1, random);
  container.bytes = fixtures::MakePk1({big.bytes, container.bytes});
  container.counts.Add(big.counts);
  container.counts.largestEntry =
      std::max<uint64_t>(container.counts.largestEntry, big.bytes.size());
  container.counts.filesCreated += 2;
  container.counts.foldersCreated += 1;
  return container;
}

fixtures::LinkRecord ToRecord(Entry entry, bool packed, Counts& counts, bool parallel = false) {
  if (packed) entry = Packed(std::move(entry), parallel);
  counts = entry.counts;
  counts.filesCreated += 1;  // the entry file of the record itself
  counts.workingFiles = packed ? 2 : 1;
  return fixtures::LinkRecord{std::move(entry.bytes), packed, {}};
}

// One of the few entries of tens of MiB, stored or packed.
fixtures::LinkRecord BigRecord(uint64_t number, Random& random, Counts& counts) {
  switch (number % 4) {
    case 0:
      return ToRecord(Leaf(32 * kMiB, random), true, counts);
    case 1:
      return ToRecord(Leaf(24 * kMiB, random), false, counts);
    case 2:
      return ToRecord(BigContainer(16 * kMiB, random), false, counts);
    default:
      return ToRecord(BigContainer(20 * kMiB, random), true, counts);
  }
}

// One record of the realistic game: every 2500th is a big entry, the
// others mix packed and stored leaves and containers.
fixtures::LinkRecord Record(uint64_t number, Counts& counts) {
  Random random(number * 7919 + 17);
  if (number % 2500 == 100) return BigRecord(number / 2500, random, counts);
  const bool packed = random.Percent(80);
  if (random.Percent(70)) {
    return ToRecord(Leaf(random.LogSize(16 * kKiB, 1024 * kKiB), random), packed, counts);
  }
  return ToRecord(Container(3 + random.Below(10), 64 * kKiB, 2, random), packed, counts);
}

// A leaf of `size` bytes of content made on all cores, a piece of 1 MiB at
// a time, each piece from its own seed: the bytes SamplePayload makes of
// the kind and that content, built in place.
Entry LargeLeaf(size_t size, uint64_t seed) {
  Random random(seed);
  const ContentType kind = LeafKinds()[random.Below(LeafKinds().size())];
  const std::string header = fixtures::SamplePayload(kind).substr(0, 8);
  Entry leaf;
  leaf.bytes.assign(std::max<size_t>((header.size() + size + 15) / 16 * 16, 32), '.');
  leaf.bytes.replace(0, header.size(), header);
  char* const content = &leaf.bytes[header.size()];
  const size_t pieces = (size + kPieceSize - 1) / kPieceSize;
  OnAllCores(pieces, [&](size_t i) {
    Random random(seed * 1000003 + i + 1);
    const std::string piece = MixedContent(std::min(kPieceSize, size - i * kPieceSize), random);
    std::copy(piece.begin(), piece.end(), content + i * kPieceSize);
  });
  leaf.counts.finalFiles = 1;
  leaf.counts.finalBytes = leaf.bytes.size();
  return leaf;
}

// The large records of a game: the inflated size of each, in order, and
// whether it is a PK2 container.
struct LargePlan {
  size_t size;
  bool container;
};

// Three records a GiB of the game (100, 250 and 500 MiB inflated, the
// middle one a PK2 container), the part past the whole GiBs holding the
// three scaled down to its size.
std::vector<LargePlan> LargePlans(uint64_t mib) {
  std::vector<LargePlan> plans;
  const LargePlan pattern[] = {{100 * kMiB, false}, {250 * kMiB, true}, {500 * kMiB, false}};
  for (uint64_t gib = 0; gib < mib / 1024; ++gib) {
    for (const LargePlan& plan : pattern) plans.push_back(plan);
  }
  if (mib % 1024 != 0) {
    for (const LargePlan& plan : pattern) {
      plans.push_back(
          {std::max<size_t>(plan.size / 1024 * (mib % 1024), kChunkSize), plan.container});
    }
  }
  return plans;
}

// A PK2 container of four large leaves, of 40, 30, 20 and 10 % of `size`.
Entry LargeContainer(size_t size, uint64_t seed) {
  Entry container;
  std::vector<std::string> leaves;
  for (size_t share : {40, 30, 20, 10}) {
    Entry leaf = LargeLeaf(size / 100 * share, seed + leaves.size() + 1);
    container.counts.Add(leaf.counts);
    container.counts.largestEntry =
        std::max<uint64_t>(container.counts.largestEntry, leaf.bytes.size());
    leaves.push_back(std::move(leaf.bytes));
  }
  container.counts.filesCreated += leaves.size();
  container.counts.foldersCreated += 1;
  container.bytes = fixtures::MakePk2(leaves);
  return container;
}

// Large record `number` (counted among the large ones) of the game: a
// packed leaf or a packed PK2 container, of the size its plan says.
fixtures::LinkRecord LargeRecord(uint64_t number, const LargePlan& plan, Counts& counts) {
  const uint64_t seed = (number + 1) * 0x51ED27u;
  Entry entry = plan.container ? LargeContainer(plan.size, seed) : LargeLeaf(plan.size, seed);
  fixtures::LinkRecord record = ToRecord(std::move(entry), true, counts, true);
  counts.largeRecords = 1;
  counts.largeInflated = counts.inflatedBytes;
  return record;
}

// One record of the game of many small entries: small leaves, half packed.
fixtures::LinkRecord SmallRecord(uint64_t number, Counts& counts) {
  Random random(number * 7919 + 17);
  const bool packed = random.Percent(50);
  return ToRecord(Leaf(random.LogSize(256, 4 * kKiB), random), packed, counts);
}

// Makes records [first, first + count) on all cores.
template <typename Make>
void MakeBatch(uint64_t first, size_t count, Make make, std::vector<fixtures::LinkRecord>& records,
               std::vector<Counts>& counts) {
  records.assign(count, {});
  counts.assign(count, {});
  OnAllCores(count, [&](size_t i) { records[i] = make(first + i, counts[i]); });
}

// Appends records to the index and data file, batch after batch, until
// `done` says so and every large record of `large` is written; those come
// one at a time, evenly spread over the other records by the bytes these
// take of the data file (`target` bytes in all, the large ones included).
// The others are numbered apart from the large ones, so that they are the
// same with and without. Returns the sums of the counts.
template <typename Make, typename Done>
Counts WriteGame(const std::string& folder, Make make, Done done,
                 const std::vector<LargePlan>& large, uint64_t target, uint64_t& records) {
  std::ofstream index(folder + "/LINKDATA.IDX", std::ios::binary | std::ios::trunc);
  std::ofstream data(folder + "/LINKDATA.BIN", std::ios::binary | std::ios::trunc);
  Counts total;
  uint64_t dataSize = 0;
  // A packed record's index gives what it unpacks to (its own content,
  // the only one of it packed), as the game's own indexes do.
  auto write = [&](const fixtures::LinkRecord& record, const Counts& counts) {
    const uint64_t size = record.bytes.size();
    const uint64_t unpacked = record.packed ? counts.inflatedBytes : size;
    index << fixtures::Word64(dataSize) << fixtures::Word64(unpacked) << fixtures::Word64(size)
          << fixtures::Word64(record.packed ? 1u : 0u);
    data << record.bytes;
    dataSize += size;
    total.Add(counts);
    ++records;
  };
  // The large records take about 1 byte of the data file in 2.5 inflated.
  uint64_t largeBytes = 0;
  for (const LargePlan& plan : large) largeBytes += plan.size * 2 / 5;
  const uint64_t otherBytes = target > largeBytes ? target - largeBytes : 0;
  size_t largeDone = 0;
  uint64_t others = 0, otherSize = 0;
  auto writeLargeDue = [&]() {
    while (largeDone < large.size() &&
           (otherSize >= otherBytes * (2 * largeDone + 1) / (2 * large.size()) ||
            done(others, dataSize))) {
      Counts counts;
      write(LargeRecord(largeDone, large[largeDone], counts), counts);
      ++largeDone;
    }
  };
  std::vector<fixtures::LinkRecord> batch;
  std::vector<Counts> counts;
  records = 0;
  for (writeLargeDue(); !done(others, dataSize);) {
    MakeBatch(others, kBatchSize, make, batch, counts);
    for (size_t i = 0; i < batch.size() && !done(others, dataSize); ++i) {
      otherSize += batch[i].bytes.size();
      write(batch[i], counts[i]);
      ++others;
      writeLargeDue();
    }
  }
  if (!index || !data) {
    std::cerr << "cannot write the game in " << folder << std::endl;
    std::exit(1);
  }
  return total;
}

// One record of the game of many small containers: PK containers of 3 to
// 12 small entries, some of them containers again, half packed.
fixtures::LinkRecord NestedRecord(uint64_t number, Counts& counts) {
  Random random(number * 7919 + 17);
  const bool packed = random.Percent(50);
  return ToRecord(Container(3 + random.Below(10), 2 * kKiB, 2, random), packed, counts);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 5 ? argv[3] : "";
  if (mode != "--mib" && mode != "--small" && mode != "--nested") {
    std::cerr
        << "usage: make_bench_game FOLDER MANIFEST (--mib SIZE | --small COUNT | --nested COUNT)"
        << std::endl;
    return 2;
  }
  const std::string folder = argv[1];
  const uint64_t amount = std::strtoull(argv[4], nullptr, 10);
  uint64_t records = 0;
  Counts counts;
  std::vector<LargePlan> large;
  if (mode == "--mib") {
    large = LargePlans(amount);
    counts = WriteGame(
        folder, Record, [&](uint64_t, uint64_t size) { return size >= amount * kMiB; }, large,
        amount * kMiB, records);
  } else {
    counts = WriteGame(
        folder, mode == "--small" ? SmallRecord : NestedRecord,
        [&](uint64_t written, uint64_t) { return written >= amount; }, large, 0, records);
  }
  // The working folder and the nine kind folders that stage 4 creates in it.
  counts.foldersCreated += 10;

  std::ofstream manifest(argv[2], std::ios::trunc);
  manifest << "records " << records << "\nfiles_created " << counts.filesCreated
           << "\nworking_files " << counts.workingFiles << "\nfolders_created "
           << counts.foldersCreated << "\nfinal_files " << counts.finalFiles << "\nfinal_bytes "
           << counts.finalBytes << "\nstreams " << counts.streams << "\npacked_bytes "
           << counts.packedBytes << "\ninflated_bytes " << counts.inflatedBytes
           << "\nlargest_entry " << counts.largestEntry << "\nlarge_records " << counts.largeRecords
           << "\nlarge_inflated " << counts.largeInflated << "\n";
  return manifest ? 0 : 1;
}
