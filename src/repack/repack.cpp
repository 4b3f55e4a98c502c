// The repack driver: one loop that decides, prints and writes; the
// derivation and comparison of the records, and the rebuild and check of
// the changed ones, run ahead on helper threads.
#include "repack/repack.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unordered_set>

#include "io/path.h"
#include "io/printable.h"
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

// The errors, at most kErrorsShown of them; the last one, which may say
// what to do about the others, always.
void PrintErrors(const std::vector<std::string>& errors) {
  const bool cut = errors.size() > kErrorsShown;
  for (size_t i = 0; i < errors.size() && i + 1 < kErrorsShown; ++i) {
    std::cerr << "repack: " << errors[i] << "\n";
  }
  if (cut) std::cerr << "repack: ... and " << errors.size() - kErrorsShown << " more\n";
  if (errors.size() >= kErrorsShown) std::cerr << "repack: " << errors.back() << "\n";
}

int Refuse(const std::vector<std::string>& errors) {
  PrintErrors(errors);
  std::cerr << "repack: refused; nothing was written\n";
  return kRefused;
}

std::string GameFolder(const Options& options) {
  return options.game.empty() ? io::GetProgramDirectory() : options.game;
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
  for (const std::string& stem : refused) {
    std::cerr << "repack: " << ChangedSince(stem) << ": putting back the original kept before "
              << "would undo that, so " << unpack::IndexFileName(stem) << " and "
              << unpack::DataFileName(stem) << " are left as they are\n"
              << "repack: to take " << stem << " as it is now as the original, run repack "
              << "--in-place, which sets the old kept files aside; to put your edits into the "
              << "game as it is now, see \"After a game update\" in the README\n";
  }
  return refused.empty() ? kDone : kRefused;
}

// The changed files of the tree older than their pair's original: the
// pair changed after the tree was extracted, and writing them back would
// undo that. False, with the errors, when there are any.
bool NoOldFiles(const std::vector<std::unique_ptr<Pair>>& pairs, std::vector<std::string>& errors) {
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      for (const ChangedFile& change : check.changes) {
        if (change.file.stamp.modified < pair->source.time) {
          errors.push_back(change.path + ": older than " + unpack::DataFileName(pair->source.stem) +
                           ", which changed after the tree was extracted (a game update?)");
        }
      }
    }
  }
  if (errors.empty()) return true;
  errors.push_back(
      "writing these files back would undo that change: extract the game again and put your "
      "edits back (see \"After a game update\" in the README)");
  return false;
}

// Counts what the first pass found; lists the files of the tree that no
// record gives.
void Count(const NewFiles& files, const std::vector<std::unique_ptr<Pair>>& pairs, Totals& totals) {
  const bool tree = !files.tree.empty();
  std::unordered_set<std::string> derived;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      derived.insert(check.files.begin(), check.files.end());
      totals.files += tree ? check.files.size() : check.given.size();
      totals.bytes += check.bytesRead;
      totals.changed += check.changes.size();
      totals.warnings += check.warnings.size();
      for (const std::string& warning : check.warnings) {
        std::cout << "warning   " << warning << "\n";
      }
    }
  }
  for (const std::string& file : files.treeFiles) {
    if (derived.count(file) == 0) totals.leftOut.push_back(file);
  }
}

void PrintSummary(const Totals& totals, const Options& options, Clock::time_point start) {
  for (const std::string& file : totals.leftOut) {
    std::cout << "left out  " << io::Printable(file) << "\n";
  }
  char line[300];
  std::snprintf(line, sizeof line,
                "Checked %llu files (%llu bytes): %llu changed, %zu left out, %llu warnings; "
                "%s %llu bytes in %.2f s.\n",
                static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.changed), totals.leftOut.size(),
                static_cast<unsigned long long>(totals.warnings),
                options.mode == Mode::kDryRun ? "would write" : "wrote",
                static_cast<unsigned long long>(totals.written), SecondsSince(start));
  std::cout << line;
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

int RunExport(const Options& options, const std::vector<std::unique_ptr<Pair>>& pairs,
              const Totals& totals, Clock::time_point start) {
  const std::vector<ModEntry> entries = ModEntries(pairs);
  PrintSummary(totals, options, start);
  if (entries.empty()) {
    std::cout << "Nothing changed; nothing exported.\n";
    return kDone;
  }
  std::string error;
  if (!WriteModFolder(options.output, entries, GamePrints(pairs), error)) return Refuse({error});
  for (const ModEntry& entry : entries) std::cout << "exported  " << entry.path << "\n";
  std::cout << "Exported " << entries.size() << " files into " << options.output << "\n";
  return kDone;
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
    ListContents(game, std::string(unpack::kWorkingFolderName) + platform::kPathSeparator, tree);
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
  if (!CheckPairs(pairs, files, errors) || (tree && !NoOldFiles(pairs, errors))) {
    return Refuse(errors);
  }

  Totals totals;
  Count(files, pairs, totals);
  if (options.mode == Mode::kExport) return RunExport(options, pairs, totals, start);
  if (totals.changed == 0 && options.mode != Mode::kInPlace) {
    PrintSummary(totals, options, start);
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
  if (options.mode == Mode::kInPlace && totals.changed > 0 &&
      !KeepEdits(game, ModEntries(pairs), GamePrints(pairs), error)) {
    std::cout << "warning   the edits were put in, but not kept: " << error << "\n";
  }
  PrintSummary(totals, options, start);
  if (totals.changed == 0) std::cout << "Nothing changed; the game holds its original pairs.\n";
  return kDone;
}

}  // namespace repack
