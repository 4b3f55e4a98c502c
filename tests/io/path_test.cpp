// Tests of path splitting into folder part, title and extension.
#include "io/path.h"

#include <gtest/gtest.h>

#include <vector>

#include "unpack/zrc.h"

namespace {

// Checks that a path splits into folder, title and extension, and that unpack::ZrcOutputPath
// builds its result from the same parts. One table serves both tests, so a row added for splitting
// also sets an expected output path. The folder keeps its last separator and the extension its
// period, so the three parts of each row joined give the path again.
struct SplitCase {
  std::string path;
  std::string directory;
  std::string title;
  std::string extension;
};

void ExpectSplit(const SplitCase& c) {
  EXPECT_EQ(io::GetDirectoryPart(c.path), c.directory) << c.path;
  EXPECT_EQ(io::GetFileTitle(c.path), c.title) << c.path;
  EXPECT_EQ(io::GetExtension(c.path), c.extension) << c.path;
}

std::vector<SplitCase> SplitCases() {
  // Only a period after the last separator starts an extension: "C:\\a.b\\file" has none. The last
  // such period counts, so "file.name.bin" has the title "file.name". Without a slash, the drive's
  // colon ends the folder.
  return {
      {"C:\\a\\b\\file.name.bin", "C:\\a\\b\\", "file.name", ".bin"},
      {"C:\\a.b\\file", "C:\\a.b\\", "file", ""},
      {"file.bin", "", "file", ".bin"},
      {"C:\\a\\b\\", "C:\\a\\b\\", "", ""},
      {".bin", "", "", ".bin"},
      {"C:/a/b.BIN", "C:/a/", "b", ".BIN"},
      {"", "", "", ""},
      {"/home/user/LINKDATA/0001.zrc", "/home/user/LINKDATA/", "0001", ".zrc"},
      {"a/b\\c/d.e", "a/b\\c/", "d", ".e"},
      {"C:name.pk1", "C:", "name", ".pk1"},
      {"C:", "C:", "", ""},
      {"dir.x/", "dir.x/", "", ""},
      {"file.", "", "file", "."},
      {"/LINKDATA/anim/0007", "/LINKDATA/anim/", "0007", ""},
  };
}

TEST(PathTest, SplitsLikeTheRuntimeOnBothSeparators) {
  for (const SplitCase& c : SplitCases()) ExpectSplit(c);
}

// A container's output keeps its folder and title, whatever periods the
// folders hold, and takes ".bin" in place of the extension.
TEST(PathTest, ZrcOutputIsTheFolderAndTitleWithBin) {
  for (const SplitCase& c : SplitCases()) {
    EXPECT_EQ(unpack::ZrcOutputPath(c.path), c.directory + c.title + ".bin") << c.path;
  }
}

TEST(PathTest, LongPathsSplitWhole) {
  const std::string folder(300, 'f');
  const std::string title(270, 't');
  for (char separator : {'/', '\\'}) {
    // The folder part is 906 characters long and holds a period in its middle, which must not be
    // taken for the start of an extension.
    std::string directory =
        "C:" + std::string(1, separator) + folder + separator + folder + "." + folder + separator;
    ExpectSplit({directory + title + ".bin", directory, title, ".bin"});
    ExpectSplit({directory, directory, "", ""});
  }
}

}  // namespace
