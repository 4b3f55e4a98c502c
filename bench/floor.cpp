// The floor of an extraction: the work any extractor of the game must do,
// done the cheapest way. It copies each data file once within the file
// system, inflates every zlib stream of the ZRC entries in memory with
// zlib, and creates as many files and folders as the extraction makes,
// writing into them as many bytes as the extracted files hold.
//
//   bench_floor GAME_FOLDER SCRATCH_FOLDER MANIFEST
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The "name value" lines of the manifest.
std::map<std::string, uint64_t> ReadManifest(const std::string& path) {
  std::ifstream manifest(path);
  std::map<std::string, uint64_t> values;
  std::string name;
  uint64_t value;
  while (manifest >> name >> value) values[name] = value;
  return values;
}

uint64_t BigEndian(const std::string& bytes, uint64_t at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size && at + i < bytes.size(); ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

// Copies the data file of one pair with the platform's kernel copy; a pair
// that is not there has nothing to copy.
bool CopyDataFile(const std::string& from, const std::string& to) {
  platform::FileHandle source, target;
  std::optional<uint64_t> length;
  if (!platform::OpenToRead(from, source, length) || !length) return true;
  return platform::CreateToCopyTo(to, target) &&
         platform::CopyRange(source, 0, *length, target) == platform::CopyResult::kCopied &&
         platform::CloseFileHandle(target);
}

struct InflateTotals {
  uint64_t streams = 0, packedBytes = 0, inflatedBytes = 0;
};

// Inflates one zlib stream into a reused window, discarding the output.
bool InflateOne(z_stream& zlib, const char* stream, uint32_t size, std::vector<Bytef>& window,
                InflateTotals& totals) {
  inflateReset(&zlib);
  zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream));
  zlib.avail_in = size;
  int code;
  do {
    zlib.next_out = window.data();
    zlib.avail_out = static_cast<uInt>(window.size());
    code = inflate(&zlib, Z_NO_FLUSH);
    totals.inflatedBytes += window.size() - zlib.avail_out;
  } while (code == Z_OK && zlib.avail_out == 0);
  totals.streams += 1;
  totals.packedBytes += size;
  return code == Z_STREAM_END;
}

// Inflates every compressed chunk of the ZRC container `zrc`: a count at 4,
// a size table at 12, chunks at multiples of 128; a chunk is compressed
// when its first word is its size less 4.
bool InflateContainer(z_stream& zlib, const std::string& zrc, std::vector<Bytef>& window,
                      InflateTotals& totals) {
  const uint64_t count = BigEndian(zrc, 4, 4);
  uint64_t position = 12 + 4 * count;
  for (uint64_t i = 0; i < count; ++i) {
    position = (position + 127) & ~uint64_t{127};
    const uint64_t size = BigEndian(zrc, 12 + 4 * i, 4);
    if (size > 4 && BigEndian(zrc, position, 4) == size - 4 && position + size <= zrc.size() &&
        !InflateOne(zlib, zrc.data() + position + 4, static_cast<uint32_t>(size - 4), window,
                    totals)) {
      return false;
    }
    position += size;
  }
  return true;
}

// Reads the packed entries of one index/data pair from the data file and
// inflates their streams.
bool InflatePair(const std::string& stem, InflateTotals& totals) {
  const std::string index = ReadWhole(stem + ".IDX");
  std::ifstream data(stem + ".BIN", std::ios::binary);
  z_stream zlib = {};
  if (inflateInit(&zlib) != Z_OK) return false;
  std::vector<Bytef> window(256 * 1024);
  std::string zrc;
  bool good = true;
  for (uint64_t record = 0; good && record + 32 <= index.size(); record += 32) {
    if (BigEndian(index, record + 24, 8) != 1) continue;
    zrc.resize(BigEndian(index, record + 16, 8));
    data.seekg(static_cast<std::streamoff>(BigEndian(index, record, 8)));
    data.read(&zrc[0], static_cast<std::streamsize>(zrc.size()));
    good = data.good() && InflateContainer(zlib, zrc, window, totals);
  }
  inflateEnd(&zlib);
  return good;
}

// What the floor creates: `files` files in `folders` new folders, as the
// extraction places them (`working` of them in the first folder, the
// working folder, the others spread over the rest, the entry folders), the
// first `filled` of them holding `bytes` bytes in all.
struct Creation {
  uint64_t files, working, folders, filled, bytes;
};

// Creates the files, writing their bytes with the kernel copy out of
// `source`, a file of `length` bytes, as the extraction copies entries.
bool CreateFiles(const std::string& scratch, const Creation& creation,
                 const platform::FileHandle& source, uint64_t length) {
  const char separator = platform::kPathSeparator;
  auto folder = [&](uint64_t i) { return scratch + "f" + std::to_string(i) + separator; };
  for (uint64_t i = 0; i < creation.folders; ++i) platform::CreateFolder(folder(i));
  const uint64_t share = creation.filled == 0 ? 0 : creation.bytes / creation.filled;
  uint64_t offset = 0;
  for (uint64_t i = 0; i < creation.files; ++i) {
    const uint64_t at =
        i < creation.working || creation.folders < 2 ? 0 : 1 + i % (creation.folders - 1);
    platform::FileHandle file;
    if (!platform::CreateToCopyTo(folder(at) + std::to_string(i) + ".bin", file)) return false;
    if (i >= creation.filled) continue;
    const uint64_t size =
        i + 1 == creation.filled ? creation.bytes - share * (creation.filled - 1) : share;
    if (offset + size > length) offset = 0;
    if (size > length ||
        platform::CopyRange(source, offset, size, file) != platform::CopyResult::kCopied) {
      return false;
    }
    offset += size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_floor GAME_FOLDER SCRATCH_FOLDER MANIFEST" << std::endl;
    return 2;
  }
  const char separator = platform::kPathSeparator;
  const std::string game = std::string(argv[1]) + separator;
  const std::string scratch = std::string(argv[2]) + separator;
  std::map<std::string, uint64_t> manifest = ReadManifest(argv[3]);
  const Creation creation = {manifest["files_created"], manifest["working_files"],
                             manifest["folders_created"], manifest["final_files"],
                             manifest["final_bytes"]};
  platform::CreateFolder(scratch);
  const std::vector<std::string> stems = {"LINKDATA", "LINKDATA2"};

  Clock::time_point start = Clock::now();
  for (const std::string& stem : stems) {
    if (!CopyDataFile(game + stem + ".BIN", scratch + stem + ".BIN")) {
      std::cerr << "cannot copy " << stem << ".BIN" << std::endl;
      return 1;
    }
  }
  const double copySeconds = SecondsSince(start);

  start = Clock::now();
  InflateTotals totals;
  for (const std::string& stem : stems) {
    if (!InflatePair(game + stem, totals)) {
      std::cerr << "cannot inflate the streams of " << stem << std::endl;
      return 1;
    }
  }
  const double inflateSeconds = SecondsSince(start);

  platform::FileHandle source;
  std::optional<uint64_t> length;
  start = Clock::now();
  if (creation.folders == 0 ||
      !platform::OpenToRead(scratch + stems.front() + ".BIN", source, length) || !length ||
      !CreateFiles(scratch, creation, source, *length)) {
    std::cerr << "cannot create the files" << std::endl;
    return 1;
  }
  const double createSeconds = SecondsSince(start);

  std::cout << "copy " << copySeconds << " s, inflate " << inflateSeconds << " s ("
            << totals.streams << " streams, " << totals.packedBytes / 1048576 << " MiB to "
            << totals.inflatedBytes / 1048576 << " MiB), create " << createSeconds << " s ("
            << creation.files << " files, " << creation.folders << " folders, "
            << creation.bytes / 1048576 << " MiB written)" << std::endl;
  return 0;
}
