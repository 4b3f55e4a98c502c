// The command line of repack: its options, the one parser and the usage text.
#pragma once

#include <string>
#include <vector>

namespace repack {

enum class Mode { kOutput, kInPlace, kRestore, kDryRun, kExport };

struct Options {
  std::string game;    // game folder, ending with the separator; empty: the program's folder
  std::string output;  // kOutput: target folder; empty: repacked/ in the game folder;
                       // kExport: the mod folder to write
  std::vector<std::string> apply;  // mod folders to take the files of, later ones winning
  Mode mode = Mode::kOutput;
  bool help = false;
  // Test-only: return right after this write step, as if killed there (0: never).
  int stopAfterWriteStep = 0;
};

extern const char kUsage[];

// Fills `options` from the arguments after the program name. False, with
// `error` saying why, for a usage error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

}  // namespace repack
