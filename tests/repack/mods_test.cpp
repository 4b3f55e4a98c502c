// Mod folders with the real programs: the edits of a tree exported, and
// put into a fresh copy of the game without an extraction, give the pairs
// of the tree; folders in conflict; files the game has not; manifests with
// CRLF line ends, and made for other pairs; a folder given twice.
#include <sstream>

#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// Edits at every depth, growing and shrinking, in stored and ZRC records.
void EditSeveral(const ExtractedGame& game) {
  // One edit for each way a file can lie in the pairs. The tests that call this count on exactly
  // five edits: "exported 5 files" and "Checked 5 files" change with this list.
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "a stored record, grown"));
  game.Edit("anim/0003/000/000.g1m", SamplePayload(ContentType::G1m, std::string(70, 'm')));
  game.Edit("gem/0004/001.wbd", SamplePayload(ContentType::Wbd, "in a PK3 in a ZRC"));
  // The shrinking edit: a prefix of the extracted file, so its opening bytes stay as they were and
  // only the tail beyond 9000 bytes goes.
  game.Edit("wbd/0007/000.png",
            testing_support::ReadFile(game.Working() / "wbd/0007/000.png").substr(0, 9000));
  // Files of the second pair lie under LINKDATA2 within the same working folder, so in a mod
  // folder this one becomes LINKDATA/LINKDATA2/models/0000.g1m.
  game.Edit("LINKDATA2/models/0000.g1m", SamplePayload(ContentType::G1m, "the second pair"));
}

// A mod folder made by hand: `files` at their paths from the game folder.
fs::path ModFolder(const fs::path& at, const Files& files) {
  for (const auto& [path, bytes] : files) {
    // The paths are nested, and writing a file does not make its folders, so these come first.
    fs::create_directories((at / path).parent_path());
    testing_support::WriteFile(at / path, bytes);
  }
  // Handing the folder back lets a caller make it and name it in one expression.
  return at;
}

// Two routes to the same pairs: the edited tree repacked directly, and its export applied to a
// game that was never extracted. The routes share nothing but the mod folder, so equal pairs show
// that the folder carries everything the edits need.
TEST(RepackMods, ExportThenApplyGivesThePairsOfTheTree) {
  ExtractedGame game;
  EditSeveral(game);
  const fs::path mod = game.path() / "my-mod";
  const testing_support::ProgramRun exported = game.Repack({"--export", mod.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_TRUE(Contains(exported.output, "; exported 5 files (")) << exported.output;
  // The changed files and the manifest, nothing else.
  const Files written = testing_support::FilesBelow(mod);
  // Five edits and repack-mod.txt make six; a seventh would be an untouched file exported by
  // mistake.
  EXPECT_EQ(written.size(), 6u);
  const std::string manifest = written.at("repack-mod.txt");
  EXPECT_TRUE(Contains(manifest, "game LINKDATA ")) << manifest;
  // The space before and the line end after pin the path as the whole last field of its line.
  EXPECT_TRUE(Contains(manifest, " LINKDATA/anim/0003/000/000.g1m\n")) << manifest;
  EXPECT_EQ(written.at("LINKDATA/gem/0004/001.wbd"),
            testing_support::ReadFile(game.Working() / "gem/0004/001.wbd"));
  // The result of the first route, kept for the comparison at the end of the test.
  ASSERT_EQ(game.Repack({"--output", (game.path() / "from-tree").string()}).exitCode, 0);

  // A fresh copy of the original game, never extracted.
  ExtractedGame fresh(fixtures::WriteRepackGame, false);
  const testing_support::ProgramRun applied =
      fresh.Repack({"--apply", mod.string(), "--output", (fresh.path() / "from-mod").string()});
  ASSERT_EQ(applied.exitCode, 0) << applied.output;
  EXPECT_TRUE(Contains(applied.output, "Checked 5 files")) << applied.output;
  // The manifest was made from an identical game, so no file may be reported as made for another
  // version.
  EXPECT_FALSE(Contains(applied.output, "warning   ")) << applied.output;
  EXPECT_EQ(Fingerprints(PairBytes(fresh.path() / "from-mod")),
            Fingerprints(PairBytes(game.path() / "from-tree")));
}

// --export checks the edits as a dry run does, with the same warnings, and
// its summary says what it wrote.
TEST(RepackMods, TheExportWarnsAsTheDryRunAndSaysWhatItWrote) {
  ExtractedGame game;
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "exported"));
  game.Edit("LINKDATA2/anim/0002/001.gvs", "");
  game.Edit("LINKDATA2/bin/0001.ksh", "k");
  // Gathers each warning from its marker through its line end into one string, so that two runs
  // can be compared whole, in text and in order.
  const auto warnings = [](const std::string& output) {
    std::string lines;
    for (size_t at = output.find("warning   "); at != std::string::npos;
         at = output.find("warning   ", at + 1)) {
      lines += output.substr(at, output.find('\n', at) - at + 1);
    }
    return lines;
  };
  const testing_support::ProgramRun dryRun = game.Repack({"--dry-run"});
  ASSERT_EQ(dryRun.exitCode, 0) << dryRun.output;
  // This must hold before the two outputs are compared: if neither run warned, two empty strings
  // would be equal and prove nothing.
  ASSERT_TRUE(Contains(dryRun.output, "3 changed, 0 left out, 2 warnings;")) << dryRun.output;

  const fs::path mod = game.path() / "my-mod";
  const testing_support::ProgramRun exported = game.Repack({"--export", mod.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(warnings(exported.output), warnings(dryRun.output));
  // The summary counts the bytes of the exported files alone, so the manifest is left out of the
  // sum.
  size_t bytes = 0;
  for (const auto& [path, content] : testing_support::FilesBelow(mod)) {
    if (path != "repack-mod.txt") bytes += content.size();
  }
  // The expected text ends at " in ", which leaves whatever the summary says after it open.
  EXPECT_TRUE(Contains(exported.output, "3 changed, 0 left out, 2 warnings; exported 3 files (" +
                                            std::to_string(bytes) + " bytes) into " + mod.string() +
                                            platform::kPathSeparator + " in "))
      << exported.output;
}

// Both folders give textures/0000.g1t, and only the first gives unknown/0008.unk. The result must
// take the shared file from the folder named last and still keep the other: folders are merged
// file by file, and a later one does not replace an earlier one as a whole.
TEST(RepackMods, LaterFoldersWinAndEachConflictIsListedOnce) {
  ExtractedGame game(fixtures::WriteRepackGame, false);
  const std::string first = SamplePayload(ContentType::G1t0050, "the first mod");
  const std::string second = SamplePayload(ContentType::G1t0050, "the second mod");
  const std::string table = SamplePayload(ContentType::Unknown, "only in the first");
  // README.txt lies beside LINKDATA and not in it, and the run must still succeed; a stray file
  // inside LINKDATA is refused in the next test.
  const fs::path a = ModFolder(game.path() / "a", {{"LINKDATA/textures/0000.g1t", first},
                                                   {"LINKDATA/unknown/0008.unk", table},
                                                   {"README.txt", "what this mod does"}});
  const fs::path b = ModFolder(game.path() / "b", {{"LINKDATA/textures/0000.g1t", second}});
  const testing_support::ProgramRun run = game.Repack(
      {"--apply", a.string(), "--apply", b.string(), "--output", (game.path() / "out").string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string conflict = Native("conflict  LINKDATA/textures/0000.g1t: in ");
  // The first and the last place of the text are the same only if it does not occur twice.
  EXPECT_EQ(run.output.find(conflict), run.output.rfind(conflict)) << run.output;
  EXPECT_TRUE(Contains(run.output, "; the last, " + b.string())) << run.output;
  const Files extracted = ExtractPairs(game.path() / "out");
  EXPECT_EQ(extracted.at("textures/0000.g1t"), second);
  EXPECT_EQ(extracted.at("unknown/0008.unk"), table);
}

TEST(RepackMods, AFileTheGameHasNotIsRefused) {
  // A number in textures that the game has not, an entry missing from the folder of a container,
  // and a name that fits no record.
  const char* const paths[] = {"LINKDATA/textures/0999.g1t", "LINKDATA/anim/0003/007.ktf",
                               "LINKDATA/notes.txt"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // A game of its own for each path, so that no case starts from what another left behind.
    ExtractedGame game(fixtures::WriteRepackGame, false);
    const Files pairs = PairBytes(game.path());
    // The mod also holds one good file. With --in-place, the pairs must still stay as they were,
    // which shows that one bad file refuses the whole run and not just itself.
    const fs::path mod =
        ModFolder(game.path() / "mod",
                  {{"LINKDATA/textures/0000.g1t", SamplePayload(ContentType::G1t0050, "ok")},
                   {path, "bytes"}});
    const testing_support::ProgramRun run = game.Repack({"--apply", mod.string(), "--in-place"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, Native(path) + ": not a file of the game's pairs"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "refused; nothing was written")) << run.output;
    EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
    // Equal pairs alone would not reveal a leftover .orig file, so it is looked for separately.
    EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  }
}

// The lines of `output` that begin with `start`.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    // A line shorter than `start` compares unequal, so it is passed over without a length check.
    if (line.compare(0, start.size(), start) == 0) lines.push_back(line);
  }
  return lines;
}

// The same manifest is applied twice, once with each kind of line end, and the warnings must match
// in full. A carriage return left on the end of a path would make the path name no file of the mod
// and change them.
TEST(RepackMods, AManifestWithCrlfLineEndsChecksTheVersionAsOneWithLf) {
  const std::string zeros(64, '0');  // the original of no file
  const char* const paths[] = {"LINKDATA/textures/0000.g1t", "LINKDATA/unknown/0008.unk",
                               "LINKDATA/LINKDATA2/models/0000.g1m"};
  // The form of a manifest: comment lines behind a #, a game line with the pair's name and its
  // figures, then one line for each file with its original and its path.
  std::string manifest =
      "# made for another version\ngame LINKDATA " + zeros + " 12 " + zeros + "\n";
  for (const char* path : paths) manifest += "file " + zeros + " " + path + "\n";
  std::string crlf;
  // Both branches build a string because the conditional needs one common type.
  for (const char c : manifest) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  std::vector<std::string> warnings[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "LF" : "CRLF");
    ExtractedGame game(fixtures::WriteRepackGame, false);
    const fs::path mod =
        ModFolder(game.path() / "mod",
                  {{paths[0], SamplePayload(ContentType::G1t0050, "for another version")},
                   {paths[1], SamplePayload(ContentType::Unknown, "for another version")},
                   {paths[2], SamplePayload(ContentType::G1m, "for another version")},
                   {"repack-mod.txt", i == 0 ? manifest : crlf}});
    const testing_support::ProgramRun run = game.Repack({"--apply", mod.string(), "--dry-run"});
    // Another version is a matter for warnings; it does not fail the run.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    warnings[i] = LinesStarting(run.output, "warning   ");
  }
  // One for each of the three files. The count is pinned first, since two empty lists would be
  // equal as well.
  EXPECT_EQ(warnings[0].size(), 3u);
  EXPECT_EQ(warnings[1], warnings[0]);
}

TEST(RepackMods, AModForOtherPairsSaysSoWhereItsFilesAreNoFilesOfTheGame) {
  ExtractedGame game;
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "an edit"));
  const fs::path mod = game.path() / "my-mod";
  ASSERT_EQ(game.Repack({"--export", mod.string()}).exitCode, 0);
  // Added after the export, so the manifest does not list it and the game has no place for it.
  testing_support::WriteFile(mod / "LINKDATA" / "textures" / "0999.g1t", "not of this game");
  const std::string made = testing_support::ReadFile(mod / "repack-mod.txt");
  const std::string note = " was made for another game, or another version of it";

  ExtractedGame fresh(fixtures::WriteRepackGame, false);
  // The first run is refused for the stray file alone: the manifest still matches this game, so
  // the note about another game must not appear.
  testing_support::ProgramRun run = fresh.Repack({"--apply", mod.string(), "--dry-run"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, Native("0999.g1t: not a file of the game's pairs")))
      << run.output;
  EXPECT_FALSE(Contains(run.output, note)) << run.output;  // made for this very game

  // The same mod, made for a LINKDATA of another index and length.
  const size_t index = made.find("game LINKDATA ") + 14;
  // The 64 digits of the index and a space take 65 characters, so the search starts at the length
  // and stops at the space behind it. With the index at 14 and a length of "12", it starts at 79
  // and finds 81; the 67 characters from 14 on give way to 68, and the rest of the line stays.
  const size_t samples = made.find(' ', index + 65);  // after the index and the length
  std::string foreign = made;
  foreign.replace(index, samples - index, std::string(64, 'a') + " 999");
  testing_support::WriteFile(mod / "repack-mod.txt", foreign);
  run = fresh.Repack({"--apply", mod.string(), "--dry-run"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, Native("0999.g1t: not a file of the game's pairs")))
      << run.output;
  // The message shortens the index to its first 12 digits, hence twelve of the 64 letters. The
  // refusal itself is the same as before; the note only adds the likely reason.
  EXPECT_TRUE(Contains(run.output, mod.string() + platform::kPathSeparator + note +
                                       ": its manifest names LINKDATA with index aaaaaaaaaaaa "
                                       "and 999 bytes of data, where this game's has index "))
      << run.output;
}

TEST(RepackMods, TheSameFolderTwiceIsAUsageError) {
  ExtractedGame game(fixtures::WriteRepackGame, false);
  const fs::path mod =
      ModFolder(game.path() / "mod",
                {{"LINKDATA/textures/0000.g1t", SamplePayload(ContentType::G1t0050, "once")}});
  // The second spelling ends in a slash, so comparing the arguments as typed would not find the
  // repeat.
  const testing_support::ProgramRun run =
      game.Repack({"--apply", mod.string(), "--apply", mod.string() + "/", "--dry-run"});
  // Exit code 2 is for a wrong command line, where 1 is for a mod that is refused.
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "repack: --apply " + mod.string() +
                                       "/ is given twice; give each mod folder once"))
      << run.output;
}

// A texture in a ZRC record of chunks of 128 KiB, and one in a stored record.
void WriteTwoTextures(const fs::path& folder) {
  // The order gives the names: the first entry is textures/0000.g1t and the second 0001.g1t.
  // 200000 bytes of noise overfill one chunk of 131072, so the first record has more than one
  // chunk.
  fixtures::WriteLinkData(
      folder, "LINKDATA",
      {fixtures::PackedEntry(fixtures::PackZrc(
           SamplePayload(ContentType::G1t0050, fixtures::NoiseBytes(200000, 3)), 128 * 1024)),
       fixtures::StoredEntry(SamplePayload(ContentType::G1t0050, "stored"))});
}

TEST(RepackMods, VeryLargeFilesComeBackFromTheRepackedPair) {
  // Each texture grown to 128 MiB, twice the helpers' budget, in a sparse
  // file: its first bytes, then zeros. The one of the ZRC record begins
  // with 20 MiB that do not compress, more new chunks than a record holds.
  constexpr uint64_t kSize = 128 * 1024 * 1024;
  ExtractedGame game(WriteTwoTextures, false);
  const fs::path mod = game.path() / "mod";
  const struct {
    const char* path;
    std::string filler;
  } files[] = {{"LINKDATA/textures/0000.g1t", fixtures::NoiseBytes(20 * 1024 * 1024, 4)},
               {"LINKDATA/textures/0001.g1t", "stored"}};
  for (const auto& [path, filler] : files) {
    fs::create_directories((mod / path).parent_path());
    // Only the beginning is written; resizing then extends the file with zeros, so the test never
    // holds 128 MiB in memory to make it.
    testing_support::WriteFile(mod / path, SamplePayload(ContentType::G1t0050, filler));
    fs::resize_file(mod / path, kSize);
  }
  const testing_support::ProgramRun run =
      game.Repack({"--apply", mod.string(), "--output", (game.path() / "out").string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Both files count at their full size: 2 * 134217728 = 268435456 bytes.
  EXPECT_TRUE(
      Contains(run.output, "Checked 2 files (" + std::to_string(2 * kSize) + " bytes): 2 changed"))
      << run.output;

  // Only the pairs are copied here, so every file found after the extraction has come out of them.
  testing_support::ScratchFolder fresh;
  CopyPairs(game.path() / "out", fresh.path());
  Extract(fresh.path());
  for (const auto& file : files) {
    EXPECT_EQ(FileFingerprint(fresh.path() / file.path), FileFingerprint(mod / file.path))
        << file.path;
  }
}

}  // namespace
}  // namespace repack_test
