// repack with helper threads and without: the same console and the same
// new pairs, byte for byte.
#include <regex>

#include "parallel/work_ahead.h"
#include "repack/repack.h"
#include "repack/repack_game.h"

namespace repack_test {
namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// The console of an in-process repack into `output`, its time taken out.
std::string RunInto(const ExtractedGame& game, const fs::path& output, size_t helpers) {
  // A failed EXPECT_EQ does not return, so the count set here is cleared below even after a bad
  // run.
  parallel::SetHelperCountForTests(helpers);
  repack::Options options;
  options.game = game.path().string() + platform::kPathSeparator;
  options.output = output.string() + platform::kPathSeparator;
  testing_support::CaptureStdout console;
  EXPECT_EQ(repack::Run(options), repack::kDone);
  parallel::SetHelperCountForTests(std::nullopt);
  // Two runs seldom take the same time: " in 1.2 s." and " in 0.9 s." both become " in ... s.",
  // which leaves the rest of the text to be compared.
  return std::regex_replace(console.text(), std::regex(" in [0-9.]+ s\\."), " in ... s.");
}

TEST(RepackHelpers, TheSameConsoleAndPairsWithAndWithoutHelpers) {
  ExtractedGame game;
  game.Edit("anim/0003/000/000.g1m", SamplePayload(ContentType::G1m, std::string(70, 'm')));
  game.Edit("images/0001.png", SamplePayload(ContentType::Png, std::string(9000, 'p')));
  game.Edit("gem/0004/001.wbd", SamplePayload(ContentType::Wbd, "in a PK3 in a ZRC"));
  game.Edit("LINKDATA2/models/0000.g1m",
            SamplePayload(ContentType::G1m, "the second pair, edited"));
  // The run with no helpers is the reference, and each run has an output folder of its own, so
  // none overwrites the pairs it is compared with.
  const std::string serial = RunInto(game, game.path() / "serial", 0);
  for (size_t helpers : {1, 2, 8}) {
    SCOPED_TRACE(helpers);
    const fs::path output = game.path() / ("helpers" + std::to_string(helpers));
    // The folders differ in name, so a console that printed the output path would fail here.
    EXPECT_EQ(RunInto(game, output, helpers), serial);
    EXPECT_EQ(Fingerprints(PairBytes(output)), Fingerprints(PairBytes(game.path() / "serial")));
  }
  // Equal consoles prove little if no edit was seen: the count must match the four edits above.
  EXPECT_NE(serial.find("4 changed"), std::string::npos) << serial;
}

}  // namespace
}  // namespace repack_test
