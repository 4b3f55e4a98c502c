// Reading and writing mod folders.
#include "repack/mods.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "classify/destination.h"
#include "io/path.h"
#include "io/printable.h"
#include "platform/platform.h"
#include "repack/files.h"
#include "repack/outside.h"

namespace repack {

namespace {

const std::string kSeparator(1, platform::kPathSeparator);

// A README of the folder itself, in any letter case and with any extension.
bool IsReadme(const std::string& relative) {
  std::string name = relative.substr(0, 6);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return name == "readme" && relative.find(platform::kPathSeparator) == std::string::npos;
}

// The largest manifest read: some hundred bytes a file is plenty.
constexpr uint64_t kLargestManifest = 4 << 20;

// What a manifest says: the SHA-256 of the original each of its files
// replaces, by native path from the mod folder, and the pairs it was made for.
struct Manifest {
  std::map<std::string, std::string> originals;
  std::vector<GamePrint> madeFor;
};

bool IsSha256(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Takes one line of a manifest, without its line end, into `manifest`.
// Returns what is wrong with it; empty when nothing is.
std::string TakeLine(const std::string& line, Manifest& manifest) {
  std::istringstream fields(line);
  std::string word, hash, path, more;
  fields >> word;
  if (word.empty() || word[0] == '#') return "";
  if (word == "game") {
    GamePrint pair;
    fields >> pair.stem >> pair.index >> pair.length >> pair.samples;
    if (fields.fail() || fields >> more || !IsSha256(pair.index) || !IsSha256(pair.samples)) {
      return "not a line of a manifest";
    }
    manifest.madeFor.push_back(pair);
    return "";
  }
  fields >> hash;
  std::getline(fields >> std::ws, path);
  if (word != "file" || !IsSha256(hash) || path.empty()) return "not a line of a manifest";
  const std::string fault = PathFault(path);
  if (!fault.empty()) return fault;
  if (!manifest.originals.emplace(io::WithNativeSeparators(path), hash).second) {
    return "a file named twice";
  }
  return "";
}

// Reads the manifest of the mod folder, if it has one, and checks that
// every file it names is in the folder. What is wrong goes into `errors`.
void ReadManifest(const std::string& folder, const FolderContents& contents, Manifest& manifest,
                  std::vector<std::string>& errors) {
  const std::string name = folder + kManifestName;
  const auto has = [](const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  if (has(contents.folders, kManifestName)) {
    errors.push_back(name + ": a folder where a file belongs");
    return;
  }
  if (!has(contents.files, kManifestName)) return;  // made by hand, or refused
  OpenFile file;
  std::string text;
  const platform::RegularOpen opened = file.OpenFromOutside(name);
  if (opened != platform::RegularOpen::kOpened) {
    errors.push_back(name + ": " + WhyNotOpened(opened));
    return;
  }
  if (file.source.size > kLargestManifest) {
    errors.push_back(name + ": too large: " + std::to_string(file.source.size) +
                     " bytes, where a manifest has at most " + std::to_string(kLargestManifest) +
                     " bytes");
    return;
  }
  if (!io::ReadAll(file.source, text)) {
    errors.push_back(name + ": " + WhyNotOpened(platform::RegularOpen::kUnreadable));
    return;
  }
  std::istringstream lines(text);
  std::string line;
  for (size_t number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string wrong = TakeLine(line, manifest);
    if (wrong.empty()) continue;
    errors.push_back(name + ", line " + std::to_string(number) + ": " + wrong + ": " +
                     io::Printable(line));
    return;
  }
  const std::set<std::string> present(contents.files.begin(), contents.files.end());
  for (const auto& [path, hash] : manifest.originals) {
    if (present.count(path) == 0) {
      errors.push_back(Shown(folder, path) +
                       ": named by the manifest, but not a file in the folder");
    }
  }
}

// Copies the file `from` to `path`, inside the kernel where it can. A mod
// folder is no part of the game: its files are not written through.
bool CopyFile(const std::string& from, const std::string& path) {
  platform::FileHandle source, target;
  uint64_t length = 0;
  bool copied =
      platform::OpenRegularToRead(from, source, length) == platform::RegularOpen::kOpened &&
      platform::CreateToCopyTo(path, target) &&
      platform::CopyRange(source, 0, length, target) == platform::CopyResult::kCopied;
  return platform::CloseFileHandle(target) && copied;
}

// Creates the folders of `relative` below `folder`.
void CreateFolders(const std::string& folder, const std::string& relative) {
  for (size_t at = relative.find(platform::kPathSeparator); at != std::string::npos;
       at = relative.find(platform::kPathSeparator, at + 1)) {
    platform::CreateFolder(folder + relative.substr(0, at + 1));
  }
}

std::string ManifestText(const std::vector<ModEntry>& entries, const std::vector<GamePrint>& game) {
  std::ostringstream text;
  text << "# A mod folder of repack: its files take the place of the game's own, at their\n"
       << "# paths; `repack --apply FOLDER` puts them in. For each file, the SHA-256 of the\n"
       << "# original it replaces; the pairs of the game it was made for.\n";
  for (const GamePrint& pair : game) {
    text << "game " << pair.stem << " " << pair.index << " " << pair.length << " " << pair.samples
         << "\n";
  }
  for (const ModEntry& entry : entries) {
    text << "file " << entry.originalHash << " " << io::WithSlashes(entry.path) << "\n";
  }
  return text.str();
}

// Removes `folder` and everything below it.
void RemoveTree(const std::string& folder) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::SearchFolder(folder, "", entries)) return;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.isFolder) {
      RemoveTree(folder + entry.name + kSeparator);
    } else {
      platform::RemoveFile(folder + entry.name);
    }
  }
  platform::RemoveFolder(folder);
}

// Sets the kept edits of the game aside, or removes them; `lines` get what
// was done, when `sayRemoved` or set aside. False with `error`.
bool ClearKeptEdits(const std::string& game, bool setAside, bool sayRemoved,
                    std::vector<std::string>& lines, std::string& error) {
  const std::string kept = KeptEditsFolder(game);
  if (!FolderExists(kept)) return true;
  if (setAside) {
    const std::string aside = AsidePath(KeptEditsName(game));
    if (!platform::RenameReplacing(KeptEditsName(game), aside)) {
      error = "cannot rename " + kept;
      return false;
    }
    lines.push_back("set aside " + kept + " as " + aside + kSeparator +
                    ": the edits that were in the game before it changed");
    return true;
  }
  RemoveTree(kept);
  if (FolderExists(kept)) {
    error = "cannot remove " + kept;
    return false;
  }
  if (sayRemoved) lines.push_back("removed   " + kept + ": the game holds no edits now");
  return true;
}

// Reads the files of one mod folder into `mods`, by path from the game
// folder, and the pairs its manifest names into `madeFor`; `refusals`
// counts the entries refused. What is wrong goes into `errors`.
void ReadModFolder(const std::string& folder, std::map<std::string, ModFile>& mods,
                   std::vector<GamePrint>& madeFor, size_t& refusals,
                   std::vector<std::string>& errors) {
  FolderContents contents;
  if (!ListContents(folder, "", contents)) {
    errors.push_back("cannot read the mod folder " + folder);
    return;
  }
  errors.insert(errors.end(), contents.refused.begin(), contents.refused.end());
  refusals += contents.refused.size();
  for (const std::string& path : contents.emptyFolders) {
    std::string stem;
    uint32_t number = 0;
    if (classify::RecordOfPath(path, stem, number)) {
      errors.push_back(Shown(folder, path) + ": an empty folder where a file of the game belongs");
    }
  }
  Manifest manifest;
  ReadManifest(folder, contents, manifest, errors);
  madeFor = std::move(manifest.madeFor);
  size_t taken = 0;
  for (const std::string& path : contents.files) {
    if (path == kManifestName || IsReadme(path)) continue;
    const auto original = manifest.originals.find(path);
    mods[path] = {folder + path, folder,
                  original == manifest.originals.end() ? "" : original->second};
    ++taken;
  }
  if (taken == 0 && contents.refused.empty()) {
    errors.push_back(folder +
                     ": no files in it; a mod holds the game's files at their paths from "
                     "the game folder, as LINKDATA/textures/0086.g1t");
  }
}

}  // namespace

bool ReadModFolders(const std::vector<std::string>& folders, std::map<std::string, ModFile>& mods,
                    std::map<std::string, std::vector<GamePrint>>& madeFor,
                    std::vector<std::string>& conflicts, std::vector<std::string>& errors) {
  std::map<std::string, std::vector<std::string>> givers;
  size_t refusals = 0;
  for (const std::string& folder : folders) {
    std::map<std::string, ModFile> files;
    ReadModFolder(folder, files, madeFor[folder], refusals, errors);
    for (auto& [path, file] : files) {
      mods[path] = std::move(file);
      givers[path].push_back(folder);
    }
  }
  if (refusals > 0) errors.push_back(kOnlyFilesAndFolders);
  for (const auto& [path, from] : givers) {
    if (from.size() < 2) continue;
    std::string line = "conflict  " + io::Printable(path) + ": in ";
    for (size_t i = 0; i < from.size(); ++i) {
      line += (i == 0 ? "" : i + 1 == from.size() ? " and " : ", ") + from[i];
    }
    conflicts.push_back(line + "; the last, " + from.back() + ", wins");
  }
  return errors.empty();
}

bool WriteModFolder(const std::string& folder, const std::vector<ModEntry>& entries,
                    const std::vector<GamePrint>& game, std::string& error) {
  std::vector<platform::ListedEntry> present;  // links too: nothing is written through one
  if (platform::ListFolder(folder, present) && !present.empty()) {
    error = "the mod folder " + folder + " is not empty";
    return false;
  }
  platform::CreateFolder(folder);
  for (const ModEntry& entry : entries) {
    CreateFolders(folder, entry.path);
    if (!CopyFile(entry.from, folder + entry.path)) {
      error = "cannot write " + folder + entry.path;
      return false;
    }
  }
  if (ReplaceFile(folder + kManifestName, ManifestText(entries, game))) return true;
  error = "cannot write " + folder + kManifestName;
  return false;
}

std::string KeptEditsName(const std::string& game) { return game + "repack-edits"; }

std::string KeptEditsFolder(const std::string& game) { return KeptEditsName(game) + kSeparator; }

bool KeepEdits(const std::string& game, const std::vector<ModEntry>& entries,
               const std::vector<GamePrint>& prints, bool setAsideOld,
               std::vector<std::string>& lines, std::string& error) {
  const std::string fresh = game + "repack-edits.new" + kSeparator;
  RemoveTree(fresh);  // left by a run that stopped
  // Written before the old folder goes: the edits may come from it.
  if (!entries.empty() && !WriteModFolder(fresh, entries, prints, error)) return false;
  if (!ClearKeptEdits(game, setAsideOld, entries.empty(), lines, error)) return false;
  if (entries.empty()) return true;
  if (!platform::RenameReplacing(fresh.substr(0, fresh.size() - 1), KeptEditsName(game))) {
    error = "cannot rename " + fresh + " to " + KeptEditsFolder(game);
    return false;
  }
  lines.push_back("kept      the edits now in the game (" + std::to_string(entries.size()) +
                  " files) as the mod folder " + KeptEditsFolder(game));
  return true;
}

}  // namespace repack
