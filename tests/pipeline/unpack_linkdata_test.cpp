// Tests of the index/data pair unpacker: entry files, progress lines and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;
using fixtures::IndexFields;
using fixtures::LinkRecord;
using fixtures::RawRecord;
using fixtures::StoredEntry;
using testing_support::CaptureStdout;
using testing_support::Files;
using testing_support::FilesBelow;
using testing_support::LinkToFullDevice;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// A game root with an extractor for it.
class LinkDataTest : public ::testing::Test {
 protected:
  // Passes the scratch root's path on, which works only because root_ is declared before
  // extractor_ and so is built first.
  LinkDataTest() : extractor_(root_.folder()) {}

  fs::path workPath() const { return root_.path() / "LINKDATA"; }
  // The working folder as the program prints it.
  std::string work() const { return root_.folder() + "LINKDATA" + platform::kPathSeparator; }

  // The progress line of entry `name` of the working folder.
  std::string Line(const std::string& name) const { return " " + work() + name + "\n"; }

  // Runs the unpacker for one pair with the console captured for just that call. The result is
  // held back so that the text can be read while the capture is still alive.
  bool Unpack(const std::string& stem) {
    CaptureStdout capture;
    bool result = extractor_.UnpackLinkData(stem);
    printed_ = capture.text();
    return result;
  }

  ScratchFolder root_;
  Extractor extractor_;
  // Overwritten by each Unpack, so it holds the output of the latest call only.
  std::string printed_;
};

// Four neighbouring 64-bit arguments, so a swap compiles silently. Stored size counts the bytes in
// the data file; unpacked size must equal it when compression is 0 and is not compared when it is
// 1.
IndexFields Fields(uint64_t offset, uint64_t unpackedSize, uint64_t storedSize,
                   uint64_t compression) {
  return IndexFields{offset, unpackedSize, storedSize, compression};
}

TEST_F(LinkDataTest, CopiesEachEntryToANumberedFile) {
  // The first entry is 12 bytes long, so the raw record's offset 12 points right behind it. Its
  // sizes, 100 and 40, may differ because compression 1 marks it as packed, which also gives it
  // the .zrc extension.
  fixtures::WriteLinkData(
      root_.path(), "LINKDATA",
      {StoredEntry("stored bytes"), RawRecord(Fields(12, 100, 40, 1), std::string(40, 'z')),
       RawRecord(Fields(0, 0, 0, 0)), StoredEntry("last")});
  fs::create_directory(workPath());
  // Longer than the 12 bytes that replace it, so a file opened without truncation would keep a
  // visible tail.
  WriteFile(workPath() / "0000.bin", "an older and longer entry");
  EXPECT_TRUE(Unpack("LINKDATA"));
  // The all-zero record gets a progress line and uses up number 0002, yet no file appears for it
  // below.
  EXPECT_EQ(printed_,
            Line("0000.bin") + Line("0001.zrc") + Line("0002.bin") + Line("0003.bin") + "\n");
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"0000.bin", "stored bytes"},
                                           {"0001.zrc", std::string(40, 'z')},
                                           {"0003.bin", "last"}}));
}

TEST_F(LinkDataTest, EntriesAreTakenFromTheirOffsetsInAnyOrder) {
  const std::string data = "0123456789";
  // The first record brings all ten data bytes and the others only point into them. Offset 2 with
  // stored size 5 gives "23456", which overlaps both other entries; its unpacked size of 9 plays
  // no part in the copy.
  fixtures::WriteLinkData(root_.path(), "LINKDATA",
                          {RawRecord(Fields(6, 4, 4, 0), data), RawRecord(Fields(0, 3, 3, 0)),
                           RawRecord(Fields(2, 9, 5, 1))});
  EXPECT_TRUE(Unpack("LINKDATA"));
  EXPECT_EQ(FilesBelow(workPath()),
            (Files{{"0000.bin", "6789"}, {"0001.bin", "012"}, {"0002.zrc", "23456"}}));
}

TEST_F(LinkDataTest, AnEmptyIndexPrintsOnlyTheEmptyLine) {
  fixtures::WriteLinkData(root_.path(), "LINKDATA", {});
  EXPECT_TRUE(Unpack("LINKDATA"));
  // The lone newline is what ends every successful run; failing runs end with their message
  // instead.
  EXPECT_EQ(printed_, "\n");
  EXPECT_TRUE(fs::is_directory(workPath()));
  EXPECT_EQ(FilesBelow(workPath()), Files{});
}

TEST_F(LinkDataTest, ARecordCutShortEndsTheIndex) {
  fixtures::LinkDataFiles files = fixtures::MakeLinkData({StoredEntry("one"), StoredEntry("two")});
  // An index record takes 32 bytes, so 40 bytes hold one whole record and 8 bytes of the second.
  // The remainder is dropped without a message and the run still succeeds.
  WriteFile(root_.path() / "LINKDATA.IDX", files.index.substr(0, 40));
  WriteFile(root_.path() / "LINKDATA.BIN", files.data);
  EXPECT_TRUE(Unpack("LINKDATA"));
  EXPECT_EQ(printed_, Line("0000.bin") + "\n");
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"0000.bin", "one"}}));
}

struct FailureCase {
  const char* name;
  std::vector<LinkRecord> records;
  // Includes the failing entry itself when the failure comes after its line was printed.
  std::vector<std::string> lines;  // entry names with a progress line
  // Without the final newline, which the test adds.
  std::string message;
  // The files expected afterwards, including the empty one a failed read leaves behind.
  Files left;
};

// Its low 32 bits are zero, so a field cut to 32 bits would turn this compression into 0 and a
// size of k4GiB + 4 into 4, and the cases below would end differently.
const uint64_t k4GiB = uint64_t{1} << 32;

// Size and compression errors are found before the progress line and leave no file for that
// record. Read failures come after the line and leave an empty file, even where some bytes were
// there to read. The offset in the length message is the end of the bad record: 1 * 32 = 0x20 for
// the first, 5 * 32 = 0xa0 for the fifth.
const FailureCase kFailureCases[] = {
    {"sizes differ in the first stored record",
     {RawRecord(Fields(0, 10, 12, 0), std::string(12, 'a'))},
     {},
     "IDX file lengths do not match at offset 0x20.",
     {}},
    {"sizes differ in the fifth record",
     {StoredEntry("a"), StoredEntry("b"), StoredEntry("c"), StoredEntry("d"),
      RawRecord(Fields(4, 2, 1, 0), "e")},
     {"0000.bin", "0001.bin", "0002.bin", "0003.bin"},
     "IDX file lengths do not match at offset 0xa0.",
     {{"0000.bin", "a"}, {"0001.bin", "b"}, {"0002.bin", "c"}, {"0003.bin", "d"}}},
    {"compression 2",
     {StoredEntry("kept"), RawRecord(Fields(4, 1, 1, 2), "x")},
     {"0000.bin"},
     "Unknown IDX file type.",
     {{"0000.bin", "kept"}}},
    {"a compression above 32 bits, sizes not compared",
     {RawRecord(Fields(0, 5, 4, k4GiB), "abcd")},
     {},
     "Unknown IDX file type.",
     {}},
    {"an offset past the end of the data",
     {StoredEntry("kept"), RawRecord(Fields(1000, 4, 4, 0))},
     {"0000.bin", "0001.bin"},
     "Read failure.",
     {{"0000.bin", "kept"}, {"0001.bin", ""}}},
    {"data that ends inside the entry",
     {RawRecord(Fields(0, 100, 100, 1), "short")},
     {"0000.zrc"},
     "Read failure.",
     {{"0000.zrc", ""}}},
    {"a size above 32 bits",
     {RawRecord(Fields(0, k4GiB + 4, k4GiB + 4, 0), "four")},
     {"0000.bin"},
     "Read failure.",
     {{"0000.bin", ""}}},
};

TEST_F(LinkDataTest, FailuresStopAndKeepTheEarlierEntries) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    // All cases share one root, so files from the previous case would otherwise show up in the
    // comparison.
    fs::remove_all(workPath());
    fixtures::WriteLinkData(root_.path(), "LINKDATA", c.records);
    EXPECT_FALSE(Unpack("LINKDATA"));
    std::string expected;
    for (const std::string& name : c.lines) expected += Line(name);
    EXPECT_EQ(printed_, expected + c.message + "\n");
    EXPECT_EQ(FilesBelow(workPath()), c.left);
  }
}

TEST_F(LinkDataTest, AMissingFileOfThePairLeavesOnlyTheWorkingFolder) {
  for (const char* stem : {"LINKDATA", "LINKDATA2"}) {
    SCOPED_TRACE(stem);
    EXPECT_FALSE(Unpack(stem));
    EXPECT_EQ(printed_, "Could not open file.\n");
    EXPECT_TRUE(fs::is_directory(workPath()));

    // An empty index is valid by itself, so the second failure can only come from the absent .BIN.
    WriteFile(root_.path() / (std::string(stem) + ".IDX"), "");
    EXPECT_FALSE(Unpack(stem));
    EXPECT_EQ(printed_, "Could not open file.\n");
    EXPECT_EQ(FilesBelow(root_.path() / "LINKDATA"), Files{});
    // Checked separately because FilesBelow lists files and would not show an empty folder.
    EXPECT_FALSE(fs::exists(workPath() / "LINKDATA2"));
  }
}

// A folder or a device in place of a file of the pair is no file: a device
// such as /dev/zero would read as an endless index.
TEST_F(LinkDataTest, AFolderOrADeviceInPlaceOfAFileOfThePairIsNoFile) {
  const bool devices = platform::kPathSeparator == '/' && fs::exists("/dev/zero");
  for (const char* extension : {".IDX", ".BIN"}) {
    for (bool device : {false, true}) {
      if (device && !devices) continue;
      SCOPED_TRACE(std::string(extension) + (device ? " device" : " folder"));
      ScratchFolder root;
      // One whole all-zero record, which unpacks successfully from a proper pair, so a failure
      // here comes from the replaced file.
      WriteFile(root.path() / "LINKDATA.IDX", std::string(32, '\0'));
      WriteFile(root.path() / "LINKDATA.BIN", "data");
      const fs::path path = root.path() / (std::string("LINKDATA") + extension);
      // The name must be free before a link or folder can be made there.
      fs::remove(path);
      if (device) {
        fs::create_symlink("/dev/zero", path);
      } else {
        fs::create_directory(path);
      }
      CaptureStdout capture;
      EXPECT_FALSE(Extractor(root.folder()).UnpackLinkData("LINKDATA"));
      EXPECT_EQ(capture.text(), "Could not open file.\n");
      EXPECT_EQ(FilesBelow(root.path() / "LINKDATA"), Files{});
    }
  }
}

TEST_F(LinkDataTest, TheSecondPairWritesIntoAFolderOfItsOwn) {
  fixtures::WriteLinkData(root_.path(), "LINKDATA",
                          {StoredEntry("first 0"), StoredEntry("first 1")});
  fixtures::WriteLinkData(root_.path(), "LINKDATA2",
                          {StoredEntry("second 0"), fixtures::PackedEntry("second 1")});
  EXPECT_TRUE(Unpack("LINKDATA"));
  EXPECT_TRUE(Unpack("LINKDATA2"));
  const std::string second = std::string("LINKDATA2") + platform::kPathSeparator;
  // Numbering starts again at 0000, and the second folder lies inside the first pair's working
  // folder, not beside it.
  EXPECT_EQ(printed_, Line(second + "0000.bin") + Line(second + "0001.zrc") + "\n");
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"0000.bin", "first 0"},
                                           {"0001.bin", "first 1"},
                                           {"LINKDATA2/0000.bin", "second 0"},
                                           {"LINKDATA2/0001.zrc", "second 1"}}));
}

TEST_F(LinkDataTest, NumbersOfFiveDigitsAreWrittenWhole) {
  // These take numbers 0 to 9999 without creating files, so the next record is the first with five
  // digits and the only one on disk.
  std::vector<LinkRecord> records(10000, RawRecord(Fields(0, 0, 0, 0)));
  records.push_back(StoredEntry("entry 10000"));
  fixtures::WriteLinkData(root_.path(), "LINKDATA", records);
  EXPECT_TRUE(Unpack("LINKDATA"));
  const std::string tail = Line("9999.bin") + Line("10000.bin") + "\n";
  // Guards the subtraction below, which would wrap around on shorter output.
  ASSERT_GT(printed_.size(), tail.size());
  EXPECT_EQ(printed_.substr(printed_.size() - tail.size()), tail);
  EXPECT_EQ(printed_.substr(0, Line("0000.bin").size()), Line("0000.bin"));
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"10000.bin", "entry 10000"}}));
}

// Two whole copy buffers and one byte more, behind another entry.
TEST_F(LinkDataTest, ALargeEntryIsCopiedExactly) {
  const std::string large = fixtures::NoiseBytes(2 * 16777216 + 1, 7);
  fixtures::WriteLinkData(root_.path(), "LINKDATA", {StoredEntry("head"), StoredEntry(large)});
  EXPECT_TRUE(Unpack("LINKDATA"));
  // Compared as a bool so that a mismatch does not print 32 MiB of noise.
  EXPECT_TRUE(ReadFile(workPath() / "0001.bin") == large);
}

// The entry lies beyond 4 GiB in a sparse data file.
TEST_F(LinkDataTest, OffsetsBeyond4GiBAreReached) {
  // Cut to 32 bits this would be 16, which lies in the hole and would yield zero bytes instead of
  // the text.
  const uint64_t offset = k4GiB + 16;
  WriteFile(root_.path() / "LINKDATA.IDX",
            fixtures::MakeLinkData({RawRecord(Fields(offset, 5, 5, 0))}).index);
  {
    // The inner scope closes the stream, so the data is on disk before the unpacker opens it.
    std::ofstream data(root_.path() / "LINKDATA.BIN", std::ios::binary);
    data.seekp(static_cast<std::streamoff>(offset));
    data << "far!!";
    ASSERT_TRUE(data.good());
  }
  EXPECT_TRUE(Unpack("LINKDATA"));
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"0000.bin", "far!!"}}));
}

TEST_F(LinkDataTest, AnEntryPathThatIsAFolderCannotBeCreated) {
  fixtures::WriteLinkData(root_.path(), "LINKDATA", {StoredEntry("a"), StoredEntry("b")});
  // Takes the second entry's name, so the first is still written and kept.
  fs::create_directories(workPath() / "0001.bin");
  EXPECT_FALSE(Unpack("LINKDATA"));
  EXPECT_EQ(printed_, Line("0000.bin") + Line("0001.bin") + "Failed to create file.\n");
  EXPECT_EQ(FilesBelow(workPath()), (Files{{"0000.bin", "a"}}));
}

// An entry path that leads to a device that is always full: a small entry
// fails when its file is closed, a large one in the copy loop.
TEST_F(LinkDataTest, AWriteToAFullDeviceFails) {
  for (size_t size : {size_t{10}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    // Removes the link left by the previous size; the folder is then made again because the link
    // needs a parent.
    fs::remove_all(workPath());
    fs::create_directory(workPath());
    if (!LinkToFullDevice(workPath() / "0000.bin")) GTEST_SKIP() << "no always-full device";
    fixtures::WriteLinkData(root_.path(), "LINKDATA", {StoredEntry(std::string(size, 'w'))});
    EXPECT_FALSE(Unpack("LINKDATA"));
    EXPECT_EQ(printed_, Line("0000.bin") + "Write failure.\n");
  }
}

}  // namespace
