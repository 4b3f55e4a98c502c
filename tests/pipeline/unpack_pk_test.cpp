// Tests of the PK1, PK2 and PK3 unpackers: what the three share, each
// format's own table, and every message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Word32;
using fixtures::Words32;
using testing_support::CaptureStdout;
using testing_support::LinkToFullDevice;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

struct Format {
  const char* extension;
  bool (*unpack)(const std::string& path);
  std::string (*make)(const std::vector<std::string>& entries);
  const char* invalid;
};

// Test names and messages show a format by its extension.
void PrintTo(const Format& format, std::ostream* out) { *out << format.extension; }

const Format kPk1 = {".pk1", Extractor::UnpackPk1, fixtures::MakePk1, "Invalid PK1 file.\n"};
const Format kPk2 = {".pk2", Extractor::UnpackPk2, fixtures::MakePk2, "Invalid PK2 file.\n"};
const Format kPk3 = {".pk3", Extractor::UnpackPk3, fixtures::MakePk3, "Invalid PK3 file.\n"};

using Files = std::map<std::string, std::string>;

// Entry i: 16, 32 or 48 bytes, so that no PK2 padding is added to it.
std::string Entry(uint32_t i) { return fixtures::NoiseBytes(16 * (1 + i % 3), i); }

class PkTest : public ::testing::Test {
 protected:
  // Writes `name` + the format's extension (relative, with '/') holding
  // `bytes` and unpacks it. The unpacker never changes its container.
  bool Unpack(const Format& format, const std::string& bytes, const std::string& name = "pack") {
    const fs::path container = scratch_.path() / (name + format.extension);
    WriteFile(container, bytes);
    const bool result = UnpackPath(format, PathOf(name + format.extension));
    EXPECT_TRUE(ReadFile(container) == bytes);
    return result;
  }

  bool UnpackPath(const Format& format, const std::string& path) {
    CaptureStdout capture;
    const bool result = format.unpack(path);
    printed_ = capture.text();
    return result;
  }

  // `name` (relative, with '/') as the program writes paths.
  std::string PathOf(const std::string& name) const {
    return (scratch_.path() / name).make_preferred().string();
  }

  // The files of an entry folder and their bytes.
  Files EntryFiles(const std::string& folder = "pack") const {
    Files files;
    EXPECT_TRUE(fs::is_directory(scratch_.path() / folder)) << folder;
    if (!fs::is_directory(scratch_.path() / folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch_.path() / folder)) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  }

  ScratchFolder scratch_;
  std::string printed_;
};

class PkFormatTest : public PkTest, public ::testing::WithParamInterface<Format> {};

TEST_P(PkFormatTest, EachEntryIsWrittenAsStored) {
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make({Entry(0), Entry(1), Entry(2)})));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(EntryFiles(),
            (Files{{"000.bin", Entry(0)}, {"001.bin", Entry(1)}, {"002.bin", Entry(2)}}));
}

TEST_P(PkFormatTest, EmptySlotsKeepTheirIndex) {
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make({"", Entry(1), "", "", Entry(4), ""})));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(EntryFiles(), (Files{{"001.bin", Entry(1)}, {"004.bin", Entry(4)}}));
}

TEST_P(PkFormatTest, IndicesFrom1000OnTakeFourDigits) {
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < 1001; ++i) entries.push_back(Entry(i));
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make(entries)));
  const Files files = EntryFiles();
  EXPECT_EQ(files.size(), 1001u);
  EXPECT_EQ(files.at("000.bin"), Entry(0));
  EXPECT_EQ(files.at("998.bin"), Entry(998));
  EXPECT_EQ(files.at("999.bin"), Entry(999));
  EXPECT_EQ(files.at("1000.bin"), Entry(1000));
}

// 65534 entries are accepted, 65535 refused before anything is written.
TEST_P(PkFormatTest, CountsStayBelow65535) {
  std::vector<std::string> entries(65534);
  entries[0] = Entry(0);
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make(entries)));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(EntryFiles(), (Files{{"000.bin", Entry(0)}}));

  fs::remove_all(scratch_.path() / "pack");
  entries.emplace_back();
  EXPECT_FALSE(Unpack(GetParam(), GetParam().make(entries)));
  EXPECT_EQ(printed_, GetParam().invalid);
  EXPECT_EQ(EntryFiles(), Files{});
}

// No file is made for the entry that cannot be read; those before it stay.
TEST_P(PkFormatTest, AnEntryThatRunsPastTheEndIsAReadFailure) {
  std::string container = GetParam().make({Entry(0), Entry(1), Entry(2)});
  container.pop_back();
  EXPECT_FALSE(Unpack(GetParam(), container));
  EXPECT_EQ(printed_, "Read failure.\n");
  EXPECT_EQ(EntryFiles(), (Files{{"000.bin", Entry(0)}, {"001.bin", Entry(1)}}));
}

TEST_P(PkFormatTest, ATableCutOffWritesNothing) {
  const std::string container = GetParam().make({Entry(0), Entry(1), Entry(2)});
  EXPECT_FALSE(Unpack(GetParam(), container.substr(0, 10)));
  EXPECT_EQ(printed_, "Seek failure.\n");
  EXPECT_EQ(EntryFiles(), Files{});
}

TEST_P(PkFormatTest, AnExistingEntryFileIsOverwritten) {
  fs::create_directory(scratch_.path() / "pack");
  WriteFile(scratch_.path() / "pack/000.bin", fixtures::NoiseBytes(5000, 9));
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make({Entry(0)})));
  EXPECT_EQ(EntryFiles(), (Files{{"000.bin", Entry(0)}}));
}

TEST_P(PkFormatTest, APeriodInTheFolderNameIsKept) {
  fs::create_directory(scratch_.path() / "a.b");
  EXPECT_TRUE(Unpack(GetParam(), GetParam().make({Entry(0)}), "a.b/pack"));
  EXPECT_EQ(EntryFiles("a.b/pack"), (Files{{"000.bin", Entry(0)}}));
}

TEST_P(PkFormatTest, AMissingContainerCannotBeOpened) {
  EXPECT_FALSE(UnpackPath(GetParam(), PathOf(std::string("pack") + GetParam().extension)));
  EXPECT_EQ(printed_, "Could not open file.\n");
  EXPECT_FALSE(fs::exists(scratch_.path() / "pack"));
}

TEST_P(PkFormatTest, AnEntryFileThatCannotBeCreatedStopsTheCall) {
  fs::create_directories(scratch_.path() / "pack/001.bin");
  EXPECT_FALSE(Unpack(GetParam(), GetParam().make({Entry(0), Entry(1), Entry(2)})));
  EXPECT_EQ(printed_, "Failed to create BIN file.\n");
  EXPECT_EQ(ReadFile(scratch_.path() / "pack/000.bin"), Entry(0));
  EXPECT_FALSE(fs::exists(scratch_.path() / "pack/002.bin"));
}

// The failure of an entry file on a device that is always full shows when
// the file is closed.
TEST_P(PkFormatTest, AFailedWriteStopsTheCall) {
  fs::create_directory(scratch_.path() / "pack");
  if (!LinkToFullDevice(scratch_.path() / "pack/000.bin")) {
    GTEST_SKIP() << "no device that is always full";
  }
  EXPECT_FALSE(Unpack(GetParam(), GetParam().make({Entry(0), Entry(1)})));
  EXPECT_EQ(printed_, "Write failure.\n");
  EXPECT_FALSE(fs::exists(scratch_.path() / "pack/001.bin"));
}

INSTANTIATE_TEST_SUITE_P(Formats, PkFormatTest, ::testing::Values(kPk1, kPk2, kPk3),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.extension + 1);
                         });

struct Case {
  const char* what;
  const Format& format;
  std::string bytes;
  bool result;
  const char* printed;
  Files files;
};

// Each case unpacks into a fresh entry folder.
class PkCaseTest : public PkTest {
 protected:
  void ExpectOutcomes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(scratch_.path() / "pack");
      EXPECT_EQ(Unpack(c.format, c.bytes), c.result);
      EXPECT_EQ(printed_, c.printed);
      EXPECT_EQ(EntryFiles(), c.files);
    }
  }
};

// A container that ends before its count or inside its table. PK1 and PK3
// fail even when every record read would be an empty slot.
TEST_F(PkCaseTest, ShortOrInvalidContainersWriteNothing) {
  ExpectOutcomes({
      {"PK1 of 2 bytes", kPk1, "ab", false, "Seek failure.\n", {}},
      {"PK2 of 2 bytes", kPk2, "ab", false, "Invalid PK2 file.\n", {}},
      {"PK3 of 2 bytes", kPk3, "ab", false, "Invalid PK3 file.\n", {}},
      {"PK2 count 0", kPk2, Words32({0, 16, 0, 0}) + Entry(0), false, "Invalid PK2 file.\n", {}},
      {"PK3 count 0", kPk3, Words32({0, 12, 16}) + Entry(0), false, "Invalid PK3 file.\n", {}},
      {"PK1 empty slots cut off", kPk1, Words32({16, 0}) + "ab", false, "Seek failure.\n", {}},
      {"PK3 empty slots cut off", kPk3, Words32({2, 0, 0}) + "ab", false, "Seek failure.\n", {}},
      {"PK2 size table cut off", kPk2, Words32({3, 16}), false, "Seek failure.\n", {}},
  });
}

struct Record {
  uint32_t offset;
  uint32_t size;
};

// A PK1 table (or, `counted`, a PK3 count and table) of `records`, then
// noise up to `length` bytes.
std::string OffsetTable(bool counted, const std::vector<Record>& records, size_t length) {
  std::string bytes = counted ? Word32(static_cast<uint32_t>(records.size())) : "";
  for (const Record& record : records) bytes += Words32({record.offset, record.size});
  return bytes + fixtures::NoiseBytes(length - bytes.size(), 5);
}

// The name of entry file `index`: at least three digits.
std::string EntryName(size_t index) {
  const std::string digits = std::to_string(index);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".bin";
}

struct TableCase {
  const char* what;
  const Format& format;
  std::vector<Record> records;
  size_t length;
  std::vector<size_t> written;  // the records that get a file
  const char* printed;
};

// Entries are copied from their own offsets, in any order and overlapping
// each other and the table. A size beyond the file allocates nothing.
TEST_F(PkCaseTest, EntriesAreReadAtTheirOffsets) {
  const std::vector<TableCase> cases = {
      {"PK1: 108 bytes, one entry at 8", kPk1, {{8, 100}}, 108, {0}, ""},
      {"PK1: first offset 24, three records",
       kPk1,
       {{24, 8}, {32, 16}, {48, 16}},
       64,
       {0, 1, 2},
       ""},
      {"PK1: first offset below 16, one record", kPk1, {{12, 4}}, 32, {0}, ""},
      {"PK1: first offset 0, one empty slot", kPk1, {{0, 50}}, 64, {}, ""},
      {"PK1: entry 1 with offset 0", kPk1, {{24, 8}, {0, 8}, {40, 8}}, 64, {0, 2}, ""},
      {"PK1: entry 1 with size 0", kPk1, {{24, 8}, {32, 0}, {40, 8}}, 64, {0, 2}, ""},
      {"PK1: backwards and overlapping",
       kPk1,
       {{32, 16}, {20, 30}, {8, 8}, {33, 10}},
       64,
       {0, 1, 2, 3},
       ""},
      {"PK1: offset past the end", kPk1, {{24, 8}, {1000, 4}, {40, 8}}, 64, {0}, "Read failure.\n"},
      {"PK3: 112 bytes, one entry at 12", kPk3, {{12, 100}}, 112, {0}, ""},
      {"PK3: an empty first slot keeps the table", kPk3, {{0, 50}, {20, 30}}, 50, {1}, ""},
      {"PK3: backwards and overlapping", kPk3, {{44, 20}, {30, 20}, {4, 12}}, 64, {0, 1, 2}, ""},
      {"PK3: offset past the end", kPk3, {{28, 4}, {5000, 4}}, 64, {0}, "Read failure.\n"},
      {"PK1: an entry of 4 GiB", kPk1, {{16, 0xFFFFFFF0}, {40, 8}}, 64, {}, "Read failure.\n"},
      {"PK3: an entry of 4 GiB", kPk3, {{20, 0xFFFFFFF0}}, 64, {}, "Read failure.\n"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch_.path() / "pack");
    const std::string container = OffsetTable(&c.format == &kPk3, c.records, c.length);
    EXPECT_EQ(Unpack(c.format, container), *c.printed == '\0');
    EXPECT_EQ(printed_, c.printed);
    Files expected;
    for (size_t i : c.written) {
      expected[EntryName(i)] = container.substr(c.records[i].offset, c.records[i].size);
    }
    EXPECT_EQ(EntryFiles(), expected);
  }
}

// A PK2 container of `sizes` whose filler up to the data start is 'x'.
std::string Pk2(const std::vector<uint32_t>& sizes, const std::string& data) {
  std::string pk2 = Word32(static_cast<uint32_t>(sizes.size()));
  for (uint32_t size : sizes) pk2 += Word32(size);
  pk2.resize((pk2.size() + 15) / 16 * 16, 'x');
  return pk2 + data;
}

// PK2 data start at the first 16-byte boundary behind the size table and
// follow each other with nothing between them.
TEST_F(PkCaseTest, Pk2EntriesFollowTheAlignedTable) {
  const std::string a = Entry(0), b = Entry(1), c = Entry(2);
  ExpectOutcomes({
      {"N = 1: data at 16", kPk2, Pk2({16}, a), true, "", {{"000.bin", a}}},
      {"N = 3: data at 16, an empty slot",
       kPk2,
       Pk2({16, 0, 32}, a + b),
       true,
       "",
       {{"000.bin", a}, {"002.bin", b}}},
      {"N = 4: data at 32",
       kPk2,
       Pk2({16, 32, 0, 48}, a + b + c),
       true,
       "",
       {{"000.bin", a}, {"001.bin", b}, {"003.bin", c}}},
      {"sizes that are not multiples of 16",
       kPk2,
       Pk2({5, 7}, "abcdefghijkl"),
       true,
       "",
       {{"000.bin", "abcde"}, {"001.bin", "fghijkl"}}},
      {"bytes behind the last entry",
       kPk2,
       Pk2({4}, "abcd trailing bytes"),
       true,
       "",
       {{"000.bin", "abcd"}}},
      {"sizes past the end",
       kPk2,
       Pk2({16, 32}, a + b.substr(1)),
       false,
       "Read failure.\n",
       {{"000.bin", a}}},
      {"an entry of 4 GiB", kPk2, Pk2({0xFFFFFFF0}, a), false, "Read failure.\n", {}},
  });
}

}  // namespace
