// Fuzzes a whole run over a small generated game folder with the input
// mixed in; the first byte chooses how: as a stored entry of LINKDATA, as a
// packed entry of it, or split into a LINKDATA2 pair (see fixtures::SplitInput).
// Checks: the pairs unchanged and nothing written beside the working
// folder; "EXTRACTION DONE!!!" last exactly when the run succeeds; when it
// stops, a known message last, or the progress line of a ZRC container whose
// zlib stream was cut short (the one failure that prints nothing).
#include <cstdint>
#include <string>
#include <vector>

#include "damage/messages.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/seeds.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

using classify::ContentType;

// A few entries that take every stage: a packed one and nested containers.
std::vector<fixtures::LinkRecord> GameEntries() {
  return {fixtures::StoredEntry(fixtures::SamplePayload(ContentType::Pk2)),
          fixtures::PackedEntry(fixtures::PackZrc(fixtures::SamplePayload(ContentType::Pk3), 48)),
          fixtures::StoredEntry(fixtures::SamplePayload(ContentType::Png))};
}

void WriteGame(const fuzz::fs::path& root, const std::string& input) {
  std::vector<fixtures::LinkRecord> entries = GameEntries();
  const std::string rest = input.empty() ? std::string() : input.substr(1);
  switch (input.empty() ? 0 : uint8_t(input[0]) % 3) {
    case 0:
      entries.push_back(fixtures::StoredEntry(rest));
      break;
    case 1:
      entries.push_back(fixtures::PackedEntry(rest));
      break;
    default: {
      fixtures::LinkDataFiles second;
      fixtures::SplitInput(rest, second.index, second.data);
      testing_support::WriteFile(root / "LINKDATA2.IDX", second.index);
      testing_support::WriteFile(root / "LINKDATA2.BIN", second.data);
    }
  }
  fixtures::WriteLinkData(root, "LINKDATA", entries);
}

bool EndsStoppedRun(const std::string& line) {
  const std::string progress = "Processing file ", zrc = ".zrc.";
  return damage::IsKnownMessage(line) ||
         (line.compare(0, progress.size(), progress) == 0 && line.size() > zrc.size() &&
          line.compare(line.size() - zrc.size(), zrc.size(), zrc) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchCase scratch;
  WriteGame(scratch.path(), fuzz::Bytes(data, size));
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
