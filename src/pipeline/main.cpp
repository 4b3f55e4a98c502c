// Entry point: extracts the game data in the folder of the executable.
#include <iostream>

#include "disk/files.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

int main() {
  platform::PrepareConsole();
  const std::string root = disk::GetProgramDirectory();
  if (root.empty()) {
    std::cout << "Could not find the folder of this program." << std::endl;
    return 0;
  }
  Extractor extractor(root);
  extractor.Run();
  return 0;
}
