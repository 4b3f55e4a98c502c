// The direct extraction: when no working folder exists, the tree is
// written straight from the derivation of the whole extraction, each
// folder and each final file once, at its final path, by every core, into
// a folder of its own beside the pairs that takes the working folder's
// name when every file is written. The console is the staged run's, line by
// line, printed by one thread as the files before each line are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pipeline {

// The folder the direct extraction writes into, beside the pairs.
extern const char kPartialFolderName[];

struct DirectRun {
  enum class End {
    kNotTaken,  // nothing printed, nothing left: the staged run gives the result
    kDone,      // the tree is in place and "EXTRACTION DONE!!!" printed
    kFailed,    // a write failed: its message printed, the folder removed
    kGaveUp,    // the folder removed after `shown` lines: the staged run goes on
  };
  End end = End::kNotTaken;
  size_t shown = 0;  // console lines printed
};

// Removes the folder a killed direct extraction left in the game folder
// `root`: only a real folder of exactly that name.
void RemoveLeftover(const std::string& root);

// Extracts the game in `root` (ending with its separator) directly when no
// working folder exists, the volume lists folders by name and the
// derivation takes the game. `giveUpAfter` is for tests: the run gives up,
// as when a pair can no longer be read, once that many files are written.
DirectRun ExtractDirect(const std::string& root, size_t giveUpAfter = SIZE_MAX);

}  // namespace pipeline
