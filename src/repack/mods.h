// Mod folders: the files that take the place of the game's own, at their
// paths from the game folder (LINKDATA/textures/0086.g1t), with a small text
// manifest that names, for each file, the SHA-256 of the original it
// replaces, and the pairs of the game it was made for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace repack {

constexpr const char kManifestName[] = "repack-mod.txt";

// A file of a mod folder.
struct ModFile {
  std::string from;          // where its bytes are
  std::string folder;        // the mod folder that gives it
  std::string originalHash;  // what the manifest says it replaces; empty: nothing
};

// A pair of the game a mod was made for: the SHA-256 of its index, its data
// file's length and the hash of samples of it.
struct GamePrint {
  std::string stem;
  std::string index;
  uint64_t length = 0;
  std::string samples;
};

// Reads the files of the mod folders, later folders winning, by path from
// the game folder, and the pairs each folder's manifest names; the manifest
// and a README of a folder are no files of the game. A mod folder is taken
// as a stranger's: what ListContents refuses, a manifest that is no regular
// file of at most 4 MiB, a line of it that is wrong or names a file the
// folder has not, an empty folder where a file of the game belongs, and a
// folder of no files are errors. `conflicts` gets a line for each file that
// several folders give. False, with `errors`.
bool ReadModFolders(const std::vector<std::string>& folders, std::map<std::string, ModFile>& mods,
                    std::map<std::string, std::vector<GamePrint>>& madeFor,
                    std::vector<std::string>& conflicts, std::vector<std::string>& errors);

// A file of a mod to write: its path from the game folder, the file that
// holds its bytes and the SHA-256 of the original it replaces.
struct ModEntry {
  std::string path;
  std::string from;
  std::string originalHash;
};

// Writes the mod folder `folder` (missing or empty): the files at their
// paths and the manifest. False with `error`.
bool WriteModFolder(const std::string& folder, const std::vector<ModEntry>& entries,
                    const std::vector<GamePrint>& game, std::string& error);

// The mod folder in which --in-place keeps the edits it put in the game.
std::string KeptEditsFolder(const std::string& game);

// The same folder without the separator at its end, as a command line
// names it: in a quoted Windows argument, a backslash before the closing
// quote would escape it.
std::string KeptEditsName(const std::string& game);

// Makes the kept edits of the game `entries`, the edits now in it; with
// none, the folder goes. When `setAsideOld`, for a game whose pairs changed
// since repack wrote them, the folder as it was is set aside instead of
// replaced: its edits left the game by that change, not by the user's
// hand. `lines` get what was done. False with `error`.
bool KeepEdits(const std::string& game, const std::vector<ModEntry>& entries,
               const std::vector<GamePrint>& prints, bool setAsideOld,
               std::vector<std::string>& lines, std::string& error);

}  // namespace repack
