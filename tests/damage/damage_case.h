// The damage test's machinery: a game folder written from bytes, traps laid
// in the file system, runs of the real program within a time bound, and the
// rules that every run must keep.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "support/tree.h"

namespace damage {

namespace fs = std::filesystem;
using testing_support::Files;
using testing_support::IsFolder;
using testing_support::Snapshot;

// A trap laid after the game folder is written and taken away after the run.
struct Trap {
  enum Kind { Unreadable, ReadOnly, Immutable };
  std::string path;  // relative to the root
  Kind kind;
};

struct Case {
  std::string name;                               // the family and seed, to make the case again
  fixtures::LinkDataFiles first;                  // LINKDATA.IDX and .BIN
  std::optional<fixtures::LinkDataFiles> second;  // LINKDATA2.IDX and .BIN
  Files planted;  // more files (relative to the root) before the run
  std::vector<Trap> traps;
  int runs = 1;  // a second run goes over the output of the first
};

// Runs the program over every case, as many at once as there are cores, and
// returns one line for each rule that a case broke: exit code 0, no signal,
// done within the time bound, nothing outside root/LINKDATA/ changed, a
// well-formed console, and no file of the working folder lost (see
// damage_case.cpp for what the program may delete).
std::vector<std::string> RunCases(const std::vector<Case>& cases);

// Whether chmod keeps this process out of a file (not so with the DAC
// capabilities), and whether files can be made immutable here.
bool PermissionsHold();
bool ImmutableFilesWork();

}  // namespace damage
