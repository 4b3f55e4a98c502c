// Entry point of repack: parses the options and runs the repack.
#include <iostream>
#include <new>

#include "platform/platform.h"
#include "repack/options.h"
#include "repack/repack.h"

int main(int argc, char** argv) {
  platform::PrepareConsole();
  repack::Options options;
  std::string error;
  if (!repack::ParseOptions(argc - 1, argv + 1, options, error)) {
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
