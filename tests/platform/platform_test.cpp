// Tests of the operating-system layer on real scratch folders.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/links_and_pipes.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Checks folder searches and listings, and the opening, moving, deleting and writing of files, on
// entries really made on disk. The search tests share a fixture whose SetUp puts the same six
// files and two folders into a scratch folder before each test; some add entries of their own. The
// plain search is checked against fixed lists first and then serves as the reference for the
// batched search and for the listing. The tests outside the fixture each make their own scratch
// folder. Windows is told at run time by its path separator.
bool OnWindows() { return platform::kPathSeparator == '\\'; }

// The names and folder flags a search delivers, as "name" or "name/".
std::vector<std::string> Search(const std::string& folder, const std::string& suffix) {
  std::vector<platform::FolderEntry> entries;
  EXPECT_TRUE(platform::SearchFolder(folder, suffix, entries)) << folder;
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries) {
    // Nothing the tests create is marked as a system entry, so the flag must be clear for each
    // entry delivered.
    EXPECT_FALSE(entry.isSystem) << entry.name;
    names.push_back(entry.name + (entry.isFolder ? "/" : ""));
  }
  return names;
}

using Names = std::vector<std::string>;

// Lower-case names sort the same by bytes and without regard to case, so
// the order is the same on every platform.
class SearchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created out of order, so that a sorted result cannot come from the order of creation. One
    // extension is in upper case for the comparison without case.
    for (const char* name :
         {"delta.bin", "alpha.bin", "echo.txt", "charlie.BIN", "golf", ".hidden.bin"}) {
      // One byte each; the test of the refusing open expects a length of 1 for golf.
      WriteFile(scratch_.path() / name, "x");
    }
    for (const char* name : {"bravo.bin", "foxtrot"}) fs::create_directory(scratch_.path() / name);
  }

  ScratchFolder scratch_;
};

TEST_F(SearchFolderTest, AnEmptySuffixListsEveryEntryInOrder) {
  // The dot sorts before the letters, so the hidden file comes first. Folders stand among the
  // files by name and are not grouped.
  EXPECT_EQ(Search(scratch_.folder(), ""),
            (Names{".hidden.bin", "alpha.bin", "bravo.bin/", "charlie.BIN", "delta.bin", "echo.txt",
                   "foxtrot/", "golf"}));
}

TEST_F(SearchFolderTest, TheSuffixIsComparedWithoutCase) {
  // The suffix applies to folders as well, so bravo.bin is found along with the files.
  const Names bins = {".hidden.bin", "alpha.bin", "bravo.bin/", "charlie.BIN", "delta.bin"};
  EXPECT_EQ(Search(scratch_.folder(), ".bin"), bins);
  EXPECT_EQ(Search(scratch_.folder(), ".BiN"), bins);
  EXPECT_EQ(Search(scratch_.folder(), ".txt"), Names{"echo.txt"});
  // No match is still a successful search: Search itself expects true and only the list is empty.
  EXPECT_EQ(Search(scratch_.folder(), ".pk1"), Names{});
}

TEST_F(SearchFolderTest, AnEmptyFolderHasNoEntries) {
  // SetUp leaves foxtrot empty, which must count as a success without entries and not as a
  // failure.
  EXPECT_EQ(Search(scratch_.folder() + "foxtrot" + platform::kPathSeparator, ""), Names{});
  EXPECT_EQ(Search(scratch_.folder() + "foxtrot" + platform::kPathSeparator, ".bin"), Names{});
}

TEST_F(SearchFolderTest, WhatIsNoFolderCannotBeSearched) {
  const std::string missing = scratch_.folder() + "missing" + platform::kPathSeparator;
  // golf is a regular file, so the path exists but names no folder.
  const std::string file = scratch_.folder() + "golf" + platform::kPathSeparator;
  for (const std::string& folder : {missing, file}) {
    std::vector<platform::FolderEntry> entries{{"stale", false, false}};
    EXPECT_FALSE(platform::SearchFolder(folder, "", entries)) << folder;
    EXPECT_FALSE(platform::SearchFolder(folder, ".bin", entries)) << folder;
  }
}

// What SearchFolderFor gives in all of its batches: the folders as "name/"
// in the order given, each suffix's files sorted, the first-is-file flags,
// and each batch's size and its largest name, zero bytes counted.
struct Batched {
  Names folders;
  std::vector<Names> files;
  std::vector<bool> firstIsFile;
  std::vector<std::pair<size_t, size_t>> batches;
};

// Runs the batched search and gathers its batches into one result, checking each batch as it
// arrives. Names found for suffixes[i] come in the batch's names[i] and are appended to files[i],
// while folders come once for all suffixes. The size is counted anew from the names and must equal
// the batch's own figure.
Batched SearchInBatches(const std::string& folder, const std::vector<std::string>& suffixes,
                        size_t batchBytes) {
  Batched found;
  found.files.resize(suffixes.size());
  auto take = [&](platform::SearchBatch& batch) {
    size_t bytes = 0, largest = 0;
    auto count = [&](const std::string& name) {
      // The one added is the zero byte after the name.
      bytes += name.size() + 1;
      largest = std::max(largest, name.size() + 1);
    };
    for (const platform::FolderEntry& entry : batch.folders) {
      EXPECT_TRUE(entry.isFolder) << entry.name;
      found.folders.push_back(entry.name + "/");
      count(entry.name);
    }
    EXPECT_EQ(batch.names.size(), suffixes.size());
    for (size_t i = 0; i < batch.names.size(); ++i) {
      // The names of one suffix come in a single string, each ended by a zero byte. With alpha.bin
      // and delta.bin in it, getline gives the two names without their zeros and nothing after the
      // last, and the count comes to 10 + 10 = 20.
      std::istringstream names(batch.names[i]);
      for (std::string name; std::getline(names, name, '\0');) {
        found.files[i].push_back(name);
        count(name);
      }
    }
    EXPECT_EQ(batch.bytes, bytes);
    found.batches.emplace_back(bytes, largest);
  };
  EXPECT_TRUE(platform::SearchFolderFor(folder, suffixes, batchBytes, take, found.firstIsFile));
  for (Names& files : found.files) std::sort(files.begin(), files.end());
  return found;
}

// However small the batches, together they give what one search does, and
// each is handed over at the name that fills it.
TEST_F(SearchFolderTest, BatchesTogetherGiveTheWholeSearch) {
  // mike.bin.txt holds one suffix in its middle and another at its end, and must count for .txt
  // only.
  for (const char* name : {"kilo.bin", "lima.txt", "mike.bin.txt", "november.pk1", "x.bin"}) {
    WriteFile(scratch_.path() / name, "x");
  }
  for (const char* name : {"oscar", "papa.txt", "a.pk1"})
    fs::create_directory(scratch_.path() / name);
  const std::vector<std::string> suffixes = {".bin", ".txt", ".pk1", ".pk3"};
  // Taken from the search without a suffix, since the batched search gives all folders, such as
  // oscar, whether or not they match one.
  Names folders;
  for (const std::string& entry : Search(scratch_.folder(), "")) {
    if (entry.back() == '/') folders.push_back(entry);
  }
  std::vector<Names> files(suffixes.size());
  std::vector<bool> firstIsFile;
  for (const std::string& suffix : suffixes) {
    const Names entries = Search(scratch_.folder(), suffix);
    // Search marks folders with a trailing slash, so the last character of the first entry tells
    // whether a file leads. With no entries the flag is false, and front() must not be called.
    firstIsFile.push_back(!entries.empty() && entries.front().back() != '/');
    for (const std::string& entry : entries) {
      // The flag for this suffix has just been added, so the size less one is the suffix's index:
      // 0 for .bin, 3 for .pk3.
      if (entry.back() != '/') files[firstIsFile.size() - 1].push_back(entry);
    }
    std::sort(files.back().begin(), files.back().end());
  }
  // For .bin the file .hidden.bin leads and for .txt the file echo.txt. For .pk1 the folder a.pk1
  // comes before november.pk1, and .pk3 matches nothing, so both are false.
  EXPECT_EQ(firstIsFile, (std::vector<bool>{true, true, false, false}));
  // At 1 any name fills a batch. At 9 echo.txt does so exactly with its zero byte, while oscar
  // takes only 6. SIZE_MAX is never reached, so everything has to come in one batch.
  for (const size_t batchBytes : {size_t{1}, size_t{9}, size_t{30}, SIZE_MAX}) {
    SCOPED_TRACE(batchBytes);
    Batched found = SearchInBatches(scratch_.folder(), suffixes, batchBytes);
    // Where the plain search sorts its folders, the batches may give them in another order, so
    // they are sorted before comparing. Elsewhere the two orders must agree as they are.
    if (platform::kSearchSortsFolders) std::sort(found.folders.begin(), found.folders.end());
    EXPECT_EQ(found.folders, folders);
    EXPECT_EQ(found.files, files);
    EXPECT_EQ(found.firstIsFile, firstIsFile);
    // back() below needs at least one batch, so the test stops here without one.
    ASSERT_FALSE(found.batches.empty());
    // What remains at the end is handed over as a last batch below the limit, even if it is empty:
    // at a limit of 1 it can only hold 0 bytes.
    EXPECT_LT(found.batches.back().first, batchBytes);
    for (size_t b = 0; b + 1 < found.batches.size(); ++b) {
      EXPECT_GE(found.batches[b].first, batchBytes) << b;
      // Before its last name a batch was below the limit, so it exceeds the limit by less than one
      // name. At 30, a batch of 29 bytes that takes mike.bin.txt, 13 with its zero, ends at 42,
      // below 30 + 13.
      EXPECT_LT(found.batches[b].first, batchBytes + found.batches[b].second) << b;
    }
  }
}

TEST_F(SearchFolderTest, ABatchedSearchOfWhatIsNoFolderFails) {
  for (const std::string& folder : {scratch_.folder() + "missing" + platform::kPathSeparator,
                                    scratch_.folder() + "golf" + platform::kPathSeparator}) {
    std::vector<bool> firstIsFile;
    // With a limit of 1 a batch would go out at the first name, so the callback would show at once
    // if a failing search delivered anything.
    EXPECT_FALSE(platform::SearchFolderFor(
        folder, {".bin"}, 1, [](platform::SearchBatch&) { ADD_FAILURE() << "a batch"; },
        firstIsFile))
        << folder;
  }
}

TEST_F(SearchFolderTest, SymbolicLinksAreLeftOut) {
  if (OnWindows()) GTEST_SKIP() << "symbolic links need privileges on Windows";
  // All three links end in .bin, so the suffix alone would let them through. They cover a folder,
  // a file and a target that does not exist.
  fs::create_directory_symlink(scratch_.path() / "foxtrot", scratch_.path() / "hotel.bin");
  fs::create_symlink(scratch_.path() / "alpha.bin", scratch_.path() / "india.bin");
  fs::create_symlink(scratch_.path() / "missing", scratch_.path() / "juliet.bin");
  EXPECT_EQ(Search(scratch_.folder(), ".bin"),
            (Names{".hidden.bin", "alpha.bin", "bravo.bin/", "charlie.BIN", "delta.bin"}));
}

// Each special entry the system lets the test make, and its kind in a
// listing. Windows has no named pipes in its file system: under Wine, the
// host's one lists as a file, and only an open shows what it is.
struct SpecialEntry {
  const char* name;
  // Makes the entry at the second path. The links take their targets from the first, which must
  // therefore be the fixture's folder with alpha.bin and foxtrot in it. If nothing was made,
  // skipped() of the result gives the reason.
  testing_support::SpecialEntry (*make)(const fs::path& folder, const fs::path& entry);
  platform::EntryKind listed;
  platform::EntryKind listedOnWindows;
};

const SpecialEntry kSpecialEntries[] = {
    {"a link to a file",
     [](const fs::path& folder, const fs::path& entry) {
       return testing_support::MakeLink(folder / "alpha.bin", entry);
     },
     platform::EntryKind::kLink, platform::EntryKind::kLink},
    {"a link to a folder",
     [](const fs::path& folder, const fs::path& entry) {
       return testing_support::MakeLink(folder / "foxtrot", entry);
     },
     platform::EntryKind::kLink, platform::EntryKind::kLink},
    {"a link to nothing",
     [](const fs::path& folder, const fs::path& entry) {
       return testing_support::MakeLink(folder / "missing", entry);
     },
     platform::EntryKind::kLink, platform::EntryKind::kLink},
    {"a named pipe",
     [](const fs::path&, const fs::path& entry) { return testing_support::MakeFifo(entry); },
     platform::EntryKind::kOther, platform::EntryKind::kFile},
    {"a device",
     [](const fs::path&, const fs::path& entry) { return testing_support::MakeDevice(entry); },
     platform::EntryKind::kOther, platform::EntryKind::kOther},
};

TEST_F(SearchFolderTest, AListingGivesEachKindWithoutFollowingLinks) {
  std::map<std::string, platform::EntryKind> made;
  // Kept until the test ends, so that whatever the returned objects hold lasts through the
  // listing.
  std::vector<testing_support::SpecialEntry> entriesMade;
  for (const SpecialEntry& special : kSpecialEntries) {
    // The prefix tells these entries from the fixture's own and sorts them after all of those.
    const std::string name = std::string("zz ") + special.name;
    entriesMade.push_back(special.make(scratch_.path(), scratch_.path() / name));
    // Refers into the vector and is valid only until the next push_back, so it must not be used
    // beyond this turn of the loop.
    const std::string& skipped = entriesMade.back().skipped();
    // Only entries really made are expected, so a system that refuses some kinds still tests the
    // others.
    if (skipped.empty()) made[name] = OnWindows() ? special.listedOnWindows : special.listed;
    if (!skipped.empty()) std::cout << special.name << " not made: " << skipped << "\n";
  }
  std::vector<platform::ListedEntry> entries;
  ASSERT_TRUE(platform::ListFolder(scratch_.folder(), entries));
  std::map<std::string, platform::EntryKind> specials;
  Names rest;  // in the listing's order, which is the search's
  for (const platform::ListedEntry& entry : entries) {
    if (entry.name.compare(0, 3, "zz ") == 0) {
      specials[entry.name] = entry.kind;
    } else {
      EXPECT_TRUE(entry.kind == platform::EntryKind::kFile ||
                  entry.kind == platform::EntryKind::kFolder)
          << entry.name;
      rest.push_back(entry.name + (entry.kind == platform::EntryKind::kFolder ? "/" : ""));
    }
  }
  // Comparing whole maps fails on a special entry that is absent, on one too many and on a wrong
  // kind.
  EXPECT_EQ(specials, made);
  Names searched;  // Win32 searches list links too
  for (const std::string& name : Search(scratch_.folder(), "")) {
    if (name.compare(0, 3, "zz ") != 0) searched.push_back(name);
  }
  // Neither side is sorted here, so the listing must agree with the search in order as well as in
  // content.
  EXPECT_EQ(rest, searched);
  std::vector<platform::ListedEntry> none;
  EXPECT_FALSE(platform::ListFolder(scratch_.folder() + "golf" + platform::kPathSeparator, none));
}

TEST_F(SearchFolderTest, ARefusingOpenTakesRegularFilesOnly) {
  platform::FileHandle file;
  uint64_t length = 0;
  EXPECT_EQ(platform::OpenRegularToRead(scratch_.folder() + "golf", file, length),
            platform::RegularOpen::kOpened);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(platform::OpenRegularToRead(scratch_.folder() + "foxtrot", file, length),
            platform::RegularOpen::kNotRegular);
  EXPECT_EQ(platform::OpenRegularToRead(scratch_.folder() + "missing", file, length),
            platform::RegularOpen::kMissing);
  for (const SpecialEntry& special : kSpecialEntries) {
    SCOPED_TRACE(special.name);
    const fs::path entry = scratch_.path() / special.name;
    const testing_support::SpecialEntry made = special.make(scratch_.path(), entry);
    if (!made.skipped().empty()) {
      std::cout << special.name << " not made: " << made.skipped() << "\n";
      continue;
    }
    // A named pipe without a writer: the open must not wait for one.
    EXPECT_EQ(platform::OpenRegularToRead(entry.string(), file, length),
              platform::RegularOpen::kNotRegular);
    // The handle had golf open earlier in this test, so a refusal must also leave nothing of a
    // previous open in it.
    EXPECT_EQ(file.handle, -1);
  }
}

TEST(PlatformTest, MoveNeverReplacesAFile) {
  ScratchFolder scratch;
  const std::string from = scratch.folder() + "0001.bin";
  const std::string taken = scratch.folder() + "0001.g1t";
  WriteFile(from, "new");
  WriteFile(taken, "old");
  // The outcome is judged by the files alone: both must still be there with their own content.
  platform::MoveFileNoReplace(from, taken);
  EXPECT_EQ(ReadFile(from), "new");
  EXPECT_EQ(ReadFile(taken), "old");

  fs::create_directory(scratch.path() / "tex");
  // The same name is free in the subfolder, so this time the file must move.
  const std::string moved = scratch.folder() + "tex" + platform::kPathSeparator + "0001.g1t";
  platform::MoveFileNoReplace(from, moved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadFile(moved), "new");
}

TEST(PlatformTest, RemoveFileTellsWhetherItDeleted) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "0001.pk2";
  WriteFile(path, "x");
  EXPECT_TRUE(platform::RemoveFile(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(platform::RemoveFile(path));
  // A folder now stands at the path just freed; removing files must refuse it and leave it in
  // place.
  fs::create_directory(path);
  EXPECT_FALSE(platform::RemoveFile(path));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(PlatformTest, CreateFolderMakesOneLevelAndKeepsWhatExists) {
  ScratchFolder scratch;
  const std::string folder = scratch.folder() + "LINKDATA";
  platform::CreateFolder(folder);
  ASSERT_TRUE(fs::is_directory(folder));
  WriteFile(fs::path(folder) / "0000.bin", "kept");
  // The folder exists by now, and the second call must neither replace nor empty it.
  platform::CreateFolder(folder);
  EXPECT_EQ(ReadFile(fs::path(folder) / "0000.bin"), "kept");

  // Its parent a does not exist. Only the last level may be made, so nothing appears.
  const std::string deep = scratch.folder() + "a" + platform::kPathSeparator + "b";
  platform::CreateFolder(deep);
  EXPECT_FALSE(fs::exists(deep));
}

// Appends and reads at an offset, one after the other, in a folder given and
// in the system's; nothing of the file stays once it is closed.
TEST(PlatformTest, ATemporaryFileAppendsReadsBackAndGoesWhenClosed) {
  ScratchFolder scratch;
  for (const std::string& folder : {scratch.folder(), std::string()}) {
    SCOPED_TRACE(folder.empty() ? "the system's folder" : "a folder given");
    platform::FileHandle file;
    ASSERT_TRUE(platform::CreateTemporaryFile(folder, file));
    std::string read(3, '\0');
    ASSERT_TRUE(platform::WriteAll(file, "first", 5));
    EXPECT_EQ(platform::ReadAt(file, 1, &read[0], 3), 3);
    EXPECT_EQ(read, "irs");
    // A write after a read at an offset appends all the same.
    ASSERT_TRUE(platform::WriteAll(file, "second", 6));
    // The file now holds firstsecond, so offset 4 gives the t of the first write and the start of
    // the second.
    EXPECT_EQ(platform::ReadAt(file, 4, &read[0], 3), 3);
    EXPECT_EQ(read, "tse");
    // Of the 11 bytes only 2 follow offset 9, so the read comes back short.
    EXPECT_EQ(platform::ReadAt(file, 9, &read[0], 3), 2);
    EXPECT_TRUE(platform::CloseFileHandle(file));
  }
  // Checked after both rounds, when each file has been closed; a file left behind in the given
  // folder would show here.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Parts written at their offsets by several threads at once, in no order,
// the gaps before the last ones written afterwards: the file holds each
// part where it was written. A file open only for reading takes nothing.
TEST(PlatformTest, WritesAtOffsetsFromSeveralThreadsLandWhereTheyWereAimed) {
  ScratchFolder scratch;
  const std::string path = scratch.folder() + "parts";
  platform::FileHandle file;
  ASSERT_TRUE(platform::CreateToCopyTo(path, file));
  constexpr size_t kParts = 16, kPartSize = 70 * 1024;  // not a multiple of a page
  std::string expected;
  for (size_t part = 0; part < kParts; ++part) {
    // Each part repeats a letter of its own, a to p, so a part written at the wrong place changes
    // the comparison.
    expected += std::string(kPartSize, static_cast<char>('a' + part));
  }
  std::vector<int> wrote(kParts, 0);  // not bits: each thread writes its own
  {
    std::vector<std::thread> threads;
    // The parts from the last down, every other one, each on its own thread.
    for (size_t part = kParts - 1; part < kParts; part -= 2) {
      // part is copied because the loop changes it while the threads run. Everything else is
      // shared by reference and outlives them, since they are joined below.
      threads.emplace_back([&, part] {
        wrote[part] =
            platform::WriteAt(file, part * kPartSize, &expected[part * kPartSize], kPartSize);
      });
    }
    // The joins must come before the results are read and before the vector goes: destroying a
    // thread that is still joinable ends the program.
    for (std::thread& thread : threads) thread.join();
  }
  // The even parts, 0 to 14, fill the gaps. Part 15 has already been written, so these writes land
  // inside the file and must not disturb their neighbours.
  for (size_t part = 0; part < kParts; part += 2) {
    wrote[part] = platform::WriteAt(file, part * kPartSize, &expected[part * kPartSize], kPartSize);
  }
  EXPECT_EQ(wrote, std::vector<int>(kParts, 1));
  EXPECT_TRUE(platform::CloseFileHandle(file));
  EXPECT_EQ(ReadFile(fs::u8path(path)), expected);

  platform::FileHandle reading;
  std::optional<uint64_t> length;
  ASSERT_TRUE(platform::OpenToRead(path, reading, length));
  EXPECT_FALSE(platform::WriteAt(reading, 0, "x", 1));
  // The refused write must also have left the first byte, an a, as it was.
  EXPECT_EQ(ReadFile(fs::u8path(path)), expected);
}

}  // namespace
