// Refused repacks: a clear message on the error stream, exit code 1 (2 for
// a usage error), and no new pair left behind.
#include <memory>

#include "repack/derive_pass.h"
#include "repack/rebuild_pass.h"
#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// What a refused run leaves in the game folder: nothing new.
void ExpectNothingWritten(const ExtractedGame& game, const Files& pairs) {
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
  EXPECT_FALSE(fs::exists(game.path() / "repacked" / "LINKDATA.IDX"));
  EXPECT_FALSE(fs::exists(game.path() / "repacked" / "LINKDATA.BIN"));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
}

TEST(RepackRefusal, AMissingFileIsNamed) {
  ExtractedGame game;
  const Files pairs = PairBytes(game.path());
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "edited"));
  fs::remove(game.Working() / "anim/0003/000/001.kps");
  for (const char* mode : {"--output", "--in-place", "--dry-run"}) {
    std::vector<std::string> arguments = {mode};
    if (std::string(mode) == "--output") arguments.push_back((game.path() / "repacked").string());
    const testing_support::ProgramRun run = game.Repack(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(
        Contains(run.output, Native("repack: LINKDATA/anim/0003/000/001.kps: missing; put it "
                                    "back under this name\n")))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "repack: refused; nothing was written\n")) << run.output;
    ExpectNothingWritten(game, pairs);
  }
}

// A missing file is named with the copy of it that seems renamed: a file
// beside it that nothing derives and that holds its bytes, else one whose
// name begins with its number and no further digit.
TEST(RepackRefusal, AMissingFileIsNamedWithItsRenamedCopy) {
  const std::string missing = "anim/0003/000/001.kps";
  struct Case {
    const char* renamedTo;
    bool edited;
    const char* says;  // behind the missing file's path
  };
  const Case cases[] = {
      {"anim/0003/000/001 - Copy.kps", false,
       ": missing; LINKDATA/anim/0003/000/001 - Copy.kps, which nothing derives, holds its "
       "bytes: give it its name again\n"},
      {"anim/0003/000/motion.bin", false,
       ": missing; LINKDATA/anim/0003/000/motion.bin, which nothing derives, holds its bytes: "
       "give it its name again\n"},
      {"anim/0003/000/001.kps.bak", true,
       ": missing; LINKDATA/anim/0003/000/001.kps.bak, which nothing derives, may be it, "
       "renamed: give it its name again\n"},
      {"anim/0003/000/0010.kps", true, ": missing; put it back under this name\n"},
      {"anim/0003/001.kps.bak", true, ": missing; put it back under this name\n"},
  };
  for (const Case& renamed : cases) {
    SCOPED_TRACE(renamed.renamedTo);
    ExtractedGame game;
    const Files pairs = PairBytes(game.path());
    fs::rename(game.Working() / missing, game.Working() / renamed.renamedTo);
    if (renamed.edited) game.Edit(renamed.renamedTo, SamplePayload(ContentType::Kps, "edited"));
    const testing_support::ProgramRun run = game.Repack({"--dry-run"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, Native("repack: LINKDATA/" + missing + renamed.says)))
        << run.output;
    ExpectNothingWritten(game, pairs);
  }
}

// In the process, between the passes: a file of the tree that changed after
// it was compared is refused by name when its record is rebuilt.
TEST(RepackRefusal, AFileChangedAfterItWasComparedIsNamed) {
  ExtractedGame game;
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "edited"));
  const std::string folder = game.path().string() + platform::kPathSeparator;
  std::vector<std::unique_ptr<repack::Pair>> pairs;
  std::string error;
  ASSERT_TRUE(repack::OpenPairs(folder, pairs, error)) << error;
  repack::NewFiles files;
  files.tree = folder;
  std::vector<std::string> errors;
  ASSERT_TRUE(repack::CheckPairs(pairs, files, errors)) << errors[0];
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "edited once more"));
  std::vector<repack::NewPair> newPairs;
  repack::Totals totals;
  testing_support::CaptureStdout console;
  EXPECT_FALSE(repack::RebuildPairs(pairs, "", newPairs, totals, errors));
  EXPECT_EQ(errors, std::vector<std::string>{Native(
                        "LINKDATA/textures/0000.g1t: changed while the repack ran")});
}

// Records the extractor cannot decode: the record, and the reader's message.
TEST(RepackRefusal, ARecordThatCannotBeDecodedIsNamed) {
  struct Case {
    void (*write)(const fs::path&);
    const char* message;
  };
  const Case cases[] = {
      {[](const fs::path& folder) {
         fixtures::WriteLinkData(folder, "LINKDATA",
                                 {fixtures::StoredEntry(SamplePayload(ContentType::G1m)),
                                  fixtures::RawRecord({0, 10, 12, 0}, std::string(12, 'x'))});
       },
       "repack: LINKDATA record 1: IDX file lengths do not match at offset 0x40.\n"},
      {[](const fs::path& folder) {
         fixtures::WriteLinkData(folder, "LINKDATA2", {fixtures::RawRecord({0, 4, 4, 2}, "abcd")});
         fixtures::WriteLinkData(folder, "LINKDATA", {});
       },
       "repack: LINKDATA2 record 0: Unknown IDX file type.\n"},
      {[](const fs::path& folder) {
         // A chunk whose length word says compressed, holding no zlib stream.
         fixtures::WriteLinkData(folder, "LINKDATA",
                                 {fixtures::PackedEntry(fixtures::MakeZrc(
                                     {fixtures::Word32(20) + std::string(20, '\x07')}))});
       },
       "repack: LINKDATA record 0 cannot be decoded: ZLIB data error.\n"},
      {[](const fs::path& folder) {
         // A PK1 container whose third entry, past the end, is beyond what
         // detection looks at.
         const std::string pk1 =
             fixtures::Words32({24, 8, 32, 16, 40, 4000}) + std::string(24, 'p');
         fixtures::WriteLinkData(folder, "LINKDATA", {fixtures::StoredEntry(pk1)});
       },
       "repack: LINKDATA record 0 cannot be decoded: Read failure.\n"},
      {[](const fs::path& folder) {
         fixtures::WriteLinkData(folder, "LINKDATA",
                                 {fixtures::RawRecord({100, 16, 16, 0}, std::string(16, 'x'))});
       },
       "repack: LINKDATA record 0 cannot be decoded: Read failure.\n"},
  };
  for (const Case& refusal : cases) {
    SCOPED_TRACE(refusal.message);
    ExtractedGame game(refusal.write, false);
    const Files pairs = PairBytes(game.path());
    const testing_support::ProgramRun run = game.Repack({});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, refusal.message)) << run.output;
    ExpectNothingWritten(game, pairs);
  }
}

// A kept original that can no more be told from the pair (its length note
// is gone): --restore refuses and leaves the pair; --in-place sets the kept
// files aside and takes the pair as it is as the original.
TEST(RepackRefusal, AKeptOriginalThatCannotBeToldIsLeftAlone) {
  ExtractedGame game;
  game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "edited"));
  ASSERT_EQ(game.Repack({"--in-place"}).exitCode, 0);
  fs::remove(game.path() / "LINKDATA.BIN.orig-length");
  const Files pairs = PairBytes(game.path());
  const testing_support::ProgramRun restore = game.Repack({"--restore"});
  EXPECT_EQ(restore.exitCode, 1) << restore.output;
  EXPECT_TRUE(Contains(restore.output, "LINKDATA changed since repack wrote it")) << restore.output;
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
  const testing_support::ProgramRun inPlace = game.Repack({"--in-place"});
  EXPECT_EQ(inPlace.exitCode, 0) << inPlace.output;
  EXPECT_TRUE(
      Contains(inPlace.output, Native("set aside ") + (game.path() / "LINKDATA.IDX.orig").string()))
      << inPlace.output;
  EXPECT_TRUE(fs::exists(game.path() / "LINKDATA.IDX.orig.outdated"));
  EXPECT_FALSE(fs::exists(game.path() / "LINKDATA.IDX.orig"));
  EXPECT_EQ(Fingerprints(PairBytes(game.path())), Fingerprints(pairs));
}

TEST(RepackRefusal, AGameWithoutPairs) {
  ExtractedGame game([](const fs::path&) {}, false);
  const testing_support::ProgramRun run = game.Repack({});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "repack: no LINKDATA pair in ")) << run.output;
}

// A game with an edited file, and an output folder `name` in it.
struct EditedGame {
  explicit EditedGame(const char* name)
      : pairs(PairBytes(game.path())), output(game.path() / name) {
    game.Edit("textures/0000.g1t", SamplePayload(ContentType::G1t0050, "edited"));
    fs::create_directory(output);
  }

  // The repack into `output` is refused with `message`, and leaves nothing.
  void ExpectRefused(const std::string& message) const {
    const testing_support::ProgramRun run = game.Repack({"--output", output.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, message)) << run.output;
    EXPECT_TRUE(fs::equivalent(output, game.path()) || fs::is_empty(output));
    ExpectNothingWritten(game, pairs);
  }

  ExtractedGame game;
  const Files pairs;
  const fs::path output;
};

TEST(RepackRefusal, AReadOnlyOutputFolder) {
  EditedGame edited("read-only");
  fs::permissions(edited.output, fs::perms::owner_read | fs::perms::owner_exec);
  testing_support::WriteFile(edited.output / "probe", "x");
  if (fs::exists(edited.output / "probe")) GTEST_SKIP() << "this user may write anywhere";
  edited.ExpectRefused("repack: cannot write ");
}

TEST(RepackRefusal, AFullOutputDevice) {
  EditedGame edited("full");
  if (!testing_support::LinkToFullDevice(edited.output / "LINKDATA.BIN.tmp")) {
    GTEST_SKIP() << "no device that is always full";
  }
  edited.ExpectRefused("repack: cannot write ");
}

TEST(RepackRefusal, TheGameFolderIsNoOutputFolder) {
  EditedGame edited(".");
  edited.ExpectRefused("use --in-place");
}

TEST(RepackRefusal, UsageErrorsExitWithTwo) {
  ExtractedGame game;
  const std::vector<std::vector<std::string>> cases = {{"--bogus"},
                                                       {"--output"},
                                                       {"--in-place", "--dry-run"},
                                                       {"--output", "x", "--in-place"},
                                                       {"--restore", "--dry-run"}};
  for (const std::vector<std::string>& arguments : cases) {
    const testing_support::ProgramRun run = game.Repack(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments[0];
    EXPECT_TRUE(Contains(run.output, "Usage: repack")) << run.output;
  }
  const testing_support::ProgramRun help = game.Repack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.output, "--in-place")) << help.output;
}

}  // namespace
}  // namespace repack_test
