// Writing the new pairs: into an output folder, or into the game's own
// files in a crash-safe order, and undoing that; and what --in-place keeps
// of a pair to know it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repack/fingerprint.h"

namespace repack {

// One pair of the game, as the originals are.
struct PairSource {
  std::string stem;       // "LINKDATA"
  std::string indexPath;  // the original index: the kept one after an in-place repack
  std::string dataPath;
  uint64_t dataLength = 0;  // the original data file's length
  std::string index;        // the original index's bytes
  bool kept = false;        // an in-place repack kept an original of it
  // How the pair now stands to the kept original: of a changed pair, the
  // pair as it is now is the original.
  Standing standing = Standing::kOriginal;
  PairState state;
  int64_t time = 0;  // the time of the original's last change
};

// Where an in-place repack keeps the original of a pair, the note of the
// original data file's length, and the state that tells the pair again.
std::string KeptIndexPath(const std::string& game, const std::string& stem);
std::string LengthNotePath(const std::string& game, const std::string& stem);
std::string StatePath(const std::string& game, const std::string& stem);

// Finds the pair `stem` in `game`. `found` is false when its index or data
// file is missing, which is no error (many games have no LINKDATA2). False,
// with `error`, when the pair cannot be read.
bool FindPair(const std::string& game, const std::string& stem, PairSource& pair, bool& found,
              std::string& error);

// The new bytes of a changed pair: its new index, and what follows the
// original data, staged in a file beside the target until it is written.
struct NewPair {
  const PairSource* source = nullptr;
  std::string index;
  std::string stagingPath;
  uint64_t appended = 0;  // bytes in the staging file
};

// The staging file of `stem` in `folder`.
std::string StagingPath(const std::string& folder, const std::string& stem);

// Writes the new pairs into `folder`: each data file copied in the kernel,
// the staged bytes appended, the index beside it. False with `error`.
bool WriteOutput(const std::string& folder, const std::vector<NewPair>& pairs, std::string& error);

// The write steps of an in-place repack, counted for the crash test:
// `stopAfter` (0: never) stops right after that step.
struct StepCounter {
  int stopAfter = 0;
  int done = 0;
  bool stopped = false;
  // Counts one finished step; true when the repack must stop here.
  bool Stop() { return stopped = (++done == stopAfter); }
};

// Writes the new pairs into the game's own files (see docs/design.md for
// the order). A pair that changed no more returns to its kept original; the
// kept original of a pair that changed since repack wrote it is set aside,
// and the pair as it is taken as the original. `lines` get what it says.
bool WriteInPlace(const std::string& game, const std::vector<NewPair>& pairs,
                  const std::vector<PairSource>& sources, StepCounter& steps,
                  std::vector<std::string>& lines, std::string& error);

// Puts back every pair that --in-place kept and that is still as repack
// left it. `restored` gets their stems and what was said of each; a pair
// that changed since is left as it is, with what to do in `refused`.
bool Restore(const std::string& game, std::vector<std::string>& restored,
             std::vector<std::string>& refused, StepCounter& steps, std::string& error);

}  // namespace repack
