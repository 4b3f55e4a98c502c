// Fuzzes the index/data pair unpacker: the input is split into the index
// and the data file (see fixtures::SplitInput). Checks: the pair unchanged,
// only numbered entry files in the working folder, at most one per index
// record, each of them bytes of the data file, and the console lines an
// entry line each, then an empty line on success or one known message.
#include <cstdint>
#include <string>

#include "damage/messages.h"
#include "fixtures/seeds.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

// "LINKDATA/", at least four digits, ".bin" or ".zrc".
bool IsEntryFileName(const std::string& path) {
  const std::string folder = "LINKDATA/";
  if (path.size() < folder.size() + 8 || path.compare(0, folder.size(), folder) != 0) return false;
  const std::string extension = path.substr(path.size() - 4);
  return (extension == ".bin" || extension == ".zrc") &&
         path.substr(folder.size(), path.size() - folder.size() - 4)
                 .find_first_not_of("0123456789") == std::string::npos;
}

void CheckConsole(const std::vector<std::string>& lines, bool unpacked, const std::string& root) {
  fuzz::Check(!lines.empty(), "the call prints its end");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    fuzz::Check(lines[i].compare(0, root.size() + 1, " " + root) == 0, "an entry line each");
  }
  fuzz::Check(unpacked ? lines.back().empty() : damage::IsKnownMessage(lines.back()),
              "an empty line on success, a known message on failure");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string index, bytes;
  fixtures::SplitInput(fuzz::Bytes(data, size), index, bytes);
  fuzz::ScratchCase scratch;
  testing_support::WriteFile(scratch.path() / "LINKDATA.IDX", index);
  testing_support::WriteFile(scratch.path() / "LINKDATA.BIN", bytes);
  bool unpacked;
  std::vector<std::string> lines;
  {
    testing_support::CaptureStdout output;
    unpacked = Extractor(scratch.folder()).UnpackLinkData("LINKDATA");
    lines = fuzz::Lines(output.text());
  }
  CheckConsole(lines, unpacked, scratch.folder());

  testing_support::Files tree = testing_support::Snapshot(scratch.path());
  fuzz::Check(tree["LINKDATA.IDX"] == index && tree["LINKDATA.BIN"] == bytes,
              "the pair is left as it was");
  fuzz::Check(tree.count("LINKDATA/") == 1, "the working folder is made");
  size_t files = 0;
  for (const auto& [path, content] : tree) {
    if (path == "LINKDATA.IDX" || path == "LINKDATA.BIN" || path == "LINKDATA/") continue;
    fuzz::Check(IsEntryFileName(path), "only numbered entry files in the working folder");
    fuzz::Check(bytes.find(content) != std::string::npos, "an entry holds bytes of the data file");
    ++files;
  }
  fuzz::Check(files <= index.size() / 32, "at most one entry file per index record");
  return 0;
}
