// Entry point: without arguments, extracts the game data in the folder of
// the executable; given options, lists or extracts as they say.
#include <iostream>
#include <string>

#include "console/command_line.h"
#include "disk/files.h"
#include "pipeline/chosen.h"
#include "pipeline/extractor.h"
#include "pipeline/options.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareConsole();
  platform::ReturnLargeBlocks();
  if (argc > 1) {
    return console::RunCommand("extractor", pipeline::kUsage, platform::Arguments(argc, argv),
                               pipeline::ParseOptions, pipeline::RunChosen);
  }
  const std::string root = disk::GetProgramDirectory();
  if (root.empty()) {
    std::cout << "Could not find the folder of this program." << std::endl;
    return 0;
  }
  Extractor extractor(root);
  extractor.Run();
  return 0;
}
