// Tests of the measured open and the program's folder.
#include "disk/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/scratch.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFile;

// The open must report the file's length and still leave the read position at 0, so that a caller
// can read from the start without seeking back.
TEST(FilesTest, OpenMeasuredGivesTheLengthAndTheStart) {
  ScratchFolder scratch;
  WriteFile(scratch.path() / "0001.bin", "twelve bytes");
  disk::InputFile input;
  uint64_t length = 0;
  EXPECT_TRUE(disk::OpenMeasured(scratch.folder() + "0001.bin", input, length).ok);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(input.tellg(), 0);

  disk::InputFile missing;
  EXPECT_EQ(disk::OpenMeasured(scratch.folder() + "0002.bin", missing, length).message,
            "Could not open file.");
}

TEST(FilesTest, ProgramDirectoryIsTheExecutablesFolder) {
  std::string executable;
  ASSERT_TRUE(platform::GetExecutablePath(executable));
  EXPECT_TRUE(std::filesystem::is_regular_file(executable)) << executable;

  // The directory must be a proper prefix of the executable's path that keeps its closing
  // separator, so a file name can be appended to it directly.
  std::string directory = disk::GetProgramDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), platform::kPathSeparator);
  EXPECT_EQ(executable.compare(0, directory.size(), directory), 0) << executable;
  // No separator may follow the prefix: what remains is a bare file name, so the directory is the
  // executable's own folder and not one further up.
  EXPECT_EQ(executable.find(platform::kPathSeparator, directory.size()), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
}

}  // namespace
