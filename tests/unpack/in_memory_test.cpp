// The readers run on bytes in memory give what the unpackers write to
// disk, and the message the unpackers print.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "io/byte_source.h"
#include "pipeline/extractor.h"
#include "support/memory_stream.h"
#include "support/scratch.h"
#include "support/tree.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace {

namespace fs = std::filesystem;
using fixtures::CompressedChunk;
using fixtures::MakeZrc;
using fixtures::Words32;
using testing_support::CaptureStdout;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// What one decoding gave: the output (or entry files) and the message.
struct Decoded {
  std::map<std::string, std::string> files;
  std::string message;
  // EXPECT_EQ in both tests compares through this, so the right files with the wrong message still
  // fail.
  bool operator==(const Decoded& other) const {
    return files == other.files && message == other.message;
  }
};

std::string Text(std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The ZRC container decoded in memory; "0000.bin" holds the output.
Decoded ZrcInMemory(const std::string& zrc) {
  Decoded decoded;
  io::SourceInput input(io::MemorySource(zrc));
  testing_support::MemoryOutput output;
  unpack::ZrcHeader header;
  bool hasChunks = false;
  io::Status status = unpack::ReadZrcHeader(input, zrc.size(), header, hasChunks);
  // Chunks are read only after a good header; otherwise the header's own status supplies the
  // message.
  if (status.ok && hasChunks) status = unpack::UnpackZrcChunks(input, header, output);
  // Kept even when a chunk failed: what was decoded before the failure must match the partial file
  // on disk.
  if (hasChunks) decoded.files["0000.bin"] = Text(output.bytes());
  // The printed message ends with a newline, while success prints nothing at all.
  decoded.message = status.message.empty() ? "" : status.message + "\n";
  return decoded;
}

// A container decoded in memory, each entry as the unpacker names its file.
Decoded PkInMemory(unpack::PkFormat format, const std::string& pk) {
  Decoded decoded;
  io::SourceInput input(io::MemorySource(pk));
  unpack::PkTable table;
  io::Status status = unpack::ReadPkTable(format, input, table);
  // Runs whatever the status is, so places held by the table after a failed read still count.
  for (const unpack::PkPlace& place : table.places) {
    // The first entry reaching past the end stops the loop and sets the message; the entries
    // before it stay.
    if (!unpack::HoldsEntry(place, pk.size())) {
      status = io::Fail("Read failure.");
      break;
    }
    decoded.files["0000/" + unpack::EntryFileName(place.index)] =
        pk.substr(place.offset, place.size);
  }
  decoded.message = status.message.empty() ? "" : status.message + "\n";
  return decoded;
}

// The same container written as `name` and unpacked by `unpack`: the files
// it leaves besides the container, and what it printed.
Decoded OnDisk(const std::string& bytes, const std::string& name,
               bool (*unpack)(const std::string&)) {
  ScratchFolder scratch;
  WriteFile(scratch.path() / name, bytes);
  CaptureStdout capture;
  // The result is ignored because many cases are meant to fail; files and output are compared
  // instead. The folder ends with its separator, so the name is simply appended.
  unpack(scratch.folder() + name);
  Decoded decoded;
  decoded.message = capture.text();
  // Folders are dropped, as the decoders in memory report only files.
  decoded.files = testing_support::FilesBelow(scratch.path());
  // The container is the input, not something the unpacker wrote.
  decoded.files.erase(name);
  return decoded;
}

TEST(InMemoryTest, ZrcContainersDecodeAsTheUnpackerWritesThem) {
  // Longer than one chunk: packed by 65536, 200000 bytes make three full chunks and a last one of
  // 3392.
  const std::string plain = fixtures::NoiseBytes(200000, 5);
  std::string badStream = CompressedChunk("some bytes to pack");
  // Byte 6 lies behind the four-byte length word and the two-byte zlib header, so the damage falls
  // in the compressed data.
  badStream[6] ^= 0x55;
  const std::string cases[] = {
      MakeZrc({CompressedChunk(plain), "stored bytes", CompressedChunk("")}),
      fixtures::PackZrc(plain, 65536),
      MakeZrc({badStream}),
      MakeZrc({CompressedChunk(plain)}).substr(0, 3000),  // a stream cut short
      Words32({0, 2, 0}),                                 // a table cut off
      Words32({0, 0, 0}),                                 // no chunks
      "short",
  };
  for (const std::string& zrc : cases) {
    SCOPED_TRACE(zrc.size());
    // The name matters: unpacking "0000.zrc" has to leave "0000.bin", the key ZrcInMemory uses.
    EXPECT_EQ(ZrcInMemory(zrc), OnDisk(zrc, "0000.zrc", Extractor::UnpackZrc));
  }
}

TEST(InMemoryTest, ContainerTablesGiveTheEntriesTheUnpackersWrite) {
  struct Case {
    unpack::PkFormat format;
    const char* name;
    bool (*unpack)(const std::string&);
    std::string bytes;
  };
  // An empty entry sits between two whose sizes are multiples of 16, the unit PK2 pads entries to.
  const std::vector<std::string> entries = {fixtures::NoiseBytes(32, 1), "",
                                            fixtures::NoiseBytes(48, 2)};
  const std::string pk1 = fixtures::MakePk1(entries);
  const std::string pk2 = fixtures::MakePk2(entries);
  const std::string pk3 = fixtures::MakePk3(entries);
  // Each format comes whole, one byte short, cut inside its table, and as bare header words. In
  // PK1 the first offset is also the table's size at 8 bytes a row, so 8 * 65535 claims 65535 rows
  // in a container of 8 bytes.
  const Case cases[] = {
      {unpack::PkFormat::kPk1, "0000.pk1", Extractor::UnpackPk1, pk1},
      {unpack::PkFormat::kPk1, "0000.pk1", Extractor::UnpackPk1, pk1.substr(0, pk1.size() - 1)},
      {unpack::PkFormat::kPk1, "0000.pk1", Extractor::UnpackPk1, pk1.substr(0, 12)},
      {unpack::PkFormat::kPk1, "0000.pk1", Extractor::UnpackPk1, Words32({8 * 65535, 4})},
      {unpack::PkFormat::kPk2, "0000.pk2", Extractor::UnpackPk2, pk2},
      {unpack::PkFormat::kPk2, "0000.pk2", Extractor::UnpackPk2, pk2.substr(0, pk2.size() - 1)},
      {unpack::PkFormat::kPk2, "0000.pk2", Extractor::UnpackPk2, pk2.substr(0, 10)},
      {unpack::PkFormat::kPk2, "0000.pk2", Extractor::UnpackPk2, Words32({0})},
      {unpack::PkFormat::kPk3, "0000.pk3", Extractor::UnpackPk3, pk3},
      {unpack::PkFormat::kPk3, "0000.pk3", Extractor::UnpackPk3, pk3.substr(0, pk3.size() - 1)},
      {unpack::PkFormat::kPk3, "0000.pk3", Extractor::UnpackPk3, pk3.substr(0, 14)},
      {unpack::PkFormat::kPk3, "0000.pk3", Extractor::UnpackPk3, Words32({255, 12, 4})},
  };
  for (const Case& c : cases) {
    // Four cases share each name, so the size tells which one failed.
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
    EXPECT_EQ(PkInMemory(c.format, c.bytes), OnDisk(c.bytes, c.name, c.unpack));
  }
}

}  // namespace
