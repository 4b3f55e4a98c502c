// The extractor run in this process with helper threads and without: the
// console and the tree are the same, on whole games, on containers larger
// than the helpers' budget wherever they lie, when files fail, and when a
// container changes between a helper's read and the driver's turn; and
// without helpers, as on one core, nothing is read ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fixtures/fixture_writer.h"
#include "parallel/work_ahead.h"
#include "pipeline/extractor.h"
#include "pipeline/stages_ahead.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;
using classify::ContentType;
using fixtures::LinkRecord;
using fixtures::PackedEntry;
using fixtures::PackZrc;
using fixtures::SamplePayload;
using fixtures::StoredEntry;
using testing_support::CaptureStdout;
using testing_support::Files;
using testing_support::ScratchFolder;

// The helpers' budget in these runs, so that the files larger than it stay small.
constexpr uint64_t kBudget = 1 << 20;

using WriteGame = std::function<void(const fs::path& root)>;
using Pause = std::function<void(const std::string& path)>;

struct Outcome {
  std::string console;  // the root written as "<root>/"
  Files tree;           // the working folder
};

// The stages alone: the helpers of stage 3 are what these tests watch.
constexpr RunChoice kStagesAlone{true};

// Runs with `helpers` helpers (none: as many as the cores give).
Outcome RunWithHelpers(std::optional<size_t> helpers, const WriteGame& writeGame,
                       const Pause& pause = {}, RunChoice run = kStagesAlone) {
  ScratchFolder scratch;
  writeGame(scratch.path());
  parallel::SetHelperCountForTests(helpers);
  parallel::SetBudgetForTests(kBudget);
  pipeline::SetPauseAfterReadForTests(pause);
  Outcome outcome;
  {
    CaptureStdout capture;
    Extractor(scratch.folder()).Run(run);
    outcome.console = capture.text();
  }
  pipeline::SetPauseAfterReadForTests({});
  parallel::SetBudgetForTests(std::nullopt);
  parallel::SetHelperCountForTests(std::nullopt);
  const std::string root = scratch.folder();
  for (size_t at; (at = outcome.console.find(root)) != std::string::npos;) {
    outcome.console.replace(at, root.size(), "<root>/");
  }
  outcome.tree = testing_support::Snapshot(scratch.path() / "LINKDATA");
  return outcome;
}

// A payload of `size` bytes after the kind's signature, which zlib cannot pack.
std::string Large(ContentType type, size_t size, uint32_t seed) {
  return SamplePayload(type, fixtures::NoiseBytes(size, seed));
}

// Small packed and stored entries, with `middle` among them.
void WriteAmongSmall(const fs::path& root, const std::vector<LinkRecord>& middle) {
  std::vector<LinkRecord> records = {
      PackedEntry(PackZrc(SamplePayload(ContentType::Png), 16)),
      StoredEntry(SamplePayload(ContentType::Wav)),
      PackedEntry(PackZrc(SamplePayload(ContentType::Gem, "gem"), 64)),
  };
  records.insert(records.end(), middle.begin(), middle.end());
  records.push_back(PackedEntry(PackZrc(SamplePayload(ContentType::Ktf), 32)));
  records.push_back(StoredEntry(SamplePayload(ContentType::Pk3)));
  fixtures::WriteLinkData(root, "LINKDATA", records);
}

// A container of 16 KiB chunks whose output passes the budget three times.
LinkRecord LargeContainer() {
  return PackedEntry(PackZrc(Large(ContentType::G1m, 3 * kBudget, 1), 16384));
}

void WriteLargeAfterSmall(const fs::path& root) {
  const std::string half = Large(ContentType::Ktf, kBudget / 2 + 1000, 2);
  WriteAmongSmall(root, {LargeContainer(), StoredEntry(fixtures::MakePk2({half, half, "tail"}))});
}

void WriteLargeFirst(const fs::path& root) {
  fixtures::WriteLinkData(
      root, "LINKDATA",
      {LargeContainer(), PackedEntry(PackZrc(SamplePayload(ContentType::Wav), 16)),
       LargeContainer()});
}

// A container with a chunk between two small ones.
LinkRecord AroundSmallChunks(const std::string& payload) {
  return PackedEntry(
      fixtures::MakeZrc({fixtures::CompressedChunk(SamplePayload(ContentType::Png)),
                         fixtures::CompressedChunk(payload),
                         fixtures::CompressedChunk(SamplePayload(ContentType::Wav))}));
}

// Chunks that pass the budget by themselves: one whose output does, packed
// into a few KiB, and one whose compressed bytes do too.
void WriteChunkLargerThanTheBudget(const fs::path& root) {
  WriteAmongSmall(
      root, {AroundSmallChunks(SamplePayload(ContentType::G1m, std::string(2 * kBudget, 'c'))),
             AroundSmallChunks(Large(ContentType::Kps, 2 * kBudget, 3))});
}

// A container larger than the budget whose middle chunk fails its checksum.
void WriteFailureInAMiddleChunk(const fs::path& root) {
  const std::string payload = Large(ContentType::G1m, 3 * kBudget, 4);
  std::vector<std::string> chunks;
  for (size_t at = 0; at < payload.size(); at += 65536) {
    chunks.push_back(fixtures::CompressedChunk(payload.substr(at, 65536)));
  }
  chunks[chunks.size() / 2].back() ^= 1;
  WriteAmongSmall(root, {PackedEntry(fixtures::MakeZrc(chunks))});
}

// The first ZRC container fails, and a later one fails too.
void WriteTwoFailures(const fs::path& root) {
  std::string broken = fixtures::CompressedChunk(SamplePayload(ContentType::Png));
  broken[4] = 0;  // no longer a zlib header
  std::string laterBroken = fixtures::CompressedChunk(SamplePayload(ContentType::G1m));
  laterBroken[6] ^= 0x55;
  fixtures::WriteLinkData(root, "LINKDATA",
                          {PackedEntry(PackZrc(SamplePayload(ContentType::Gem), 16)),
                           PackedEntry(fixtures::MakeZrc({broken})),
                           PackedEntry(PackZrc(SamplePayload(ContentType::Wav), 16)),
                           PackedEntry(fixtures::MakeZrc({laterBroken}))});
}

// A folder where the output of the container after the small ones goes.
void WriteOutputThatCannotBeCreated(const fs::path& root) {
  WriteAmongSmall(root, {LargeContainer()});
  fs::create_directories(root / "LINKDATA" / "0003.bin");
}

// Packed entries whose ".bin" files are symbolic links planted before the
// run: one to a later container, one to its own container.
void WriteLinkedOutputs(const fs::path& root) {
  fixtures::WriteLinkData(root, "LINKDATA",
                          {PackedEntry(PackZrc(SamplePayload(ContentType::Gem), 16)),
                           PackedEntry(PackZrc(SamplePayload(ContentType::Wav), 16)),
                           PackedEntry(PackZrc(SamplePayload(ContentType::G1m), 16)),
                           PackedEntry(PackZrc(SamplePayload(ContentType::Png), 16))});
  fs::create_directories(root / "LINKDATA");
  fs::create_symlink("0002.zrc", root / "LINKDATA" / "0000.bin");
  fs::create_symlink("0003.zrc", root / "LINKDATA" / "0003.bin");
}

struct GameCase {
  const char* name;
  WriteGame write;
};

void ExpectTheSame(const Outcome& ahead, const Outcome& alone, const std::string& name) {
  EXPECT_EQ(ahead.console, alone.console) << name;
  EXPECT_TRUE(ahead.tree == alone.tree) << name;
}

TEST(HelpersTest, TheSameConsoleAndTreeWithAndWithoutHelpers) {
  const GameCase games[] = {
      {"sample game", fixtures::WriteSampleGame},
      {"a container larger than the budget after small ones", WriteLargeAfterSmall},
      {"containers larger than the budget first and last", WriteLargeFirst},
      {"chunks larger than the budget", WriteChunkLargerThanTheBudget},
      {"a failure in a middle chunk of a large container", WriteFailureInAMiddleChunk},
      {"two failing containers", WriteTwoFailures},
      {"an output that cannot be created", WriteOutputThatCannotBeCreated},
  };
  // Helper counts, with the default window and with windows of one and two
  // files, whose slots each stage reuses.
  const std::pair<size_t, size_t> spreads[] = {{1, 0}, {2, 0}, {8, 0}, {8, 1}, {2, 2}};
  for (const GameCase& game : games) {
    const Outcome alone = RunWithHelpers(0, game.write);
    for (const auto& [helpers, window] : spreads) {
      const std::string name = std::string(game.name) + ", " + std::to_string(helpers) +
                               " helpers, window " + std::to_string(window);
      parallel::SetWindowForTests(window == 0 ? std::nullopt : std::optional<size_t>(window));
      ExpectTheSame(RunWithHelpers(helpers, game.write), alone, name);
      ExpectTheSame(RunWithHelpers(helpers, game.write, {}, RunChoice()), alone,
                    name + ", the direct path where it is taken");
      parallel::SetWindowForTests(std::nullopt);
    }
  }
}

TEST(HelpersTest, OutputsThroughSymbolicLinksGiveTheSameAsWithoutHelpers) {
  if (platform::kPathSeparator == '\\') GTEST_SKIP() << "no symbolic links to files here";
  ExpectTheSame(RunWithHelpers(4, WriteLinkedOutputs), RunWithHelpers(0, WriteLinkedOutputs),
                "symbolic links");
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
  EXPECT_EQ(outcome.tree.count("0002.bin"), 0u);
  EXPECT_EQ(outcome.tree.count("0003.bin"), 0u);
  EXPECT_EQ(outcome.tree.count("0002.zrc"), 1u);
  EXPECT_EQ(outcome.tree.count("0003.zrc"), 1u);
  EXPECT_EQ(outcome.tree.count("0000.zrc"), 0u);
}

// How often a container was read ahead, on a helper or by the driver as a
// helper would, in a run with `helpers` helpers (none: the cores' count).
size_t ReadsAhead(std::optional<size_t> helpers) {
  std::atomic<size_t> reads{0};
  RunWithHelpers(helpers, WriteLargeAfterSmall, [&reads](const std::string&) { ++reads; });
  return reads;
}

// Without helpers stage 3 is the serial program: nothing is read ahead.
TEST(HelpersTest, WithoutHelpersNoContainerIsReadAhead) {
  EXPECT_EQ(ReadsAhead(0), 0u) << "containers read ahead with no helper";
  EXPECT_GT(ReadsAhead(1), 0u) << "the count sees no read ahead";
}

// One usable core gives no helper. Run pinned to one core (tests/CMakeLists.txt).
TEST(HelpersTest, OnOneCoreNoContainerIsReadAhead) {
  if (platform::UsableCores() != 1) GTEST_SKIP() << "not pinned to one core";
  EXPECT_EQ(ReadsAhead(std::nullopt), 0u) << "containers read ahead on one core";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A container of stored chunks of 16 KiB, whose bytes can change in place.
std::string StoredContainer(const std::string& payload) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < payload.size(); at += 16384) chunks.push_back(payload.substr(at, 16384));
  return fixtures::MakeZrc(chunks);
}

void WriteWithThird(const fs::path& root, const std::string& third) {
  WriteAmongSmall(
      root, {PackedEntry(StoredContainer(Large(ContentType::Gem, 200000, 5))), PackedEntry(third),
             PackedEntry(StoredContainer(Large(ContentType::Wav, 100000, 6)))});
}

// The third container among the small ones, 0004.zrc, and the same with a
// byte of its first chunk changed.
struct Change {
  std::string original, changed;
  Change() {
    const std::string payload = Large(ContentType::Png, 300000, 7);
    std::string other = payload;
    other[100] ^= 1;
    original = StoredContainer(payload);
    changed = StoredContainer(other);
  }
  WriteGame Game(const std::string& third) const {
    return [third](const fs::path& root) { WriteWithThird(root, third); };
  }
};

// Changes 0004.zrc once it was read for the driver, as its stamp shows:
// the serial program, which reads it in its turn, unpacks the change, and
// so must the driver.
TEST(HelpersTest, AContainerChangedAfterAHelperReadItGivesTheSerialOutputOfTheChange) {
  const Change change;
  const Outcome alone = RunWithHelpers(0, change.Game(change.changed));
  const Pause rewrite = [&](const std::string& path) {
    if (!EndsWith(path, "0004.zrc")) return;
    const fs::file_time_type modified = fs::last_write_time(path);
    testing_support::WriteFile(path, change.changed);
    fs::last_write_time(path, modified + std::chrono::seconds(1));
  };
  for (size_t helpers : {1, 8}) {
    ExpectTheSame(RunWithHelpers(helpers, change.Game(change.original), rewrite), alone,
                  std::to_string(helpers) + " helpers");
  }
}

// The same container with a second name, through which it changes once it
// was read, as its stamp cannot show: the same size and modification time,
// as a change within the clock's resolution leaves it. Only the serial
// unpacker, in the driver's turn, sees the change.
TEST(HelpersTest, AContainerWithASecondNameIsUnpackedInTheDriversTurn) {
  const Change change;
  const auto withSecondName = [](const WriteGame& writeGame) {
    return [writeGame](const fs::path& root) {
      writeGame(root);
      fs::create_directories(root / "LINKDATA");
      testing_support::WriteFile(root / "LINKDATA" / "0004.zrc", "written again by stage 1");
      fs::create_hard_link(root / "LINKDATA" / "0004.zrc", root / "LINKDATA" / "second name");
    };
  };
  ASSERT_EQ(change.changed.size(), change.original.size());
  const Outcome alone = RunWithHelpers(0, withSecondName(change.Game(change.changed)));
  const Pause rewrite = [&](const std::string& path) {
    if (!EndsWith(path, "0004.zrc")) return;
    const fs::path second = fs::path(path).parent_path() / "second name";
    const fs::file_time_type modified = fs::last_write_time(second);
    testing_support::WriteFile(second, change.changed);
    fs::last_write_time(second, modified);
  };
  for (size_t helpers : {1, 8}) {
    ExpectTheSame(RunWithHelpers(helpers, withSecondName(change.Game(change.original)), rewrite),
                  alone, std::to_string(helpers) + " helpers");
  }
}

}  // namespace
