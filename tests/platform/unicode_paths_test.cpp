// The platform calls on folders and files named in several scripts and on
// paths far longer than 260 characters: names go in and come back as UTF-8
// whatever the process's code page (on Windows this test program has no
// manifest, so its code page is the system's).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;

struct NamedPath {
  const char* label;
  std::vector<std::string> folders;  // nested, UTF-8
  std::string file;                  // UTF-8, with the extension ".bin"
  std::string renamed;               // UTF-8, with the extension ".g1t"
};

std::ostream& operator<<(std::ostream& out, const NamedPath& path) { return out << path.label; }

class UnicodePathTest : public ::testing::TestWithParam<NamedPath> {};

// The names a search delivers.
std::vector<std::string> Names(const std::string& folder, const std::string& suffix) {
  std::vector<platform::FolderEntry> entries;
  EXPECT_TRUE(platform::SearchFolder(folder, suffix, entries)) << folder;
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST_P(UnicodePathTest, EveryCallTakesAndGivesUtf8) {
  ScratchFolder scratch;
  std::string folder = scratch.folder();
  std::vector<std::string> made;
  for (const std::string& name : GetParam().folders) {
    platform::CreateFolder(folder + name);
    EXPECT_EQ(Names(folder, ""), std::vector<std::string>{name});
    folder += name + platform::kPathSeparator;
    made.push_back(folder);
  }
  const std::string file = folder + GetParam().file;
  {
    platform::FileHandle created;
    ASSERT_TRUE(platform::CreateToCopyTo(file, created)) << file;
    ASSERT_TRUE(platform::WriteAll(created, "bytes", 5));
    ASSERT_TRUE(platform::CloseFileHandle(created));
  }
  EXPECT_EQ(Names(folder, ".bin"), std::vector<std::string>{GetParam().file});

  platform::FileHandle opened;
  std::optional<uint64_t> length;
  ASSERT_TRUE(platform::OpenToRead(file, opened, length)) << file;
  EXPECT_EQ(length, 5u);
  char bytes[8] = {};
  EXPECT_EQ(platform::ReadAt(opened, 0, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes), "bytes");
  platform::CloseFileHandle(opened);

  const std::string renamed = folder + GetParam().renamed;
  platform::MoveFileNoReplace(file, renamed);
  EXPECT_EQ(Names(folder, ""), std::vector<std::string>{GetParam().renamed});
  EXPECT_TRUE(platform::RemoveFile(renamed));
  EXPECT_EQ(Names(folder, ""), std::vector<std::string>{});
  // The scratch folder's own clean-up cannot list folders past 260
  // characters on Windows: the empty folders go here, deepest first.
  for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(fs::u8path(*it));
}

// Folder names of 100 characters, three deep: every path inside passes 300.
const std::string kLongName = std::string(60, 'l') + u8"ゲーム" + std::string(37, 'l');

INSTANTIATE_TEST_SUITE_P(
    Scripts, UnicodePathTest,
    ::testing::Values(
        NamedPath{"Japanese", {u8"ゲーム"}, u8"ファイル.bin", u8"テクスチャ.g1t"},
        NamedPath{"Cyrillic", {u8"Игры", u8"Пользователь"}, u8"файл.bin", u8"Текстура.g1t"},
        NamedPath{"Greek", {u8"Παιχνίδια"}, u8"αρχείο.bin", u8"Υφή.g1t"},
        NamedPath{"Emoji", {u8"game 🎮"}, u8"🎲.bin", u8"🖼.g1t"},
        NamedPath{"Accent", {u8"gameé"}, u8"é.bin", u8"É.g1t"},
        NamedPath{
            "Long", {kLongName, kLongName, kLongName}, kLongName + ".bin", kLongName + ".g1t"}),
    [](const ::testing::TestParamInfo<NamedPath>& info) { return std::string(info.param.label); });

}  // namespace
