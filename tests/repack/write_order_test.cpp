// The order of the durable writes of --in-place, as the platform layer
// records them: every file is written through to the disk after its last
// write and before the rename that makes it count, and every data file
// before the rename of its pair's index.
#include "repack/repack.h"
#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;
using Event = platform::WriteEvent;

std::vector<Event> RecordedRun(const repack::Options& options) {
  std::vector<Event> events;
  platform::RecordWritesForTests([&events](const Event& event) { events.push_back(event); });
  {
    testing_support::CaptureStdout quiet;
    EXPECT_EQ(repack::Run(options), repack::kDone);
  }
  platform::RecordWritesForTests(nullptr);
  return events;
}

bool Same(const Event& a, uint64_t device, uint64_t file) {
  return a.device == device && a.file == file;
}

// Whether the file is written through after its last change before event
// `before`; true for a file that no event before changed.
bool FlushedBefore(const std::vector<Event>& events, size_t before, uint64_t device,
                   uint64_t file) {
  bool flushed = true;
  for (size_t i = 0; i < before; ++i) {
    if (!Same(events[i], device, file)) continue;
    // A file made new: what was written to a file of the same number before is gone.
    if (events[i].kind == Event::Kind::kFlush || events[i].kind == Event::Kind::kCreate) {
      flushed = true;
    }
    if (events[i].kind == Event::Kind::kWrite || events[i].kind == Event::Kind::kTruncate) {
      flushed = false;
    }
  }
  return flushed;
}

void ExpectFlushesBeforeRenames(const fs::path& game, const std::vector<Event>& events) {
  size_t indexRenames = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& rename = events[i];
    // A folder holds no bytes to write through.
    if (rename.kind != Event::Kind::kRename || fs::is_directory(rename.path)) continue;
    EXPECT_TRUE(FlushedBefore(events, i, rename.device, rename.file)) << rename.path;
    const std::string name = fs::path(rename.path).filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".IDX") != 0) continue;
    ++indexRenames;
    platform::FileStamp data;
    ASSERT_TRUE(
        platform::StampOfPath((game / (name.substr(0, name.size() - 4) + ".BIN")).string(), data));
    EXPECT_TRUE(FlushedBefore(events, i, data.device, data.file)) << "the data of " << name;
  }
  EXPECT_GE(indexRenames, 2u);  // both pairs changed
}

TEST(RepackWriteOrder, EveryFlushComesBeforeTheRenameThatNeedsIt) {
  ExtractedGame game;
  game.Edit("anim/0003/000/001.kps", SamplePayload(ContentType::Kps, "written through"));
  game.Edit("LINKDATA2/bin/0001.ksh", SamplePayload(ContentType::Ksh, "and the second pair"));
  repack::Options options;
  options.game = game.path().string() + platform::kPathSeparator;
  options.mode = repack::Mode::kInPlace;
  ExpectFlushesBeforeRenames(game.path(), RecordedRun(options));
  // A later run, which first returns to the original, and one from a mod.
  game.Edit("anim/0003/000/001.kps", SamplePayload(ContentType::Kps, "a later, longer edit"));
  ExpectFlushesBeforeRenames(game.path(), RecordedRun(options));
  options.apply = {(game.path() / "repack-edits").string() + platform::kPathSeparator};
  game.Edit("LINKDATA2/bin/0001.ksh", SamplePayload(ContentType::Ksh, "not what the mod has"));
  ExpectFlushesBeforeRenames(game.path(), RecordedRun(options));
}

}  // namespace
}  // namespace repack_test
