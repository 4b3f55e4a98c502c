// Entry point: without arguments, extracts the game data in the folder of
// the executable; given options, lists or extracts as they say.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "disk/files.h"
#include "pipeline/chosen.h"
#include "pipeline/extractor.h"
#include "pipeline/options.h"
#include "platform/platform.h"

namespace {

int RunWithOptions(const std::vector<std::string>& arguments) {
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  pipeline::Options options;
  std::string error;
  if (!pipeline::ParseOptions(static_cast<int>(words.size()), words.data(), options, error)) {
    std::cerr << "extractor: " << error << "\n" << pipeline::kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << pipeline::kUsage;
    return 0;
  }
  try {
    return pipeline::RunChosen(options);
  } catch (const std::bad_alloc&) {
    std::cerr << "extractor: out of memory; stopped\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareConsole();
  platform::ReturnLargeBlocks();
  if (argc > 1) return RunWithOptions(platform::Arguments(argc, argv));
  const std::string root = disk::GetProgramDirectory();
  if (root.empty()) {
    std::cout << "Could not find the folder of this program." << std::endl;
    return 0;
  }
  Extractor extractor(root);
  extractor.Run();
  return 0;
}
