// Pattern searches on Windows also match a name by its short 8.3 form, where
// the file system makes one: the search for ".pk2" finds "longername.pk2x"
// (short name LONGER~1.PK2). The file list's first filter keeps that
// behaviour; its exact test of the extension decides what is listed.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

// True when the file has a short name other than its own.
bool HasShortName(const std::filesystem::path& file) {
#ifdef _WIN32
  wchar_t shortName[MAX_PATH];
  const DWORD length = GetShortPathNameW(file.wstring().c_str(), shortName, MAX_PATH);
  return length > 0 && length < MAX_PATH && file.wstring() != shortName;
#else
  (void)file;
  return false;
#endif
}

TEST(ShortNameTest, APatternSearchAlsoMatchesTheShortName) {
  testing_support::ScratchFolder scratch;
  const std::filesystem::path file = scratch.path() / "longername.pk2x";
  testing_support::WriteFile(file, "x");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::SearchFolder(scratch.folder(), ".pk2", entries));
  if (!HasShortName(file)) {
    EXPECT_TRUE(entries.empty());
    return;
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "longername.pk2x");
}

}  // namespace
