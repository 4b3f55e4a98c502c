// Fuzzes a whole run over a small generated game folder with the input
// mixed in (fixtures::WriteRunGame).
// Checks: the pairs unchanged and nothing written beside the working
// folder; "EXTRACTION DONE!!!" last exactly when the run succeeds; when it
// stops, a known message last, or the progress line of a ZRC container whose
// zlib stream was cut short (the one failure that prints nothing).
#include <cstdint>
#include <string>
#include <vector>

#include "damage/messages.h"
#include "fixtures/seeds.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

bool EndsStoppedRun(const std::string& line) {
  const std::string progress = "Processing file ", zrc = ".zrc.";
  return damage::IsKnownMessage(line) ||
         (line.compare(0, progress.size(), progress) == 0 && line.size() > zrc.size() &&
          line.compare(line.size() - zrc.size(), zrc.size(), zrc) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchCase scratch;
  fixtures::WriteRunGame(scratch.path(), fuzz::Bytes(data, size));
  const testing_support::Files before = testing_support::Snapshot(scratch.path());
  bool done;
  std::vector<std::string> lines;
  {
    testing_support::CaptureStdout output;
    done = Extractor(scratch.folder()).Run();
    lines = fuzz::Lines(output.text());
  }
  fuzz::Check(!lines.empty() &&
                  (done ? lines.back() == "EXTRACTION DONE!!!" : EndsStoppedRun(lines.back())),
              "a finished run ends with its closing line, a stopped one with its failure");

  const testing_support::Files after = testing_support::Snapshot(scratch.path());
  for (const auto& [path, bytes] : before) {
    const auto kept = after.find(path);
    fuzz::Check(kept != after.end() && kept->second == bytes, "the game's files are unchanged");
  }
  for (const auto& [path, bytes] : after) {
    fuzz::Check(before.count(path) == 1 || path.compare(0, 9, "LINKDATA/") == 0,
                "nothing is written beside the working folder");
  }
  return 0;
}
