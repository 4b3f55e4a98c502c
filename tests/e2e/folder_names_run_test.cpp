// End-to-end runs of the sample game in game folders named in several
// scripts, and in folders so deep that the output paths pass 300
// characters: each transcript and tree is that of the same game in an ASCII
// folder, with the folder's name in place of the ASCII one.
#include <algorithm>
#include <optional>

#include "e2e/game_folder.h"
#include "e2e/games.h"

namespace e2e {
namespace {

using GameWriter = void (*)(const fs::path& folder);

struct FolderName {
  const char* label;
  std::string relative;  // UTF-8, '/' between nested folders
  GameWriter writeGame = fixtures::WriteSampleGame;
  size_t deepestPastSize = 0;  // the tree's longest path has more characters
};

// `count` folders inside each other, each named `name`.
std::string Nested(const std::string& name, int count) {
  std::string relative = name;
  for (int i = 1; i < count; ++i) relative += "/" + name;
  return relative;
}

std::ostream& operator<<(std::ostream& out, const FolderName& name) { return out << name.label; }

class FolderNamesRun : public ::testing::TestWithParam<FolderName> {};

// The transcript of a run of a game, and its tree.
struct GameRun {
  std::string root;  // the game folder as the program names it, with its separator
  std::string transcript;
  std::string tree;
  size_t deepestPath = 0;  // characters in the longest path of a file
};

// The number of characters of UTF-8 text, as UTF-16 counts them.
size_t Utf16Length(const std::string& text) {
  size_t length = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) length += byte >= 0xF0 ? 2 : 1;  // four bytes: a surrogate pair
  }
  return length;
}

// The bytes of a file, read through the program's platform layer.
std::string ReadWhole(const std::string& path) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  EXPECT_TRUE(platform::OpenToRead(path, file, length)) << path;
  std::string bytes;
  char buffer[4096];
  for (int64_t got; (got = platform::ReadAt(file, bytes.size(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// Reads every file and folder below `folder` (ending with its separator)
// into `files` and `folders`, by paths `relative` + '/'-separated names, and
// deletes them. It lists through the program's platform layer, since the
// test's file-system library cannot list folders past 260 characters on
// Windows.
void TakeTree(const std::string& folder, const std::string& relative, Files& files,
              std::vector<std::string>& folders) {
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::SearchFolder(folder, "", entries)) << folder;
  for (const platform::FolderEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.isFolder) {
      folders.push_back(relative + entry.name);
      TakeTree(path + platform::kPathSeparator, relative + entry.name + "/", files, folders);
      fs::remove(fs::u8path(path));
    } else {
      files[relative + entry.name] = ReadWhole(path);
      EXPECT_TRUE(platform::RemoveFile(path)) << path;
    }
  }
}

GameRun RunGame(const std::string& relative, GameWriter writeGame) {
  GameFolder game(fs::u8path(relative));
  writeGame(game.path());
  GameRun run{game.Expected("<root>/"), game.Run()};
  Files files;
  std::vector<std::string> folders;
  TakeTree(run.root + "LINKDATA" + platform::kPathSeparator, "", files, folders);
  run.tree = Manifest(files, folders);
  for (const auto& [path, bytes] : files) {
    run.deepestPath = std::max(run.deepestPath, Utf16Length(run.root + "LINKDATA/" + path));
  }
  return run;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_P(FolderNamesRun, GivesTheTranscriptAndTreeOfAnAsciiFolder) {
  const GameRun ascii = RunGame("game", GetParam().writeGame);
  const GameRun named = RunGame(GetParam().relative, GetParam().writeGame);
  ASSERT_NE(ascii.transcript.find("EXTRACTION DONE!!!"), std::string::npos) << ascii.transcript;
  EXPECT_EQ(named.transcript, Replaced(ascii.transcript, ascii.root, named.root));
  EXPECT_EQ(named.tree, ascii.tree);
  EXPECT_GT(named.deepestPath, GetParam().deepestPastSize);
  // The name itself, as UTF-8 bytes, in the program's own output.
  const std::string last = GetParam().relative.substr(GetParam().relative.rfind('/') + 1);
  EXPECT_NE(named.transcript.find(last + platform::kPathSeparator + "LINKDATA"), std::string::npos);
}

// Deep folders: the program's own path stays below 260 characters, since
// the system starts no program from a longer path, and the deep game's
// output paths pass 300.
const std::string kDeepFolder = "folder-with-a-long-name-" + std::string(22, 'x');
const std::string kDeepJapaneseFolder = u8"ゲームのフォルダー" + std::string(37, 'x');

INSTANTIATE_TEST_SUITE_P(
    Names, FolderNamesRun,
    ::testing::Values(FolderName{"Japanese", u8"ゲーム"}, FolderName{"Cyrillic", u8"Игры"},
                      FolderName{"Greek", u8"Παιχνίδια"}, FolderName{"Emoji", u8"game 🎮"},
                      FolderName{"Accent", u8"gameé"},
                      FolderName{"Deep", Nested(kDeepFolder, 4), WriteDeepGame, 300},
                      FolderName{"DeepJapanese", Nested(kDeepJapaneseFolder, 4), WriteDeepGame,
                                 300}),
    [](const ::testing::TestParamInfo<FolderName>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
