// The extractor for tests, from the same library: "staged" runs the stages
// alone; "staged-spilled" runs them with every file list and folder queue
// in temporary files past their first string, and each folder's search in
// small batches and its names sorted in runs on disk; "give-up-after N"
// makes the direct run give up after N files, as when a pair can no longer
// be read; "direct-only" runs the direct path without the stages after it;
// "hold-at-most BYTES" gives the direct run's derivation another most it
// may hold. Choices may be given together. Without an argument it is the
// program.
#include <iostream>
#include <string>

#include "disk/files.h"
#include "disk/spilled_strings.h"
#include "pipeline/extractor.h"
#include "pipeline/file_list.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareConsole();
  platform::ReturnLargeBlocks();
  const std::string root = disk::GetProgramDirectory();
  if (root.empty()) return 1;
  RunChoice choice;
  for (int arg = 1; arg < argc; ++arg) {
    const std::string path = argv[arg];
    const bool valued = arg + 1 < argc;
    if (path == "staged") {
      choice.stagedOnly = true;
    } else if (path == "staged-spilled") {
      disk::SetHeldBytesForTests(0);
      pipeline::SetListCapForTests(64);
      choice.stagedOnly = true;
    } else if (path == "direct-only") {
      choice.directOnly = true;
    } else if (path == "give-up-after" && valued) {
      choice.giveUpAfter = std::stoul(argv[++arg]);
    } else if (path == "hold-at-most" && valued) {
      choice.mostHeld = std::stoull(argv[++arg]);
    } else {
      std::cout << "unknown choice: " << path << std::endl;
      return 1;
    }
  }
  Extractor(root).Run(choice);
  return 0;
}
