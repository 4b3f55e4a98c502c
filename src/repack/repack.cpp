// The repack driver: one loop that decides, prints and writes; the
// derivation and comparison of the records, and the rebuild and check of
// the changed ones, run ahead on helper threads.
#include "repack/repack.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "disk/files.h"
#include "io/printable.h"
#include "io/sha256.h"
#include "platform/platform.h"
#include "repack/derive_pass.h"
#include "repack/files.h"
#include "repack/mods.h"
#include "repack/outside.h"
#include "repack/rebuild_pass.h"
#include "repack/write.h"

namespace repack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kErrorsShown = 20;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An error, each of its lines behind the program's name.
void PrintError(const std::string& error) {
  size_t from = 0;
  for (size_t end; (end = error.find('\n', from)) != std::string::npos; from = end + 1) {
    std::cerr << "repack: " << error.substr(from, end - from) << "\n";
  }
  std::cerr << "repack: " << error.substr(from) << "\n";
}

// The errors, at most kErrorsShown of them; the last one, which may say
// what to do about the others, always.
void PrintErrors(const std::vector<std::string>& errors) {
  const bool cut = errors.size() > kErrorsShown;
  for (size_t i = 0; i < errors.size() && i + 1 < kErrorsShown; ++i) PrintError(errors[i]);
  if (cut) std::cerr << "repack: ... and " << errors.size() - kErrorsShown << " more\n";
  if (errors.size() >= kErrorsShown) PrintError(errors.back());
}

int Refuse(const std::vector<std::string>& errors) {
  PrintErrors(errors);
  std::cerr << "repack: refused; nothing was written\n";
  return kRefused;
}

std::string GameFolder(const Options& options) {
  return options.game.empty() ? disk::GetProgramDirectory() : options.game;
}

int RunRestore(const std::string& game, const Options& options) {
  std::vector<std::string> restored, refused;
  StepCounter steps{options.stopAfterWriteStep};
  std::string error;
  if (!Restore(game, restored, refused, steps, error)) return Refuse({error});
  if (restored.empty() && refused.empty()) {
    std::cout << "Nothing to restore: no pair was repacked in place.\n";
  }
  for (const std::string& stem : restored) std::cout << "restored  " << stem << "\n";
  if (!restored.empty() && FolderExists(KeptEditsFolder(game))) {
    std::cout << "kept      the edits taken out as the mod folder " << KeptEditsFolder(game)
              << "; repack --apply " << KeptEditsName(game) << " --in-place puts them in again\n";
  }
  for (const std::string& stem : refused) {
    PrintError(ChangedSince(stem) + ": putting back the original kept before would undo that, " +
               "so " + unpack::IndexFileName(stem) + " and " + unpack::DataFileName(stem) +
               " are left as they are");
  }
  if (!refused.empty())
    PrintError("the edits that repack put in went with that change\n" + AfterAnUpdate(game));
  return refused.empty() ? kDone : kRefused;
}

// When the tree was extracted, as far as its files tell, and what tells it.
struct Extraction {
  int64_t time = 0;
  const char* toldBy = "";
};

// The time of last change by which half of the tree's files that are as
// the pairs give them were written (the older of two middle ones): a few of
// them touched since, or copied in with an old time, do not move it. When
// every file differs, the oldest of them: an edit only makes a file newer,
// unless a copy keeps an old time, which then refuses in vain.
Extraction ExtractionOf(const std::vector<std::unique_ptr<Pair>>& pairs) {
  std::vector<int64_t> same;
  std::optional<int64_t> oldestChange;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      same.insert(same.end(), check.sameTimes.begin(), check.sameTimes.end());
      for (const ChangedFile& change : check.changes) {
        oldestChange =
            std::min(oldestChange.value_or(change.file.stamp.modified), change.file.stamp.modified);
      }
    }
  }
  if (same.empty()) {
    return {oldestChange.value_or(0),
            "every file of the tree differs from what the pairs give, and the oldest is older "
            "than"};
  }
  const auto middle = same.begin() + static_cast<std::ptrdiff_t>((same.size() - 1) / 2);
  std::nth_element(same.begin(), middle, same.end());
  return {*middle, "the tree's files that are as the pairs give them are older than"};
}

size_t ChangeCount(const Pair& pair) {
  size_t count = 0;
  for (const RecordCheck& check : pair.records) count += check.changes.size();
  return count;
}

// Whether the tree was extracted from the pairs as they are: a pair with
// changes whose original changed after the tree was extracted (a game
// update) would get the old game's files back. Judged from the pairs'
// times and the tree as a whole, one extraction having written all of it,
// never from an edited file's own time, which copies keep; a pair that
// changed in the same tick as the extraction counts as extracted. False,
// with the errors, when it was not.
bool ExtractedFromThePairs(const std::string& game, const std::vector<std::unique_ptr<Pair>>& pairs,
                           std::vector<std::string>& errors) {
  const Extraction extraction = ExtractionOf(pairs);
  for (const auto& pair : pairs) {
    const size_t changes = ChangeCount(*pair);
    if (changes == 0 || pair->source.time <= extraction.time) continue;
    const std::string& stem = pair->source.stem;
    errors.push_back(
        stem + " changed after the tree was extracted (a game update?): " + extraction.toldBy +
        " " + stem + ", so the tree's " + std::to_string(changes) + " changed files of " + stem +
        " may be of the game before that change, and writing them back would "
        "undo it");
  }
  if (errors.empty()) return true;
  errors.push_back(AfterAnUpdate(game));
  return false;
}

// Counts what the first pass found; lists the files of the tree that no
// record gives.
void Count(const NewFiles& files, const std::vector<std::unique_ptr<Pair>>& pairs, Totals& totals) {
  const bool tree = !files.tree.empty();
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      totals.files += tree ? check.files.size() : check.given.size();
      totals.bytes += check.bytesRead;
      totals.changed += check.changes.size();
      totals.warnings += check.warnings.size();
      for (const std::string& warning : check.warnings) {
        std::cout << "warning   " << warning << "\n";
      }
    }
  }
  if (tree) totals.leftOut = LeftOutFiles(files, pairs);
}

// The summary; `written` says what the run wrote.
void PrintSummary(const Totals& totals, const std::string& written, Clock::time_point start) {
  for (const std::string& file : totals.leftOut) {
    std::cout << "left out  " << io::Printable(file) << "\n";
  }
  char counts[200], time[40];
  std::snprintf(counts, sizeof counts,
                "Checked %llu files (%llu bytes): %llu changed, %zu left out, %llu warnings; ",
                static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.changed), totals.leftOut.size(),
                static_cast<unsigned long long>(totals.warnings));
  std::snprintf(time, sizeof time, " in %.2f s.\n", SecondsSince(start));
  std::cout << counts << written << time;
}

// What a run that writes pairs wrote, or would write.
std::string PairsWritten(const Totals& totals, const Options& options) {
  return (options.mode == Mode::kDryRun ? "would write " : "wrote ") +
         std::to_string(totals.written) + " bytes";
}

// Says of each pair that changed since repack wrote it what this run made
// of it, once the run is done.
void PrintChangedPairs(const std::vector<std::unique_ptr<Pair>>& pairs, const Options& options) {
  for (const auto& pair : pairs) {
    if (!ChangedSinceKept(pair->source)) continue;
    std::cout << "note      " << ChangedSince(pair->source.stem)
              << (options.mode == Mode::kInPlace
                      ? ": the pair as it was is the original from now on"
                      : ": this run took it as it is now; its kept original is out of date, and "
                        "repack --in-place sets it aside")
              << "\n";
  }
}

std::string TargetFolder(const std::string& game, const Options& options) {
  switch (options.mode) {
    case Mode::kDryRun:
      return "";
    case Mode::kInPlace:
      return game;
    default:
      return options.output.empty() ? game + "repacked" + platform::kPathSeparator : options.output;
  }
}

// The changed files as the entries of a mod folder.
std::vector<ModEntry> ModEntries(const std::vector<std::unique_ptr<Pair>>& pairs) {
  std::vector<ModEntry> entries;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      for (const ChangedFile& change : check.changes) {
        entries.push_back({change.path, change.from, change.originalHash});
      }
    }
  }
  return entries;
}

// The bytes of the changed files.
uint64_t ChangedBytes(const std::vector<std::unique_ptr<Pair>>& pairs) {
  uint64_t bytes = 0;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      for (const ChangedFile& change : check.changes) bytes += change.file.stamp.size;
    }
  }
  return bytes;
}

// Exports the changed files, once they are checked as a dry run checks
// them: the same warnings, and no export of edits that do not come back.
int RunExport(const Options& options, const std::vector<std::unique_ptr<Pair>>& pairs,
              Totals& totals, Clock::time_point start) {
  const std::vector<ModEntry> entries = ModEntries(pairs);
  if (entries.empty()) {
    PrintChangedPairs(pairs, options);
    PrintSummary(totals, "exported nothing", start);
    std::cout << "Nothing changed; nothing exported.\n";
    return kDone;
  }
  std::vector<NewPair> checked;
  std::vector<std::string> errors;
  if (!RebuildPairs(pairs, "", checked, totals, errors)) return Refuse(errors);
  std::string error;
  if (!WriteModFolder(options.output, entries, GamePrints(pairs), error)) return Refuse({error});
  for (const ModEntry& entry : entries) std::cout << "exported  " << entry.path << "\n";
  PrintChangedPairs(pairs, options);
  PrintSummary(totals,
               "exported " + std::to_string(entries.size()) + " files (" +
                   std::to_string(ChangedBytes(pairs)) + " bytes) into " + options.output,
               start);
  return kDone;
}

// Keeps the edits now in the game in repack-edits/, and says once what an
// in-place run keeps, and where.
void KeepInPlace(const std::string& game, const std::vector<std::unique_ptr<Pair>>& pairs) {
  bool changedSince = false;
  for (const auto& pair : pairs) {
    const std::string& stem = pair->source.stem;
    changedSince = changedSince || ChangedSinceKept(pair->source);
    if (!FileExists(KeptIndexPath(game, stem))) continue;
    std::cout << "kept      the original " << stem << " pair as "
              << KeptIndexPath(game, stem).substr(game.size()) << ", "
              << LengthNotePath(game, stem).substr(game.size()) << " and "
              << StatePath(game, stem).substr(game.size()) << " in " << game
              << "; repack --restore puts it back\n";
  }
  std::vector<std::string> lines;
  std::string error;
  const bool kept =
      KeepEdits(game, ModEntries(pairs), GamePrints(pairs), changedSince, lines, error);
  for (const std::string& line : lines) std::cout << line << "\n";
  if (!kept) {
    std::cout << "warning   " << KeptEditsFolder(game)
              << " may not hold the edits now in the game: " << error << "\n";
  }
}

// Writes the new pairs as the mode says.
bool WritePairs(const Options& options, const std::string& game, const std::string& folder,
                const std::vector<std::unique_ptr<Pair>>& pairs,
                const std::vector<NewPair>& newPairs, StepCounter& steps, std::string& error) {
  switch (options.mode) {
    case Mode::kDryRun:
      return true;
    case Mode::kInPlace: {
      std::vector<PairSource> sources;
      for (const auto& pair : pairs) sources.push_back(pair->source);
      std::vector<std::string> lines;
      const bool written = WriteInPlace(game, newPairs, sources, steps, lines, error);
      for (const std::string& line : lines) std::cout << line << "\n";
      return written;
    }
    default:
      return WriteOutput(folder, newPairs, error);
  }
}

void RemoveStaging(const std::vector<NewPair>& pairs) {
  for (const NewPair& pair : pairs) platform::RemoveFile(pair.stagingPath);
}

// Where the new files are: the mod folders given, or the tree.
bool FindNewFiles(const std::string& game, const Options& options, NewFiles& files,
                  std::vector<std::string>& errors) {
  files.hashOriginals = options.mode == Mode::kExport || options.mode == Mode::kInPlace;
  if (options.apply.empty()) {
    // Without a tree, every file the pairs give is missing: CheckPairs says so.
    files.tree = game;
    FolderContents tree;
    ListContents(game, unpack::WorkingFolder(), tree);
    files.treeFiles = tree.files;
    errors = tree.refused;
    if (!errors.empty()) errors.push_back(kOnlyFilesAndFolders);
    return errors.empty();
  }
  std::vector<std::string> conflicts;
  if (!ReadModFolders(options.apply, files.mods, files.madeFor, conflicts, errors)) return false;
  for (const std::string& line : conflicts) std::cout << line << "\n";
  return true;
}

}  // namespace

int Run(const Options& options) {
  const Clock::time_point start = Clock::now();
  const std::string game = GameFolder(options);
  if (game.empty()) return Refuse({"cannot find the folder of this program; give --game"});
  if (options.mode == Mode::kRestore) return RunRestore(game, options);

  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<std::string> errors;
  std::string error;
  NewFiles files;
  if (!OpenPairs(game, pairs, error)) return Refuse({error});
  if (!FindNewFiles(game, options, files, errors)) return Refuse(errors);
  const bool tree = !files.tree.empty();
  if (!CheckPairs(pairs, files, errors) || (tree && !ExtractedFromThePairs(game, pairs, errors))) {
    return Refuse(errors);
  }

  Totals totals;
  Count(files, pairs, totals);
  if (options.mode == Mode::kExport) return RunExport(options, pairs, totals, start);
  if (totals.changed == 0 && options.mode != Mode::kInPlace) {
    PrintChangedPairs(pairs, options);
    PrintSummary(totals, PairsWritten(totals, options), start);
    std::cout << "Nothing changed; nothing written.\n";
    return kDone;
  }
  const std::string folder = TargetFolder(game, options);
  if (options.mode == Mode::kOutput && IsSameFolder(folder, game)) {
    return Refuse({"the output folder is the game folder; use --in-place to change the game"});
  }
  if (options.mode == Mode::kOutput) platform::CreateFolder(folder);
  std::vector<NewPair> newPairs;
  StepCounter steps{options.stopAfterWriteStep};
  if (!RebuildPairs(pairs, folder, newPairs, totals, errors)) {
    RemoveStaging(newPairs);
    return Refuse(errors);
  }
  const bool written = WritePairs(options, game, folder, pairs, newPairs, steps, error);
  if (steps.stopped) return kDone;
  if (!written) {
    RemoveStaging(newPairs);
    return Refuse({error});
  }
  PrintChangedPairs(pairs, options);
  if (options.mode == Mode::kInPlace) KeepInPlace(game, pairs);
  PrintSummary(totals, PairsWritten(totals, options), start);
  if (totals.changed == 0) std::cout << "Nothing changed; the game holds its original pairs.\n";
  return kDone;
}

}  // namespace repack
