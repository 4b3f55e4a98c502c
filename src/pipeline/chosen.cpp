// The options' run: derive, choose, then list or write.
#include "pipeline/chosen.h"

#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "classify/destination.h"
#include "disk/files.h"
#include "io/path_pattern.h"
#include "pipeline/direct.h"
#include "pipeline/listing.h"
#include "platform/platform.h"
#include "unpack/linkdata.h"

namespace pipeline {

namespace {

using derivation::Extraction;
using derivation::FinalFile;

int Refuse(const std::string& message) {
  std::cerr << "extractor: " << message << "\n";
  return 1;
}

// The files that match a pattern, all of them without one. False, with
// the message printed, when the game cannot be extracted or a pattern
// matches none.
bool Choose(const Options& options, const Extraction& extraction, std::vector<bool>& chosen) {
  if (extraction.staged) {
    Refuse("cannot extract this game: " + extraction.reason);
    return false;
  }
  chosen.assign(extraction.files.size(), options.only.empty());
  std::vector<bool> used(options.only.size(), false);
  for (size_t f = 0; f < extraction.files.size(); ++f) {
    const std::string path = PathInTree(extraction.files[f]);
    for (size_t p = 0; p < options.only.size(); ++p) {
      if (io::MatchesPattern(options.only[p], path, FoldsCase())) chosen[f] = used[p] = true;
    }
  }
  std::string error;
  for (size_t p = 0; p < options.only.size(); ++p) {
    if (!used[p]) error += (error.empty() ? "" : "\n") + ("--only '" + options.only[p] + "' matches no file");
  }
  if (error.empty()) return true;
  Refuse(error);
  return false;
}

bool MatchesAny(const Options& options, const std::string& path) {
  for (const std::string& pattern : options.only) {
    if (io::MatchesPattern(pattern, path, FoldsCase())) return true;
  }
  return false;
}

// The files that a pattern chooses, by their path from the game folder;
// all of them without one.
FileFilter Matching(const Options& options) {
  if (options.only.empty()) return {};
  return [&options](const std::string& path) { return MatchesAny(options, PathInTree(path)); };
}

// The records whose files a pattern may choose, judged by their number
// alone, so that the others are never decoded; all of them without one.
RecordFilter Reachable(const Options& options) {
  if (options.only.empty()) return {};
  return [&options](const derivation::Record& record) {
    const derivation::RecordLayout& layout = record.layout;
    return classify::RecordMayMatch(options.only, derivation::StemOf(layout), layout.number,
                                    layout.record, FoldsCase());
  };
}

// The chosen files of `extraction`, and only the folders that hold them,
// each after its parent as before; no console.
Extraction Chosen(Extraction extraction, const std::vector<bool>& chosen) {
  std::vector<FinalFile> files;
  std::set<std::string> needed;
  for (size_t f = 0; f < extraction.files.size(); ++f) {
    if (!chosen[f]) continue;
    const std::string& path = extraction.files[f].piece.path;
    for (size_t end = path.rfind(platform::kPathSeparator); end != std::string::npos && end > 0;
         end = path.rfind(platform::kPathSeparator, end - 1)) {
      if (!needed.insert(path.substr(0, end)).second) break;
    }
    files.push_back(std::move(extraction.files[f]));
  }
  std::vector<std::string> folders;
  for (std::string& folder : extraction.folders) {
    if (needed.count(folder) != 0) folders.push_back(std::move(folder));
  }
  extraction.files = std::move(files);
  extraction.folders = std::move(folders);
  extraction.console.clear();
  return extraction;
}

int List(const Options& options, const Extraction& extraction, const std::vector<bool>& chosen) {
  if (!options.json) std::cout << ListingHeader() << "\n";
  for (size_t f = 0; f < extraction.files.size(); ++f) {
    if (chosen[f]) std::cout << ListingLine(extraction, extraction.files[f], options.json) << "\n";
  }
  std::cout << std::flush;
  return std::cout.fail() ? Refuse("could not write the listing") : 0;
}

// Writes the chosen files into `target`, each file of a pattern as its
// record's derivation meets it.
int Write(const Options& options, const std::string& target, const OpenPairs& open) {
  RemoveLeftover(target);
  size_t written = 0;
  const DirectRun run =
      WriteChosen(target, open, Reachable(options), Matching(options), [&](Extraction& extraction) {
        std::vector<bool> chosen;
        if (!Choose(options, extraction, chosen)) return false;
        extraction = Chosen(std::move(extraction), chosen);
        written = extraction.files.size();
        return true;
      });
  const std::string tree = target + unpack::kWorkingFolderName;
  switch (run.end) {
    case DirectRun::End::kDone:
      std::cout << "Wrote " << written << " files into " << tree << "\n";
      return 0;
    case DirectRun::End::kFailed:
      return 1;  // its message is printed
    case DirectRun::End::kNotTaken:
      return Refuse("could not make the folders of " + tree);
    case DirectRun::End::kGaveUp:
      break;
  }
  return Refuse("the pairs could not be read to the end, or " + tree +
                " could not be put in place; nothing was written");
}

}  // namespace

int RunChosen(const Options& options) {
  const std::string root = options.game.empty() ? disk::GetProgramDirectory() : options.game;
  if (root.empty()) return Refuse("could not find the folder of this program");
  const std::string target = options.output.empty() ? root : options.output;
  if (!options.list) {
    if (platform::Exists(target + unpack::kWorkingFolderName)) {
      return Refuse(target + unpack::kWorkingFolderName +
                    " exists; remove it, or write elsewhere with --output");
    }
  }
  OpenPairs open;
  Open(root, open);
  if (!open.pairs[0].opened && !open.pairs[1].opened) {
    return Refuse("no LINKDATA.IDX and LINKDATA.BIN, nor LINKDATA2's, in " + root);
  }
  if (options.list) {
    const Extraction extraction = DeriveOnCores(target, open, nullptr, Reachable(options));
    std::vector<bool> chosen;
    if (!Choose(options, extraction, chosen)) return 1;
    return List(options, extraction, chosen);
  }
  const bool made = !platform::Exists(target);
  if (made && !platform::CreateNewFolder(target)) {
    return Refuse("could not make the folder " + target);
  }
  const int code = Write(options, target, open);
  // A folder made for a run that wrote nothing goes with it.
  if (code != 0 && made) platform::RemoveFolder(target);
  return code;
}

}  // namespace pipeline
