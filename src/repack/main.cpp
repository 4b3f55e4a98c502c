// Entry point of repack: parses the options and runs the repack.
#include "console/command_line.h"
#include "platform/platform.h"
#include "repack/options.h"
#include "repack/repack.h"

int main(int argc, char** argv) {
  platform::PrepareConsole();
  // Read in UTF-8 whatever the code page, so that folders named in any
  // language reach the options as they are. Running out of memory stops
  // it safely: the write steps keep each pair whole at every moment.
  return console::RunCommand("repack", repack::kUsage, platform::Arguments(argc, argv),
                             repack::ParseOptions, repack::Run);
}
