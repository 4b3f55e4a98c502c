// The stage driver: stages 1 to 4 once, then container passes until no
// container is left.
#include "pipeline/extractor.h"

#include <iostream>

#include "console/report.h"
#include "console/skipped_lines.h"
#include "parallel/process_list.h"
#include "pipeline/direct.h"
#include "pipeline/file_list.h"
#include "pipeline/stages_ahead.h"
#include "platform/platform.h"
#include "unpack/linkdata.h"

namespace {

using pipeline::FileList;

// std::endl flushes, so a stage's heading is out before the work it announces begins.
void PrintLine(const std::string& line) { std::cout << line << std::endl; }

// The result of BuildFileList is not needed: when nothing matches it has printed its own message,
// and the empty list goes on to the stage.
FileList ListFiles(const std::string& folder, const char* extension) {
  FileList list;
  pipeline::BuildFileList(folder, extension, list);
  return list;
}

// Unpacks each listed container and deletes it after it was unpacked.
bool UnpackContainers(const char* banner, const char* heading, const FileList& list,
                      bool (*unpack)(const std::string&)) {
  PrintLine(banner);
  PrintLine(heading);
  bool done = parallel::ProcessList(list, [&list, unpack](size_t i) {
    if (!unpack(list[i])) return false;
    // A container left behind would be unpacked again in every pass.
    return platform::RemoveFile(list[i]) || console::PrintError("Could not delete file.");
  });
  // The blank line closes a stage that succeeded; after a failure the false result ends RunStages
  // instead.
  if (done) PrintLine("");
  return done;
}

}  // namespace

Extractor::Extractor(const std::string& root) : root_(root) {}

std::string Extractor::WorkingFolder() const { return unpack::WorkingFolder(root_); }

bool Extractor::Run(RunChoice choice) {
  // This comes before the choice of path, so the staged-only run starts without the leftover
  // folder too.
  pipeline::RemoveLeftover(root_);
  if (choice.stagedOnly) return RunStages();
  const pipeline::DirectRun direct = pipeline::ExtractDirect(
      root_, choice.giveUpAfter, choice.mostHeld.value_or(pipeline::kMostHeldBytes));
  switch (direct.end) {
    case pipeline::DirectRun::End::kDone:
      return true;
    case pipeline::DirectRun::End::kFailed:
      return false;
    // Both ends fall through to the stages, which start again from stage 1. They differ in
    // direct.shown: 0 when nothing was printed, or say 5 after giving up, and then the staged run
    // leaves out its first 5 lines.
    case pipeline::DirectRun::End::kNotTaken:
    case pipeline::DirectRun::End::kGaveUp:
      break;
  }
  if (choice.directOnly) return false;
  return RunStages(direct.shown);
}

bool Extractor::RunStages(size_t shown) {
  // This has to stand before the first PrintLine and live until the function returns, as the count
  // of skipped lines runs across stage boundaries.
  const console::SkippedLines skipped(std::cout, shown);
  PrintLine("STAGE 1");
  PrintLine("Unpacking LINKDATA files...");
  UnpackLinkData(unpack::kPairStems[0]);
  PrintLine("");

  PrintLine("STAGE 2");
  PrintLine("Unpacking LINKDATA2 files...");
  UnpackLinkData(unpack::kPairStems[1]);
  PrintLine("");

  const std::string folder = WorkingFolder();
  PrintLine("STAGE 3");
  PrintLine("Unpacking .ZRC files...");
  // Each list is made just before its stage because the stage before adds to it: stages 1 and 2
  // write the entries listed here, and inflating them gives .bin files that stage 4 must find.
  if (!pipeline::UnpackZrcList(ListFiles(folder, ".zrc"))) return false;
  PrintLine("");

  PrintLine("STAGE 4");
  PrintLine("Processing .BIN files...");
  if (!pipeline::SortBinList(ListFiles(folder, ".bin"), true)) return false;
  PrintLine("");

  // Each pass deletes the containers it unpacked, and stage 8 renames the .bin files by content,
  // so a container found inside another is listed by the next pass. The loop ends once a pass
  // lists none.
  for (;;) {
    // Nothing changes the tree between the three lists: one walk makes them.
    FileList pk1, pk2, pk3;
    pipeline::BuildFileLists(folder, {".pk1", ".pk2", ".pk3"}, {&pk1, &pk2, &pk3});
    if (pk1.empty() && pk2.empty() && pk3.empty()) {
      PrintLine("EXTRACTION DONE!!!");
      return true;
    }
    // The || chain keeps the order pk1, pk2, pk3 and starts no later kind after a failure.
    if (!UnpackContainers("STAGE 5: 1", "Processing .pk1 files...", pk1, &UnpackPk1) ||
        !UnpackContainers("STAGE 6: 1", "Processing .pk2 files...", pk2, &UnpackPk2) ||
        !UnpackContainers("STAGE 7: 1", "Processing .pk3 files...", pk3, &UnpackPk3)) {
      return false;
    }
    PrintLine("STAGE 8: 1");
    PrintLine("Processing .BIN files...");
    if (!pipeline::SortBinList(ListFiles(folder, ".bin"), false)) return false;
    PrintLine("");
  }
}
