// Reading and writing mod folders.
#include "repack/mods.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "platform/platform.h"
#include "repack/files.h"

namespace repack {

namespace {

const std::string kSeparator(1, platform::kPathSeparator);

// `path` with '/' for separators, as manifests write them, or back.
std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), platform::kPathSeparator, '/');
  return path;
}

std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

// A README of the folder itself, in any letter case and with any extension.
bool IsReadme(const std::string& relative) {
  std::string name = relative.substr(0, 6);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return name == "readme" && relative.find(platform::kPathSeparator) == std::string::npos;
}

// The SHA-256 of the original each file of the manifest replaces.
bool ReadManifest(const std::string& folder, std::map<std::string, std::string>& originals,
                  std::string& error) {
  std::string text;
  if (!FileExists(folder + kManifestName)) return true;  // a folder made by hand
  if (!ReadWholeFile(folder + kManifestName, text)) {
    error = "cannot read " + folder + kManifestName;
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word, hash, path;
    fields >> word;
    if (word.empty() || word[0] == '#' || word == "game") continue;
    fields >> hash;
    std::getline(fields >> std::ws, path);
    if (word != "file" || hash.size() != 64 || path.empty()) {
      error = folder + kManifestName + ": not a line of a manifest: " + line;
      return false;
    }
    originals[Native(path)] = hash;
  }
  return true;
}

// Copies the file `from` to `path`, inside the kernel where it can. A mod
// folder is no part of the game: its files are not written through.
bool CopyFile(const std::string& from, const std::string& path) {
  platform::FileHandle source, target;
  std::optional<uint64_t> length;
  bool copied = platform::OpenToRead(from, source, length) && length &&
                platform::CreateToCopyTo(path, target) &&
                platform::CopyRange(source, 0, *length, target) == platform::CopyResult::kCopied;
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
    text << "file " << entry.originalHash << " " << WithSlashes(entry.path) << "\n";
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

}  // namespace

bool ReadModFolders(const std::vector<std::string>& folders, std::map<std::string, ModFile>& mods,
                    std::vector<std::string>& conflicts, std::vector<std::string>& errors) {
  std::map<std::string, std::vector<std::string>> givers;
  for (const std::string& folder : folders) {
    std::vector<platform::FolderEntry> top;
    std::map<std::string, std::string> originals;
    std::string error;
    if (!platform::SearchFolder(folder, "", top) || !ReadManifest(folder, originals, error)) {
      errors.push_back(error.empty() ? "cannot read the mod folder " + folder : error);
      continue;
    }
    std::vector<std::string> files;
    ListFilesBelow(folder, "", files);
    for (const std::string& path : files) {
      if (path == kManifestName || IsReadme(path)) continue;
      const auto original = originals.find(path);
      mods[path] = {folder + path, folder, original == originals.end() ? "" : original->second};
      givers[path].push_back(folder);
    }
  }
  for (const auto& [path, from] : givers) {
    if (from.size() < 2) continue;
    std::string line = "conflict  " + path + ": in ";
    for (size_t i = 0; i < from.size(); ++i) {
      line += (i == 0 ? "" : i + 1 == from.size() ? " and " : ", ") + from[i];
    }
    conflicts.push_back(line + "; the last, " + from.back() + ", wins");
  }
  return errors.empty();
}

bool WriteModFolder(const std::string& folder, const std::vector<ModEntry>& entries,
                    const std::vector<GamePrint>& game, std::string& error) {
  std::vector<platform::FolderEntry> present;
  if (platform::SearchFolder(folder, "", present) && !present.empty()) {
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
