// Mod folders and trees built to do harm, run through the real programs:
// links, named pipes, devices, folders where files belong and manifests
// that lie. Each is refused by name with exit code 1, nothing is written,
// and what repack prints stays plain short lines whatever the folder holds.
#include <functional>

#include "repack/repack_game.h"
#include "support/links_and_pipes.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// The refusals quote the manifest's line, hash included, so the expected texts below are built
// from this same string.
const std::string kZeros(64, '0');  // a SHA-256 that no original has

// Asked at run time, so both branches of each use are compiled on every platform.
bool OnWindows() { return platform::kPathSeparator == '\\'; }

// Runs the real repack as ExtractedGame::Repack does, its output as it
// reached the pipe.
testing_support::ProgramRun RawRepack(const ExtractedGame& game,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"--game", game.path().string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  testing_support::ScratchFolder elsewhere;
  return testing_support::RunProgram(fs::path(REPACK_PATH), elsewhere.path(), all);
}

// Every line of `output` is plain text of at most 300 characters: no byte
// below 0x20 but its line end (with a '\r' before it on Windows).
void ExpectPlainShortLines(const std::string& output) {
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    // Only one '\r' is dropped, and only on Windows; any other stays in the line and fails the
    // check of its bytes below.
    if (OnWindows() && !line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 300u) << line.substr(0, 100);
    for (const char c : line) {
      // Where char is signed, a byte above 0x7F is negative and would fail without the cast; 0x7F
      // itself passes.
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "in the line " << line.substr(0, 100);
    }
  }
  // The loop leaves `start` just past the last '\n'. For "ab\ncd" that is 3 of 5 bytes, so the
  // unfinished line is reported; empty output passes with 0 and 0.
  EXPECT_EQ(start, output.size()) << "the output ends without a line end";
}

// Writes `bytes` at `path` below `folder`, with its folders.
void Put(const fs::path& folder, const std::string& path, const std::string& bytes) {
  fs::create_directories((folder / path).parent_path());
  testing_support::WriteFile(folder / path, bytes);
}

// A replacement the game takes, so that only the hostile entry is refused.
const char kGoodFile[] = "LINKDATA/unknown/0008.unk";
// Written with '/', as a manifest has it; the expected texts that name the entry on disk pass it
// through Native first.
const char kTexture[] = "LINKDATA/textures/0000.g1t";

std::string Texture() { return SamplePayload(ContentType::G1t0050, "from outside the mod"); }

// A hostile mod: what `build` adds to a folder of one good file, beside a
// folder outside the mod, with the special entry it made or why it cannot
// be made here; the refusal must name `named`.
struct HostileMod {
  // Also the name of the test, so it must be unique and hold only what googletest allows there:
  // letters and digits here, no spaces or dashes.
  std::string name;
  // Called once the mod already holds the good file, so LINKDATA exists by then. An entry whose
  // skipped() is empty counts as made.
  std::function<testing_support::SpecialEntry(const fs::path& mod, const fs::path& outside)> build;
  // Looked for anywhere in the output, so a case may give just the start of a message where the
  // rest is cut short or may vary.
  std::string named;
  // Follows "--apply" and the folder on the command line; a case that leaves it out runs in place,
  // the mode that would change the game's own pairs.
  std::vector<std::string> mode = {"--in-place"};
};

testing_support::SpecialEntry Manifest(const fs::path& mod, const std::string& text) {
  testing_support::WriteFile(mod / "repack-mod.txt", text);
  return {};
}

testing_support::SpecialEntry ManifestLine(const fs::path& mod, const std::string& path) {
  return Manifest(mod, "file " + kZeros + " " + kGoodFile + "\nfile " + kZeros + " " + path + "\n");
}

std::vector<HostileMod> HostileMods() {
  using testing_support::MakeFifo;
  using testing_support::MakeLink;
  // Used only in the expected texts. The builders run after this function has returned, so they
  // capture nothing and use the constants above instead.
  const std::string texture = Native(kTexture);
  return {
      {"LinkToAFileOutside",
       [](const fs::path& mod, const fs::path& outside) {
         Put(outside, "0000.g1t", Texture());
         fs::create_directories((mod / kTexture).parent_path());
         return MakeLink(outside / "0000.g1t", mod / kTexture);
       },
       texture + ": a link"},
      {"LinkToAFolderOutside",
       [](const fs::path& mod, const fs::path& outside) {
         Put(outside, "textures/0000.g1t", Texture());
         // The link stands for the whole folder, so the refusal names the folder and not the
         // texture that could be reached through it.
         return MakeLink(outside / "textures", mod / "LINKDATA" / "textures");
       },
       Native("LINKDATA/textures: a link")},
      {"NamedPipe",
       [](const fs::path& mod, const fs::path&) {
         // A pipe needs its folder to exist first. Only the path and a colon are expected of the
         // message, not the words of the reason.
         fs::create_directories((mod / kTexture).parent_path());
         return MakeFifo(mod / kTexture);
       },
       texture + ": "},
      {"Device",
       [](const fs::path& mod, const fs::path&) {
         fs::create_directories((mod / kTexture).parent_path());
         return testing_support::MakeDevice(mod / kTexture);
       },
       texture + ": a FIFO, device or other special file"},
      {"EmptyFolderWhereAFileBelongs",
       [](const fs::path& mod, const fs::path&) {
         // Every part of the path becomes a folder, the last one, 0000.g1t, included.
         fs::create_directories(mod / kTexture);
         return testing_support::SpecialEntry();
       },
       texture + ": an empty folder where a file of the game belongs"},
      {"ManifestAsALink",
       [](const fs::path& mod, const fs::path& outside) {
         Put(outside, "secret.txt", "the first line of a file outside the mod\n");
         return MakeLink(outside / "secret.txt", mod / "repack-mod.txt");
       },
       "repack-mod.txt: a link"},
      // A named pipe without a writer: a read of it would wait for ever.
      {"ManifestAsANamedPipe",
       [](const fs::path& mod, const fs::path&) { return MakeFifo(mod / "repack-mod.txt"); },
       "repack-mod.txt: ",
       {"--dry-run"}},
      {"ManifestTooLarge",
       [](const fs::path& mod, const fs::path&) {
         Manifest(mod, "# a comment, and then nothing but zero bytes\n");
         // 5 * 2^30 is 5368709120, the size in the expected message. A size cut to 32 bits would
         // read 1073741824, and the shift itself would overflow a 32-bit int without uint64_t.
         fs::resize_file(mod / "repack-mod.txt", uint64_t{5} << 30);  // sparse
         return testing_support::SpecialEntry();
       },
       "repack-mod.txt: too large: 5368709120 bytes"},
      {"ManifestLeavesTheFolder",
       [](const fs::path& mod, const fs::path&) {
         // One ".." undoes LINKDATA and the second climbs out of the mod folder.
         return ManifestLine(mod, "LINKDATA/../../x.g1t");
       },
       "repack-mod.txt, line 2: a part of the path that is empty, \".\" or \"..\": file " + kZeros +
           " LINKDATA/../../x.g1t"},
      {"ManifestAbsolutePath",
       [](const fs::path& mod, const fs::path&) { return ManifestLine(mod, "/etc/passwd"); },
       "line 2: an absolute path: file " + kZeros + " /etc/passwd"},
      {"ManifestDrivePath",
       [](const fs::path& mod, const fs::path&) { return ManifestLine(mod, "C:/Windows/win.ini"); },
       "line 2: a drive or a colon in the path: file " + kZeros + " C:/Windows/win.ini"},
      {"ManifestBackslashes",
       [](const fs::path& mod, const fs::path&) {
         return ManifestLine(mod, "LINKDATA\\..\\..\\x.g1t");
       },
       "line 2: a backslash in the path"},
      {"ManifestNulBytes",
       [](const fs::path& mod, const fs::path&) {
         // The length is given because a string made from the literal alone would end at its NUL:
         // 25 characters, the NUL and ".txt" make 30. Shown as "\x00", the 100000 NULs that follow
         // would take 400000 characters, so the message has to cut its quote to pass the limit of
         // 300.
         return ManifestLine(
             mod, std::string("LINKDATA/unknown/0008.unk\0.txt", 30) + std::string(100000, '\0'));
       },
       "line 2: a control character in the path: file " + kZeros +
           " LINKDATA/unknown/0008.unk\\x00.txt\\x00"},
      {"ManifestEscapeSequences",
       [](const fs::path& mod, const fs::path&) {
         return Manifest(mod, "\x1b]0;owned\x07\x1b[2J\x1b[31mred\r\n");
       },
       "line 1: not a line of a manifest: \\x1B]0;owned\\x07\\x1B[2J\\x1B[31mred"},
      {"ManifestVeryLongLine",
       [](const fs::path& mod, const fs::path&) {
         // The line has no hash or path of its own, so it is refused as a whole; its quote must be
         // cut, as three million characters would break the limit on a line.
         return Manifest(mod, "file " + std::string(3000000, 'A') + "\n");
       },
       "line 1: not a line of a manifest: file AAAA"},
      {"ManifestNamesAFileTheFolderLacks",
       [](const fs::path& mod, const fs::path&) { return ManifestLine(mod, kTexture); },
       texture + ": named by the manifest, but not a file in the folder"},
      {"ManifestNamesAFileTwice",
       [](const fs::path& mod, const fs::path&) { return ManifestLine(mod, kGoodFile); },
       "line 2: a file named twice"},
      {"ManifestIsAFolder",
       [](const fs::path& mod, const fs::path&) {
         fs::create_directory(mod / "repack-mod.txt");
         return testing_support::SpecialEntry();
       },
       "repack-mod.txt: a folder where a file belongs"},
      {"ModOfNoFiles",
       [](const fs::path& mod, const fs::path&) {
         // The good file goes too. The README that remains does not count as a file of the mod.
         fs::remove_all(mod / "LINKDATA");
         testing_support::WriteFile(mod / "README.txt", "a mod of nothing");
         return testing_support::SpecialEntry();
       },
       "mod" + std::string(1, platform::kPathSeparator) + ": no files in it"},
      {"NameOfControlCharacters",
       [](const fs::path& mod, const fs::path&) {
         if (OnWindows()) {
           return testing_support::SpecialEntry::Skipped(
               "Windows names hold no control characters");
         }
         // A hex escape takes in every hex digit after it, so mind what follows one: "\x07.g1t"
         // ends at the dot, but "\x07a" would be the single character 'z'.
         Put(mod, "LINKDATA/textures/0000\x1b[2J\x1b]0;x\x07.g1t", Texture());
         return testing_support::SpecialEntry();
       },
       Native("LINKDATA/textures/0000\\x1B[2J\\x1B]0;x\\x07.g1t: not a file of the game's pairs")},
      {"VeryLongName",
       [](const fs::path& mod, const fs::path&) {
         // The name is 244 bytes, within the 255 that common file systems allow, but with its
         // folders it is 262, which leaves little of the 300 for the rest of the line.
         Put(mod, "LINKDATA/textures/" + std::string(240, 'n') + ".g1t", Texture());
         return testing_support::SpecialEntry();
       },
       Native("LINKDATA/textures/nnnn")},
  };
}

// The name of a case, where a test's name is shown with its parameter.
void PrintTo(const HostileMod& hostile, std::ostream* out) { *out << hostile.name; }

class HostileModTest : public ::testing::TestWithParam<HostileMod> {};

TEST_P(HostileModTest, IsRefusedByNameAndNothingIsWritten) {
  const HostileMod& hostile = GetParam();
  ExtractedGame game(fixtures::WriteRepackGame, false);
  // Taken before the run, to be compared with the pairs read again after it.
  const Files pairs = PairBytes(game.path());
  testing_support::ScratchFolder outside;
  const fs::path mod = game.path() / "mod";
  // Must come before build: one case links inside LINKDATA and another removes it.
  Put(mod, kGoodFile, SamplePayload(ContentType::Unknown, "a good file"));
  const testing_support::SpecialEntry made = hostile.build(mod, outside.path());
  // GTEST_SKIP returns from the test, so the program is not run on a mod that lacks its hostile
  // entry.
  if (!made.skipped().empty()) GTEST_SKIP() << made.skipped();

  std::vector<std::string> arguments = {"--apply", mod.string()};
  arguments.insert(arguments.end(), hostile.mode.begin(), hostile.mode.end());
  const testing_support::ProgramRun run = RawRepack(game, arguments);
  EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 2000);
  // The exit code alone could come from some other failure; the named entry and reason show that
  // this one was found.
  EXPECT_TRUE(Contains(run.output, hostile.named)) << run.output.substr(0, 2000);
  EXPECT_TRUE(Contains(run.output, "refused; nothing was written")) << run.output.substr(0, 2000);
  ExpectPlainShortLines(run.output);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
  // Pairs left as they were do not show that nothing was written: a copy of the index or a folder
  // of edits left beside them would mean the run had begun its work.
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  EXPECT_FALSE(fs::exists(game.path() / "repack-edits"));
}

INSTANTIATE_TEST_SUITE_P(Mods, HostileModTest, ::testing::ValuesIn(HostileMods()),
                         [](const ::testing::TestParamInfo<HostileMod>& info) {
                           return info.param.name;
                         });

// An extracted tree with a hostile entry at the path of one of its files.
struct HostileTree {
  std::string name;
  // `file` is free when this is called, as the test has removed the extracted file, but its folder
  // is still there.
  std::function<testing_support::SpecialEntry(const fs::path& file, const fs::path& outside)> build;
  std::string why;
};

std::vector<HostileTree> HostileTrees() {
  return {
      {"LinkToAFileOutside",
       [](const fs::path& file, const fs::path& outside) {
         Put(outside, "0000.g1t", Texture());
         return testing_support::MakeLink(outside / "0000.g1t", file);
       },
       ": a link"},
      {"NamedPipe",
       [](const fs::path& file, const fs::path&) { return testing_support::MakeFifo(file); }, ": "},
      {"FolderWhereAFileBelongs",
       [](const fs::path& file, const fs::path&) {
         fs::create_directory(file);
         return testing_support::SpecialEntry();
       },
       ": not a regular file"},
  };
}

// googletest finds this through the type's namespace, so it has to stay in the same one as
// HostileTree.
void PrintTo(const HostileTree& hostile, std::ostream* out) { *out << hostile.name; }

class HostileTreeTest : public ::testing::TestWithParam<HostileTree> {};

TEST_P(HostileTreeTest, IsRefusedByNameAndNothingIsWritten) {
  const HostileTree& hostile = GetParam();
  ExtractedGame game;
  // Gives the run a proper change to write, so unchanged pairs show that one bad entry stops the
  // whole run and not just its own file.
  game.Edit("unknown/0008.unk", SamplePayload(ContentType::Unknown, "a good edit"));
  const Files pairs = PairBytes(game.path());
  testing_support::ScratchFolder outside;
  const fs::path file = game.Working() / "textures" / "0000.g1t";
  // A link, pipe or folder cannot be made at a name already taken.
  fs::remove(file);
  const testing_support::SpecialEntry made = hostile.build(file, outside.path());
  if (!made.skipped().empty()) GTEST_SKIP() << made.skipped();

  const testing_support::ProgramRun run = RawRepack(game, {"--in-place"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // The message must name the file by its pair, LINKDATA/textures/0000.g1t, though on disk it lies
  // under the working folder.
  EXPECT_TRUE(Contains(run.output, Native(kTexture) + hostile.why)) << run.output;
  EXPECT_TRUE(Contains(run.output, "refused; nothing was written")) << run.output;
  ExpectPlainShortLines(run.output);
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTreeTest, ::testing::ValuesIn(HostileTrees()),
                         [](const ::testing::TestParamInfo<HostileTree>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace repack_test
