// The command line of the extractor when it is given options: the options,
// the one parser and the usage text. Without arguments it takes none.
#pragma once

#include <string>
#include <vector>

namespace pipeline {

struct Options {
  std::string game;    // the game folder, ending with the separator; empty: the program's folder
  std::string output;  // the folder to write LINKDATA into; empty: the game folder
  std::vector<std::string> only;  // patterns relative to LINKDATA/, with '/' between parts
  bool list = false;
  bool json = false;
  bool help = false;
};

extern const char kUsage[];

// Fills `options` from the arguments after the program name. False, with
// `error` saying why, for a usage error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Whether paths are matched without regard to case here: on Windows.
bool FoldsCase();

}  // namespace pipeline
