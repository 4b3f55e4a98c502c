// Tests of the recursive file listing on real scratch trees.
#include "pipeline/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/spilled_strings.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureStdout;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

using Paths = std::vector<std::string>;

// `relative` with '/' as separator, as the program names it below `folder`.
std::string Native(const std::string& folder, std::string relative) {
  for (char& c : relative) {
    if (c == '/') c = platform::kPathSeparator;
  }
  return folder + relative;
}

// Creates folders (names ending with '/') and files, parents first; names
// are UTF-8, as the program's paths.
void MakeTree(const std::string& folder, const Paths& tree) {
  for (const std::string& entry : tree) {
    if (entry.back() == '/') {
      fs::create_directories(fs::u8path(Native(folder, entry)));
    } else {
      WriteFile(fs::u8path(Native(folder, entry)), "x");
    }
  }
}

struct ListResult {
  bool found;
  Paths paths;
  std::string printed;
};

Paths PathsOf(const pipeline::FileList& list) {
  Paths paths;
  for (size_t i = 0; i < list.size(); ++i) paths.push_back(list[i]);
  return paths;
}

// Lists `extension` under `folder`, the paths given relative to `folder`.
ListResult List(const std::string& folder, const std::string& extension,
                pipeline::FileList list = {}) {
  CaptureStdout capture;
  ListResult result{pipeline::BuildFileList(folder, extension, list), {}, ""};
  result.printed = capture.text();
  for (const std::string& path : PathsOf(list)) {
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    result.paths.push_back(path.substr(folder.size()));
  }
  return result;
}

Paths Natives(const Paths& relative) {
  Paths paths;
  for (const std::string& path : relative) paths.push_back(Native("", path));
  return paths;
}

struct ListCase {
  const char* name;
  Paths tree;
  std::string extension;
  Paths expected;
};

// Folder names are lower case, so that directory searches that order names
// by bytes and those that ignore case walk the subfolders alike.
const ListCase kListCases[] = {
    {"breadth-first, files sorted within each folder",
     {"0000.bin", "a/", "a/0001.BIN", "a/c/", "a/c/0002.bin", "b/", "b/0003.bin", "b/0003.bin.bak"},
     ".bin",
     {"0000.bin", "a/0001.BIN", "b/0003.bin", "a/c/0002.bin"}},
    {"the extension without its period",
     {"0000.bin", "a/", "a/0001.BIN", "a/c/", "a/c/0002.bin", "b/", "b/0003.bin"},
     "bin",
     {"0000.bin", "a/0001.BIN", "b/0003.bin", "a/c/0002.bin"}},
    {"the extension in upper case", {"x.BIN", "y.bin", "z.pk1"}, ".BIN", {"x.BIN", "y.bin"}},
    {"byte order within a folder",
     {"9.bin", "10.bin", "a.bin", "Z.bin", "a.bin0", "_.bin"},
     ".bin",
     {"10.bin", "9.bin", "Z.bin", "_.bin", "a.bin"}},
    {"only the exact extension, and never a folder",
     {"data.bin.old", "keep.bin", "models.bin/", "models.bin/inner.bin", "models.bin/other.bin/",
      "models.bin/other.bin/last.bin"},
     ".bin",
     {"keep.bin", "models.bin/inner.bin", "models.bin/other.bin/last.bin"}},
    // The first entry of the pattern search is a folder, so the folder's own
    // files are skipped while the folder's subfolders are still searched.
    {"a folder whose first match is a subfolder",
     {"top.bin", "q/", "q/a.bin/", "q/a.bin/y.bin", "q/b.bin", "r/", "r/b.bin", "r/c.bin/"},
     ".bin",
     {"top.bin", "r/b.bin", "q/a.bin/y.bin"}},
    {"hidden folders are walked",
     {".hidden/", ".hidden/h.pk3", "v/", "v/.w/", "v/.w/w.pk3"},
     "pk3",
     {".hidden/h.pk3", "v/.w/w.pk3"}},
};

TEST(BuildFileListTest, ListsInTheWalksOrder) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    MakeTree(scratch.folder(), c.tree);
    ListResult result = List(scratch.folder(), c.extension);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.paths, Natives(c.expected));
  }
}

// Every list of one walk, and what the walk printed.
struct Walked {
  bool found;
  std::vector<Paths> lists;
  std::string printed;
  size_t temporaryFiles = 0;  // the files the walk created
};

Walked WalkFor(const std::string& folder, const std::vector<std::string>& extensions) {
  std::vector<pipeline::FileList> lists(extensions.size());
  std::vector<pipeline::FileList*> pointers;
  for (pipeline::FileList& list : lists) pointers.push_back(&list);
  Walked walked{false, {}, ""};
  platform::RecordWritesForTests([&walked](const platform::WriteEvent& event) {
    if (event.kind == platform::WriteEvent::Kind::kCreate) ++walked.temporaryFiles;
  });
  {
    CaptureStdout capture;
    walked.found = pipeline::BuildFileLists(folder, extensions, pointers);
    walked.printed = capture.text();
  }
  platform::RecordWritesForTests(nullptr);
  for (const pipeline::FileList& list : lists) walked.lists.push_back(PathsOf(list));
  return walked;
}

// `count` names made of `stem`, a number and `extension`, in an order that
// is neither the names' nor their numbers'.
Paths Numbered(const std::string& stem, size_t count, const std::string& extension) {
  Paths names;
  for (size_t i = 0; i < count; ++i) {
    names.push_back(stem + std::to_string((i * 37) % count) + std::string(i % 3, 'x') + extension);
  }
  return names;
}

Paths Joined(std::vector<Paths> parts) {
  Paths all;
  for (const Paths& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each subfolder of `names` with one file in it.
Paths FoldersWithAFile(const Paths& names, const std::string& file) {
  Paths tree;
  for (const std::string& name : names) {
    tree.push_back(name + "/");
    tree.push_back(name + "/" + file);
  }
  return tree;
}

struct SpillCase {
  const char* name;
  Paths tree;
  std::vector<std::string> extensions;
};

const SpillCase kSpillCases[] = {
    {"a folder spilled into several runs",
     Joined({Numbered("f", 80, ".bin"),
             Numbered("g", 20, ".zrc"),
             {"sub/"},
             Numbered("sub/h", 30, ".bin")}),
     {".bin"}},
    {"names that are prefixes of others",
     {"x.bin", "x.bin.bin", "x.bin.bin.bin", "x", "xy.bin", "x.binx.bin", "p/", "p/p.bin", "pq/",
      "pq/pq.bin", "p q/", "p q/p.bin", "p.bin/", "p.bin/p.bin"},
     {".bin"}},
    {"bytes of 128 and up",
     {"\xc3\xa9.bin", "z.bin", "~.bin", "\xe4\xb8\xad.bin", "\xc3\xa9\xc3\xa9.bin", "e.bin",
      "\xc3\xbc/", "\xc3\xbc/\xc3\xbc.bin", "u/", "u/u.bin"},
     {".bin"}},
    {"many subfolders",
     Joined({FoldersWithAFile(Numbered("s", 60, ""), "0.bin"), Numbered("t", 10, ".bin")}),
     {".bin"}},
    // The root's first .pk2 match is a folder: its .pk2 files are skipped,
    // while its .pk1 and .pk3 files are listed.
    {"several extensions, a folder's first match a file or not",
     Joined({Numbered("a", 30, ".pk1"),
             {"a.pk2/", "a.pk2/in.pk2", "b.pk2", "c/", "c/c.pk3"},
             Numbered("c/d", 25, ".pk3"),
             Numbered("e", 25, ".pk2"),
             {"z/"},
             Numbered("z/y", 10, ".pk2")}),
     {".pk1", ".pk2", ".pk3"}},
};

// Resets the walk's caps however the test ends.
struct WalkCaps {
  explicit WalkCaps(size_t bytes) { pipeline::SetListCapForTests(bytes); }
  ~WalkCaps() { pipeline::SetListCapForTests(std::nullopt); }
};

// With caps small enough that the folders go to runs on disk and their
// searches come in many batches, the walk gives exactly its lists, in the
// same order, as it does in memory.
TEST(BuildFileListTest, RunsOnDiskGiveTheListsMadeInMemory) {
  for (const SpillCase& c : kSpillCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    MakeTree(scratch.folder(), c.tree);
    const Walked inMemory = WalkFor(scratch.folder(), c.extensions);
    EXPECT_EQ(inMemory.printed, "");
    for (const size_t cap : {size_t{1}, size_t{60}}) {
      SCOPED_TRACE(cap);
      WalkCaps caps(cap);
      const Walked spilled = WalkFor(scratch.folder(), c.extensions);
      EXPECT_EQ(spilled.lists, inMemory.lists);
      EXPECT_EQ(spilled.printed, inMemory.printed);
      EXPECT_GT(spilled.temporaryFiles, 0u);
    }
  }
}

// A tree of many folders on three levels, files of several extensions in
// each, and one folder of many files, so that a small cap spills a list in
// the middle of a folder and the queue of folders too.
Paths ManyFolders() {
  Paths tree;
  const char* extensions[] = {".bin", ".pk1", ".zrc", ".BIN"};
  for (int a = 0; a < 6; ++a) {
    const std::string top = "f" + std::to_string(a) + "/";
    tree.push_back(top);
    for (int b = 0; b < 5; ++b) {
      const std::string middle = top + "g" + std::to_string(b) + "/";
      tree.push_back(middle);
      for (int f = 0; f < (a + b) % 4; ++f) {
        tree.push_back(middle + "m" + std::to_string(f) + extensions[(a + f) % 4]);
      }
      if (b % 2 == 0) tree.push_back(middle + "h/");
    }
    tree.push_back(top + "t" + extensions[a % 4]);
  }
  tree.push_back("wide/");
  for (int f = 0; f < 300; ++f) tree.push_back("wide/" + std::to_string(f) + extensions[f % 3]);
  return tree;
}

// The lists, the messages and the answer of a walk are the same whatever
// the memory caps, however much goes to the temporary files.
TEST(BuildFileListTest, TheListsAreTheSameWhateverTheCaps) {
  std::vector<std::pair<const char*, Paths>> trees;
  for (const ListCase& c : kListCases) trees.push_back({c.name, c.tree});
  trees.push_back({"many folders", ManyFolders()});
  trees.push_back({"nothing wanted", {"a/", "a/x.pk2", "y.txt"}});
  const std::vector<std::string> extensions = {".bin", "pk1", ".zrc", ".pk3"};
  for (const auto& [name, tree] : trees) {
    SCOPED_TRACE(name);
    ScratchFolder scratch;
    MakeTree(scratch.folder(), {"LINKDATA/"});
    MakeTree(scratch.folder() + "LINKDATA" + platform::kPathSeparator, tree);
    const std::string walked = scratch.folder() + "LINKDATA" + platform::kPathSeparator;
    const Walked expected = WalkFor(walked, extensions);
    EXPECT_EQ(expected.temporaryFiles, 0u);
    for (const size_t cap : {0, 1, 64, 1000}) {
      SCOPED_TRACE("cap " + std::to_string(cap));
      disk::SetHeldBytesForTests(cap);
      const Walked spilled = WalkFor(walked, extensions);
      disk::SetHeldBytesForTests(std::nullopt);
      EXPECT_EQ(spilled.found, expected.found);
      EXPECT_EQ(spilled.printed, expected.printed);
      EXPECT_EQ(spilled.lists, expected.lists);
      // The queue of folders alone goes to a temporary file with no cap.
      if (cap == 0) EXPECT_GE(spilled.temporaryFiles, 1u);
    }
  }
}

// Appended with a cap that spills nearly all of it, a list gives back what
// it was given, moved or not; a cleared one takes a new list.
TEST(FileListTest, AppendedPathsComeBackThroughTheTemporaryFile) {
  ScratchFolder scratch;
  disk::SetHeldBytesForTests(16);
  pipeline::FileList list(scratch.folder());
  disk::SetHeldBytesForTests(std::nullopt);
  Paths expected;
  for (int folder = 0; folder < 300; ++folder) {
    const std::string path = "folder" + std::to_string(folder * 7) + platform::kPathSeparator;
    for (int file = 0; file < folder % 5; ++file) {
      const std::string name = std::string(file * 3, 'n') + std::to_string(file) + ".bin";
      list.Append(path, name);
      expected.push_back(path + name);
    }
  }
  EXPECT_EQ(PathsOf(list), expected);
  pipeline::FileList moved = std::move(list);
  EXPECT_EQ(PathsOf(moved), expected);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.Append("x/", "y.bin");
  moved.Append("x/", "z.bin");
  moved.Append("w/", "y.bin");
  EXPECT_EQ(PathsOf(moved), (Paths{"x/y.bin", "x/z.bin", "w/y.bin"}));
}

// Paths of any length are walked on POSIX; a Win32 search is refused beyond
// the platform's path limit of 260 characters.
// Paths far over 260 characters: the program itself sets no limit.
TEST(BuildFileListTest, LongPathsAreListed) {
  ScratchFolder scratch;
  const std::string deep = std::string(200, 'd') + "/" + std::string(150, 'e') + "/";
  const std::string file = deep + std::string(100, 'f') + ".zrc";
  MakeTree(scratch.folder(), {deep, file});
  ListResult result = List(scratch.folder(), ".zrc");
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(result.paths, Natives({file}));
  // The scratch folder's own clean-up cannot list folders past 260
  // characters on Windows: the file and the deeper folder go here.
  fs::remove(Native(scratch.folder(), file));
  fs::remove(Native(scratch.folder(), deep));
}

// Bytes from 0x80 on sort after every ASCII name (names are UTF-8 on every
// platform).
TEST(BuildFileListTest, BytesAreComparedUnsigned) {
  ScratchFolder scratch;
  MakeTree(scratch.folder(), {"\xc3\xa9.bin", "z.bin", "~.bin"});
  EXPECT_EQ(List(scratch.folder(), ".bin").paths, (Paths{"z.bin", "~.bin", "\xc3\xa9.bin"}));
}

TEST(BuildFileListTest, AFolderWithoutItsSeparatorSearchesItsParent) {
  ScratchFolder scratch;
  MakeTree(scratch.folder(), {"top.bin", "LINKDATA/", "LINKDATA/0000.bin"});
  pipeline::FileList list;
  EXPECT_TRUE(pipeline::BuildFileList(scratch.folder() + "LINKDATA", ".bin", list));
  EXPECT_EQ(PathsOf(list), (Paths{Native(scratch.folder(), "top.bin"),
                                  Native(scratch.folder(), "LINKDATA/0000.bin")}));
}

struct FailureCase {
  const char* name;
  Paths tree;
  std::string folder;
  std::string extension;
  std::string printed;
};

const FailureCase kFailureCases[] = {
    {"an empty folder", {}, "", ".bin", "No files found in current directory or subdirectories.\n"},
    {"no file with the extension",
     {"a.zrc", "b/", "b/c.pk1"},
     "",
     ".bin",
     "No files found in current directory or subdirectories.\n"},
    {"only a subfolder matches the pattern",
     {"x.bin/", "x.bin/y.zrc"},
     "",
     ".bin",
     "No files found in current directory or subdirectories.\n"},
    {"a missing folder", {}, "missing/", ".bin", "Could not build wildcard path.\n"},
    {"a file taken for the folder",
     {"file"},
     "file/inner/",
     ".bin",
     "Could not build wildcard path.\n"},
};

// The first two messages leave the caller's list as it was.
TEST(BuildFileListTest, FailuresPrintTheirMessageAndKeepTheList) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    MakeTree(scratch.folder(), c.tree);
    const std::string folder = Native(scratch.folder(), c.folder);
    ListResult result = List(folder, c.extension, {folder + "stale.bin"});
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.printed, c.printed);
    EXPECT_EQ(result.paths, Paths{"stale.bin"});
  }
}

// A file matches the pattern "*.bin.old" but its extension is ".old".
TEST(BuildFileListTest, PatternMatchesWithoutAnExactExtensionEmptyTheList) {
  ScratchFolder scratch;
  MakeTree(scratch.folder(), {"data.bin.old", "sub/", "sub/more.bin.old"});
  ListResult result = List(scratch.folder(), ".bin.old", {scratch.folder() + "stale.bin"});
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.printed, "No files found in root directory or subdirectories.\n");
  EXPECT_EQ(result.paths, Paths{});
}

TEST(BuildFileListTest, SymbolicLinksAreNeitherWalkedNorListed) {
  if (platform::kPathSeparator == '\\') GTEST_SKIP() << "symbolic links need privileges on Windows";
  ScratchFolder outside;
  MakeTree(outside.folder(), {"far.bin", "deep/", "deep/far.bin"});
  ScratchFolder scratch;
  MakeTree(scratch.folder(), {"a/", "a/0001.bin", "b.bin", "c/"});
  fs::create_directory_symlink(outside.path(), scratch.path() / "a" / "away");
  fs::create_directory_symlink(scratch.path(), scratch.path() / "c" / "loop");
  fs::create_symlink(scratch.path() / "b.bin", scratch.path() / "a" / "0000.bin");
  fs::create_symlink(outside.path() / "far.bin", scratch.path() / "c" / "far.bin");
  ListResult result = List(scratch.folder(), ".bin");
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(result.paths, Natives({"b.bin", "a/0001.bin"}));
}

// An unreadable folder fails the whole call, wherever it lies in the tree.
TEST(BuildFileListTest, AnUnreadableFolderFailsTheWalk) {
  for (const char* locked : {"", "a/", "b/c/"}) {
    SCOPED_TRACE(locked);
    ScratchFolder scratch;
    MakeTree(scratch.folder(), {"0000.bin", "a/", "a/0001.bin", "b/", "b/c/", "b/c/0002.bin"});
    const fs::path lockedPath = Native(scratch.folder(), locked);
    fs::permissions(lockedPath, fs::perms::none);
    std::error_code error;
    fs::directory_iterator probe(lockedPath, error);
    if (!error) {
      fs::permissions(lockedPath, fs::perms::owner_all);
      GTEST_SKIP() << "folders stay readable for this user";
    }
    ListResult result = List(scratch.folder(), ".bin", {scratch.folder() + "stale.bin"});
    fs::permissions(lockedPath, fs::perms::owner_all);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.printed, "Could not build wildcard path.\n");
    EXPECT_EQ(result.paths, Paths{"stale.bin"});
  }
}

// A folder whose path is past the system's limit cannot be searched: the
// walk fails there after the folders above it were listed, and whatever
// they gave is dropped. Unlike a locked folder, this holds for every user.
TEST(BuildFileListTest, AFolderPastThePathLimitFailsTheWalkAfterOthersWereListed) {
  if (platform::kPathSeparator == '\\') GTEST_SKIP() << "Win32 searches have no such limit";
  ScratchFolder scratch;
  std::string shallow = "a/", deep = "b/";
  for (int level = 0; level < 12; ++level) shallow += std::string(250, 'd') + "/";
  for (int level = 0; level < 8; ++level) deep += std::string(250, 'e') + "/";
  MakeTree(scratch.folder(), {"0000.bin", shallow, shallow + "0001.bin", deep, deep + "0002.bin"});
  // Each path is within the limit while it is made; moved below `shallow`,
  // the deepest folders are past it.
  const fs::path moved = Native(scratch.folder(), shallow + "b");
  fs::rename(Native(scratch.folder(), "b"), moved);
  ListResult result = List(scratch.folder(), ".bin", {scratch.folder() + "stale.bin"});
  fs::rename(moved, Native(scratch.folder(), "b"));
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.printed, "Could not build wildcard path.\n");
  EXPECT_EQ(result.paths, Paths{"stale.bin"});
}

}  // namespace
