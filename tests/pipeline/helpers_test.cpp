// The extractor run in this process with helper threads and without: the
// console and the tree are the same, on whole games, on games with results
// larger than the helpers' budget, and when files fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "pipeline/work_ahead.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;
using classify::ContentType;
using fixtures::PackedEntry;
using fixtures::SamplePayload;
using fixtures::StoredEntry;
using testing_support::CaptureStdout;
using testing_support::Files;
using testing_support::ScratchFolder;

using WriteGame = std::function<void(const fs::path& root)>;

struct Outcome {
  std::string console;  // the root written as "<root>/"
  Files tree;
};

Outcome RunWithHelpers(size_t helpers, const WriteGame& writeGame) {
  ScratchFolder scratch;
  writeGame(scratch.path());
  pipeline::SetHelperCountForTests(helpers);
  Outcome outcome;
  {
    CaptureStdout capture;
    Extractor(scratch.folder()).Run();
    outcome.console = capture.text();
  }
  pipeline::SetHelperCountForTests(std::nullopt);
  const std::string root = scratch.folder();
  for (size_t at; (at = outcome.console.find(root)) != std::string::npos;) {
    outcome.console.replace(at, root.size(), "<root>/");
  }
  outcome.tree = testing_support::Snapshot(scratch.path());
  return outcome;
}

// A ZRC container whose output passes the budget, and a PK2 container
// whose entries do together, between small files.
void WriteLargeGame(const fs::path& root) {
  const std::string large =
      SamplePayload(ContentType::G1m) + std::string(pipeline::kWorkAheadBudget + 1000, 'm');
  const std::string half =
      SamplePayload(ContentType::Ktf) + std::string(pipeline::kWorkAheadBudget / 2 + 1000, 'k');
  fixtures::WriteLinkData(
      root, "LINKDATA",
      {StoredEntry(SamplePayload(ContentType::Png)), PackedEntry(fixtures::PackZrc(large, 4 << 20)),
       PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Wav), 64)),
       StoredEntry(fixtures::MakePk2({half, half, "tail"})),
       StoredEntry(SamplePayload(ContentType::Pk3))});
}

// The first ZRC container fails, and a later one fails too.
void WriteTwoFailures(const fs::path& root) {
  std::string broken = fixtures::CompressedChunk(SamplePayload(ContentType::Png));
  broken[4] = 0;  // no longer a zlib header
  std::string laterBroken = fixtures::CompressedChunk(SamplePayload(ContentType::G1m));
  laterBroken[6] ^= 0x55;
  fixtures::WriteLinkData(root, "LINKDATA",
                          {PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Gem), 16)),
                           PackedEntry(fixtures::MakeZrc({broken})),
                           PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Wav), 16)),
                           PackedEntry(fixtures::MakeZrc({laterBroken}))});
}

// Packed entries whose ".bin" files are symbolic links planted before the
// run: one to a later container, one to its own container.
void WriteLinkedOutputs(const fs::path& root) {
  fixtures::WriteLinkData(root, "LINKDATA",
                          {PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Gem), 16)),
                           PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Wav), 16)),
                           PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::G1m), 16)),
                           PackedEntry(fixtures::PackZrc(SamplePayload(ContentType::Png), 16))});
  fs::create_directories(root / "LINKDATA");
  fs::create_symlink("0002.zrc", root / "LINKDATA" / "0000.bin");
  fs::create_symlink("0003.zrc", root / "LINKDATA" / "0003.bin");
}

struct GameCase {
  const char* name;
  WriteGame write;
};

TEST(HelpersTest, TheSameConsoleAndTreeWithAndWithoutHelpers) {
  const GameCase games[] = {
      {"sample game", fixtures::WriteSampleGame},
      {"results larger than the budget", WriteLargeGame},
      {"two failing containers", WriteTwoFailures},
  };
  for (const GameCase& game : games) {
    const Outcome alone = RunWithHelpers(0, game.write);
    for (size_t helpers : {2, 8}) {
      const Outcome ahead = RunWithHelpers(helpers, game.write);
      EXPECT_EQ(ahead.console, alone.console) << game.name << ", " << helpers << " helpers";
      EXPECT_TRUE(ahead.tree == alone.tree) << game.name << ", " << helpers << " helpers";
    }
  }
}

TEST(HelpersTest, OutputsThroughSymbolicLinksGiveTheSameAsWithoutHelpers) {
  if (platform::kPathSeparator == '\\') GTEST_SKIP() << "no symbolic links to files here";
  const Outcome alone = RunWithHelpers(0, WriteLinkedOutputs);
  const Outcome ahead = RunWithHelpers(4, WriteLinkedOutputs);
  EXPECT_EQ(ahead.console, alone.console);
  EXPECT_TRUE(ahead.tree == alone.tree);
}

TEST(HelpersTest, AnEarlierFailureStopsTheRunBeforeALaterOne) {
  const Outcome outcome = RunWithHelpers(4, WriteTwoFailures);
  const std::string separator(1, platform::kPathSeparator);
  const std::string stage3 = "STAGE 3\nUnpacking .ZRC files...\n";
  const size_t start = outcome.console.find(stage3);
  ASSERT_NE(start, std::string::npos) << outcome.console;
  EXPECT_EQ(outcome.console.substr(start), stage3 + "Processing file 1 of 4: <root>/LINKDATA" +
                                               separator + "0000.zrc.\n" +
                                               "Processing file 2 of 4: <root>/LINKDATA" +
                                               separator + "0001.zrc.\n" + "ZLIB data error.\n");
  // The later files are as stage 1 left them: no output, the containers kept.
  EXPECT_EQ(outcome.tree.count("LINKDATA/0002.bin"), 0u);
  EXPECT_EQ(outcome.tree.count("LINKDATA/0003.bin"), 0u);
  EXPECT_EQ(outcome.tree.count("LINKDATA/0002.zrc"), 1u);
  EXPECT_EQ(outcome.tree.count("LINKDATA/0003.zrc"), 1u);
  EXPECT_EQ(outcome.tree.count("LINKDATA/0000.zrc"), 0u);
}

}  // namespace
