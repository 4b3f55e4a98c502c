// Tests of the BIN sorter: kind folders, the mapping to folder and
// extension, renaming in place, the no-replace move and short files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using classify::ContentType;
using fixtures::SamplePayload;
using testing_support::CaptureStdout;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

using Tree = std::set<std::string>;

const Tree kKindFolders = {"anim/",   "bin/",      "gem/",     "images/", "models/",
                           "sounds/", "textures/", "unknown/", "wbd/"};

class SortBinFileTest : public ::testing::Test {
 protected:
  // Writes `name` (relative, with '/') holding `bytes` and sorts it.
  bool Sort(const std::string& name, const std::string& bytes, bool useKindFolders) {
    WriteFile(scratch_.path() / name, bytes);
    return SortPath(PathOf(name), useKindFolders);
  }

  // Sorts `path`; the console output is kept in `printed_`.
  bool SortPath(const std::string& path, bool useKindFolders) {
    CaptureStdout capture;
    const bool result = Extractor::SortBinFile(path, useKindFolders);
    printed_ = capture.text();
    return result;
  }

  // `name` (relative, with '/') as the program writes paths.
  std::string PathOf(const std::string& name) const {
    return (scratch_.path() / name).make_preferred().string();
  }

  // Every file and folder under the scratch folder, folders ending with '/'.
  Tree Contents() const {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch_.path())) {
      tree.insert(fs::relative(entry.path(), scratch_.path()).generic_string() +
                  (entry.is_directory() ? "/" : ""));
    }
    return tree;
  }

  // The kind folders inside `folder` (relative, ending with '/', or empty).
  static Tree KindFoldersIn(const std::string& folder) {
    Tree tree;
    for (const std::string& name : kKindFolders) tree.insert(folder + name);
    return tree;
  }

  ScratchFolder scratch_;
  std::string printed_;
};

Tree Joined(Tree tree, const Tree& more) {
  tree.insert(more.begin(), more.end());
  return tree;
}

TEST_F(SortBinFileTest, EveryKindMovesIntoItsFolderUnderItsExtension) {
  for (const fixtures::SampleKind& kind : fixtures::SampleKinds()) {
    SCOPED_TRACE(kind.extension);
    const std::string bytes = SamplePayload(kind.type, kind.folder);
    ASSERT_TRUE(Sort("0001.bin", bytes, true));
    EXPECT_EQ(printed_, "");
    const std::string moved = std::string(kind.folder) + "/0001" + kind.extension;
    EXPECT_EQ(Contents(), Joined(KindFoldersIn(""), {moved}));
    EXPECT_EQ(ReadFile(scratch_.path() / moved), bytes);
    fs::remove(scratch_.path() / moved);
  }
}

TEST_F(SortBinFileTest, WithoutKindFoldersEveryKindIsRenamedInPlace) {
  fs::create_directory(scratch_.path() / "0007");
  for (const fixtures::SampleKind& kind : fixtures::SampleKinds()) {
    SCOPED_TRACE(kind.extension);
    const std::string bytes = SamplePayload(kind.type, kind.extension);
    ASSERT_TRUE(Sort("0007/003.bin", bytes, false));
    EXPECT_EQ(printed_, "");
    const std::string renamed = std::string("0007/003") + kind.extension;
    EXPECT_EQ(Contents(), (Tree{"0007/", renamed}));
    EXPECT_EQ(ReadFile(scratch_.path() / renamed), bytes);
    fs::remove(scratch_.path() / renamed);
  }
}

TEST_F(SortBinFileTest, OnlyTheLastExtensionIsReplaced) {
  const std::string png = SamplePayload(ContentType::Png);
  EXPECT_TRUE(Sort("a.b.bin", png, true));
  EXPECT_TRUE(Sort("c.d.bin", png, false));
  EXPECT_EQ(Contents(), Joined(KindFoldersIn(""), {"images/a.b.png", "c.d.png"}));
}

TEST_F(SortBinFileTest, AFileInAKindFolderGetsKindFoldersOfItsOwn) {
  fs::create_directory(scratch_.path() / "bin");
  const std::string pk2 = SamplePayload(ContentType::Pk2);
  EXPECT_TRUE(Sort("bin/0005.bin", pk2, true));
  EXPECT_EQ(Contents(), Joined(KindFoldersIn("bin/"), {"bin/", "bin/anim/0005.pk2"}));
  EXPECT_EQ(ReadFile(scratch_.path() / "bin/anim/0005.pk2"), pk2);
}

TEST_F(SortBinFileTest, FilesOfZeroToThreeBytesAreDeleted) {
  for (const std::string bytes : {"", "a", "ab", "abc"}) {
    for (bool useKindFolders : {true, false}) {
      SCOPED_TRACE(bytes.size());
      EXPECT_TRUE(Sort("0002.bin", bytes, useKindFolders));
      EXPECT_EQ(printed_, "");
      EXPECT_EQ(Contents(), Tree{});
    }
  }
}

TEST_F(SortBinFileTest, AFourByteFileIsUnknown) {
  EXPECT_TRUE(Sort("0003.bin", "G1TG", true));
  EXPECT_EQ(Contents(), Joined(KindFoldersIn(""), {"unknown/0003.unk"}));
  EXPECT_EQ(ReadFile(scratch_.path() / "unknown/0003.unk"), "G1TG");
}

// The stage-4 example: a PK2 container lands in anim, and one of its entry
// files that is itself a PK2 container is renamed in place in stage 8.
TEST_F(SortBinFileTest, ContainersAreSortedLikeAnyOtherKind) {
  const std::string pk2 = SamplePayload(ContentType::Pk2);
  EXPECT_TRUE(Sort("0007.bin", pk2, true));
  fs::create_directory(scratch_.path() / "anim/0007");
  EXPECT_TRUE(Sort("anim/0007/003.bin", pk2, false));
  EXPECT_EQ(Contents(),
            Joined(KindFoldersIn(""), {"anim/0007.pk2", "anim/0007/", "anim/0007/003.pk2"}));
}

TEST_F(SortBinFileTest, AnExistingFileOfTheNewNameIsNotReplaced) {
  fs::create_directory(scratch_.path() / "textures");
  WriteFile(scratch_.path() / "textures/0001.g1t", "older");
  WriteFile(scratch_.path() / "0002.g1t", "older");
  const std::string texture = SamplePayload(ContentType::G1t0050);
  EXPECT_TRUE(Sort("0001.bin", texture, true));
  EXPECT_TRUE(Sort("0002.bin", texture, false));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(Contents(),
            Joined(KindFoldersIn(""), {"0001.bin", "textures/0001.g1t", "0002.bin", "0002.g1t"}));
  EXPECT_EQ(ReadFile(scratch_.path() / "0001.bin"), texture);
  EXPECT_EQ(ReadFile(scratch_.path() / "textures/0001.g1t"), "older");
  EXPECT_EQ(ReadFile(scratch_.path() / "0002.g1t"), "older");
}

// A missing kind folder makes the move fail: the file stays where it was.
TEST_F(SortBinFileTest, AMoveIntoAMissingFolderLeavesTheFile) {
  WriteFile(scratch_.path() / "sounds", "a file where the folder would be");
  const std::string wav = SamplePayload(ContentType::Wav);
  EXPECT_TRUE(Sort("0004.bin", wav, true));
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(fs::is_regular_file(scratch_.path() / "sounds"));
  EXPECT_EQ(ReadFile(scratch_.path() / "0004.bin"), wav);
}

TEST_F(SortBinFileTest, AMissingFileCannotBeOpened) {
  EXPECT_FALSE(SortPath(PathOf("missing.bin"), true));
  EXPECT_EQ(printed_, "Could not open file.\n");
  EXPECT_EQ(Contents(), Tree{});
}

// Tables that make a probe read past the end of the file are sorted by
// what the later probes find, and the run goes on.
TEST_F(SortBinFileTest, AProbeThatRunsPastTheEndIsNoFailure) {
  EXPECT_TRUE(Sort("0008.bin", fixtures::Words32({1, 1, 2, 1, 3, 1, 4, 1}), true));
  EXPECT_TRUE(Sort("0009.bin", fixtures::Words32({254, 1, 1, 2, 1, 3, 1, 4}), true));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(Contents(), Joined(KindFoldersIn(""), {"unknown/0008.unk", "unknown/0009.unk"}));
}

// The size is 64-bit: a sparse file of 4 GiB and 2 bytes is not short.
TEST_F(SortBinFileTest, AFileOfFourGibibytesIsNotShort) {
  const uint64_t size = (uint64_t{1} << 32) + 2;
  WriteFile(scratch_.path() / "0010.bin", "");
  fs::resize_file(scratch_.path() / "0010.bin", size);
  EXPECT_TRUE(SortPath(PathOf("0010.bin"), true));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(fs::file_size(scratch_.path() / "unknown/0010.unk"), size);
}

}  // namespace
