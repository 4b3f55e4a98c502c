// End-to-end runs through the container passes: nested containers of all
// three kinds, the sample game, and a second run over the same folder.
#include <sstream>

#include "e2e/game_folder.h"
#include "e2e/games.h"

namespace e2e {
namespace {

// Runs the program over game folders written on the spot and judges each run by its console text
// and by the tree it leaves behind. The first test uses a small game whose whole transcript and
// manifest can be spelled out. The others use the larger sample game, so they check the console
// line by line and the tree by its properties. The last test compares two manifests as sets of
// lines, which is why the first must be taken before the program runs again.
TEST(ContainersRun, NestedContainersAreUnpackedOverSeveralPasses) {
  GameFolder game;
  const NestedGame nested;
  nested.Write(game.path());

  // Stages 5 to 8 repeat because stage 8 can turn an unpacked .bin into another container. Here
  // anim/0000.pk2 gives 000.bin, which becomes 000.pk1 and is opened in the second round; its own
  // 000.bin becomes 000.pk3, opened in the third. Stage 4 counts five files because stage 3 turned
  // 0001.zrc into 0001.bin.
  EXPECT_EQ(game.Run(), game.Expected(R"(STAGE 1
Unpacking LINKDATA files...
 <root>/LINKDATA/0000.bin
 <root>/LINKDATA/0001.zrc
 <root>/LINKDATA/0002.bin
 <root>/LINKDATA/0003.bin
 <root>/LINKDATA/0004.bin


)" + kWithoutSecondPair + R"(STAGE 3
Unpacking .ZRC files...
Processing file 1 of 1: <root>/LINKDATA/0001.zrc.

STAGE 4
Processing .BIN files...
Processing file 1 of 5: <root>/LINKDATA/0000.bin.
Processing file 2 of 5: <root>/LINKDATA/0001.bin.
Processing file 3 of 5: <root>/LINKDATA/0002.bin.
Processing file 4 of 5: <root>/LINKDATA/0003.bin.
Processing file 5 of 5: <root>/LINKDATA/0004.bin.

STAGE 5: 1
Processing .pk1 files...
Processing file 1 of 1: <root>/LINKDATA/wbd/0001.pk1.

STAGE 6: 1
Processing .pk2 files...
Processing file 1 of 1: <root>/LINKDATA/anim/0000.pk2.

STAGE 7: 1
Processing .pk3 files...
Processing file 1 of 1: <root>/LINKDATA/gem/0002.pk3.

STAGE 8: 1
Processing .BIN files...
Processing file 1 of 7: <root>/LINKDATA/anim/0000/000.bin.
Processing file 2 of 7: <root>/LINKDATA/anim/0000/001.bin.
Processing file 3 of 7: <root>/LINKDATA/gem/0002/000.bin.
Processing file 4 of 7: <root>/LINKDATA/gem/0002/001.bin.
Processing file 5 of 7: <root>/LINKDATA/gem/0002/002.bin.
Processing file 6 of 7: <root>/LINKDATA/wbd/0001/000.bin.
Processing file 7 of 7: <root>/LINKDATA/wbd/0001/001.bin.

No files found in current directory or subdirectories.
No files found in current directory or subdirectories.
STAGE 5: 1
Processing .pk1 files...
Processing file 1 of 1: <root>/LINKDATA/anim/0000/000.pk1.

STAGE 6: 1
Processing .pk2 files...

STAGE 7: 1
Processing .pk3 files...

STAGE 8: 1
Processing .BIN files...
Processing file 1 of 2: <root>/LINKDATA/anim/0000/000/000.bin.
Processing file 2 of 2: <root>/LINKDATA/anim/0000/000/001.bin.

No files found in current directory or subdirectories.
No files found in current directory or subdirectories.
STAGE 5: 1
Processing .pk1 files...

STAGE 6: 1
Processing .pk2 files...

STAGE 7: 1
Processing .pk3 files...
Processing file 1 of 1: <root>/LINKDATA/anim/0000/000/000.pk3.

STAGE 8: 1
Processing .BIN files...
Processing file 1 of 2: <root>/LINKDATA/anim/0000/000/000/000.bin.
Processing file 2 of 2: <root>/LINKDATA/anim/0000/000/000/001.bin.

)" + kNoContainersLeft));
  // The comparison is exact, so a leftover container or .bin fails it. Record 0004 is processed in
  // stage 4 yet has no entry here: the run must leave nothing of it. Only the .ktf is expected
  // with padding.
  EXPECT_EQ(game.WorkingManifest(),
            Manifest({{"anim/0000/000/000/000.g1m", nested.deepModel},
                      {"anim/0000/000/000/001.png", nested.deepImage},
                      {"anim/0000/000/001.wav", nested.middleSound},
                      {"anim/0000/001.ktf", fixtures::PadTo16(nested.outerAnimation)},
                      {"gem/0002/000.slo", nested.script},
                      {"gem/0002/001.wbd", nested.weapon},
                      {"gem/0002/002.wbh", nested.weaponHeader},
                      {"textures/0003.g1t", nested.texture},
                      {"wbd/0001/000.g1c", nested.packedCollision},
                      {"wbd/0001/001.gfx", nested.packedEffect}},
                     KindFolders()));
}

// True when every line is one that a run without any failure prints.
bool IsCleanRun(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // With a start position of 0, rfind matches only at the beginning of the line. A message such
    // as "ZLIB data error." fits none of these forms and is reported.
    const bool expected = line.empty() || line[0] == ' ' || line.rfind("STAGE ", 0) == 0 ||
                          line.rfind("Unpacking ", 0) == 0 || line.rfind("Processing ", 0) == 0 ||
                          line == "No files found in current directory or subdirectories." ||
                          line == "EXTRACTION DONE!!!";
    if (!expected) {
      ADD_FAILURE() << "unexpected line: " << line;
      return false;
    }
  }
  // Empty or cut-off output also gets here, so callers check the closing line separately.
  return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction is unsigned: a text of 3 characters and an
  // end of 5 would wrap to a huge position, and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::set<std::string> Lines(const std::string& text) {
  std::istringstream lines(text);
  std::set<std::string> set;
  for (std::string line; std::getline(lines, line);) set.insert(line);
  return set;
}

// The size-and-hash part of a manifest line; empty for a folder.
std::string Content(const std::string& line) {
  // Cuts at the first space and keeps it, so this relies on manifest paths that contain no spaces.
  const size_t space = line.find(' ');
  return space == std::string::npos ? "" : line.substr(space);
}

TEST(ContainersRun, SampleGameIsExtractedCompletely) {
  GameFolder game;
  fixtures::WriteSampleGame(game.path());
  const std::string output = game.Run();
  EXPECT_TRUE(IsCleanRun(output));
  EXPECT_TRUE(EndsWith(output, "EXTRACTION DONE!!!\n"));

  for (const auto& entry : fs::recursive_directory_iterator(game.Working())) {
    const std::string extension = entry.path().extension().string();
    for (const char* unpacked : {".bin", ".zrc", ".pk1", ".pk2", ".pk3"}) {
      EXPECT_NE(extension, unpacked) << entry.path();
    }
  }
  for (const std::string& folder : KindFolders()) {
    // A missing folder fails the test as well, since is_empty throws for it.
    EXPECT_FALSE(fs::is_empty(game.Working() / folder)) << folder;
  }
  // A PK2 holding a PK1 holding a PK3.
  EXPECT_TRUE(fs::is_regular_file(game.Working() / "anim/0005/000/000/000.g1m"));
}

TEST(ContainersRun, SecondRunOverTheSameFolderLosesNothing) {
  GameFolder game;
  fixtures::WriteSampleGame(game.path());
  game.Run();
  const std::string first = game.WorkingManifest();

  const std::string output = game.Run();
  EXPECT_TRUE(IsCleanRun(output));
  EXPECT_TRUE(EndsWith(output, "EXTRACTION DONE!!!\n"));
  const std::set<std::string> before = Lines(first), after = Lines(game.WorkingManifest());
  std::set<std::string> contents;
  for (const std::string& line : before) {
    // A whole line must survive, so a file that was moved or changed counts as lost.
    EXPECT_EQ(after.count(line), 1u) << "lost: " << line;
    contents.insert(Content(line));
  }
  // Whatever the second run added repeats bytes of the first.
  for (const std::string& line : after) {
    // New paths are allowed, but only with a size and hash already seen.
    EXPECT_EQ(contents.count(Content(line)), 1u) << "new content: " << line;
  }
}

}  // namespace
}  // namespace e2e
