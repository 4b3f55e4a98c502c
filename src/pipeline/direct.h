// The direct extraction: when no working folder exists, the tree is
// written straight from the derivation of the whole extraction, each
// folder and each final file once, at its final path, by every core, into
// a folder of its own beside the pairs that takes the working folder's
// name when every file is written. The console is the staged run's, line by
// line, printed by one thread as the work reaches each line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "derivation/extraction.h"
#include "platform/platform.h"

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

// The pairs open as stages 1 and 2 open them: both regular files, or the
// pair is missing.
struct OpenPairs {
  platform::FileHandle files[2][2];  // by pair: index, data
  derivation::Pairs pairs;
};

// Opens the pairs of the game folder `root` (ending with its separator).
void Open(const std::string& root, OpenPairs& open);

// The files the direct extraction writes while it derives the records.
class EarlyFiles;

// Whether a record is to be derived.
using RecordFilter = std::function<bool(const derivation::Record&)>;

// Prints an extraction's console in order, each line made as it is
// printed; the lines wait in a buffer until the printer waits for work,
// and at the end.
class Printer {
 public:
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer() { Flush(); }

  // Prints the lines of `extraction` before `line` that are not printed yet.
  void PrintTo(const derivation::Extraction& extraction, size_t line);
  // Prints a message of its own, as a line.
  void PrintMessage(const char* message);
  // Writes what waits in the buffer.
  void Flush();
  // The console's lines printed so far.
  size_t shown() const { return shown_; }

 private:
  size_t shown_ = 0;
  std::string buffer_;
};

// derivation::Derive over the pairs of `open` with the records derived on
// every core the budget lets decode at once, their files written as they
// are met when `early` is given. Staged when any record fails, with the
// message of the first in index order that does: the staged run then
// meets and prints the failure. With `derives`, the records it turns down
// are not read past their index record: they give no file, and their
// damage goes unnoticed. With a `printer`, prints the lines of stages 1
// and 2 once the records are read and their bytes lie in the data files,
// and each line of stage 3 once its record and every record before it in
// stage 3's order are derived. Its final files are those `made` names.
// Staged too when what it holds of the game (see HeldBytes) would pass
// `mostHeld`: before any record is read when the records alone would,
// else as soon as the records derived pass it.
derivation::Extraction DeriveOnCores(const std::string& root, const OpenPairs& open,
                                     EarlyFiles* early = nullptr, const RecordFilter& derives = {},
                                     Printer* printer = nullptr,
                                     derivation::FinalFiles made = derivation::FinalFiles::kEvery,
                                     uint64_t mostHeld = UINT64_MAX);

// What a derivation holds of a game for its whole run, by the records read
// and the pieces they keep once derived: the record, with its lines in
// stages 3 and 4; and a piece with what the writers and Assemble hold for
// it at their peak (its place in its container's entries, its line, its
// final file, its folder), about 170 bytes as measured on games of many
// small containers, with some room.
constexpr uint64_t kRecordHeldBytes = sizeof(derivation::Record) + 2 * sizeof(uint32_t);
constexpr uint64_t kPieceHeldBytes = 192;
uint64_t HeldBytes(uint64_t records, uint64_t pieces);

// The most an extraction's derivation holds of the game: with the
// deriving threads' and the writers' buffers, which take at most
// parallel::kWorkAheadBudget, the run stays within 128 MiB. A larger game
// is extracted by the stages, which hold a bounded amount at any size.
constexpr uint64_t kMostHeldBytes = 56 * 1024 * 1024;

// Removes the folder a killed direct extraction left in the game folder
// `root`: only a real folder of exactly that name.
void RemoveLeftover(const std::string& root);

// Extracts the game in `root` (ending with its separator) directly when no
// working folder exists, the volume lists folders by name and the
// derivation takes the game within `mostHeld` bytes. `giveUpAfter` is for
// tests: the run gives up, as when a pair can no longer be read, once that
// many files are written.
DirectRun ExtractDirect(const std::string& root, size_t giveUpAfter = SIZE_MAX,
                        uint64_t mostHeld = kMostHeldBytes);

// Whether a file, by its path from the game folder, is to be written.
using FileFilter = std::function<bool(const std::string& path)>;

// Turns a derived extraction into the part of it to write; false, with its
// message printed, when nothing is to be written.
using Choice = std::function<bool(derivation::Extraction& extraction)>;

// Derives the records of `open` that `derives` takes (all without it) and
// writes the files of the extraction that `choose` keeps into the folder
// LINKDATA.partial of `target` (ending with its separator), each that
// `writes` takes (all without it) as its record's derivation meets it,
// the others after; then renames the folder to LINKDATA there. It prints
// the extraction's console as the files before each line are written; an
// extraction without a console gets a progress line on the error stream
// when that is a terminal, and its write failure there. kNotTaken when
// the folders cannot be made (nothing is left), kFailed when `choose`
// turns the extraction down or a write fails, kGaveUp when a pair can no
// longer be read or the rename fails (the folder removed).
DirectRun WriteChosen(const std::string& target, const OpenPairs& open,
                      const RecordFilter& derives, const FileFilter& writes,
                      const Choice& choose);

}  // namespace pipeline
