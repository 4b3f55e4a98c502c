// Entry point of repack: parses the options and runs the repack.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repack/options.h"
#include "repack/repack.h"

int main(int argc, char** argv) {
  platform::PrepareConsole();
  repack::Options options;
  std::string error;
  // Read in UTF-8 whatever the code page, so that folders named in any
  // language reach the options as they are.
  const std::vector<std::string> arguments = platform::Arguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  if (!repack::ParseOptions(static_cast<int>(words.size()), words.data(), options, error)) {
    std::cerr << "repack: " << error << "\n" << repack::kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << repack::kUsage;
    return 0;
  }
  try {
    return repack::Run(options);
  } catch (const std::bad_alloc&) {
    // The write steps keep each pair whole at every moment, so stopping here is safe.
    std::cerr << "repack: out of memory; stopped\n";
    return 1;
  }
}
