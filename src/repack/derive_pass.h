// The first pass of a repack: the records that the new files touch, derived
// as the extraction would, and each of their files compared with its new
// bytes, in the extracted tree or in mod folders; on the helpers, ahead of
// the driver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/status.h"
#include "platform/platform.h"
#include "repack/compare.h"
#include "repack/derivation.h"
#include "repack/mods.h"
#include "repack/write.h"
#include "unpack/zrc.h"

namespace repack {

struct ChangedFile {
  std::string path;  // from the game folder
  std::string from;  // the file that holds its new bytes
  TreeFile file;
  std::string originalHash;  // the SHA-256 of its original, when asked for
};

// A file of the tree that is missing, with what tells a renamed copy of it.
struct MissingFile {
  std::string path;
  uint64_t size = 0;
  std::string hash;  // the SHA-256 of the bytes the record gives it
};

// What the derivation and the comparison found for one record.
struct RecordCheck {
  RecordLayout layout;
  bool touched = true;             // the new files touch it: it is derived
  unpack::ZrcOriginal chunks;      // of a ZRC record
  std::vector<std::string> files;  // every file it gives
  std::vector<ChangedFile> changes;
  std::vector<MissingFile> missing;
  std::vector<int64_t> sameTimes;     // of its files in the tree that are as it gives them
  std::vector<std::string> refused;   // files that are no regular files, or cannot be read
  std::vector<std::string> given;     // the files of mods among its files
  std::vector<std::string> warnings;  // files of mods made for another version
  uint64_t bytesRead = 0;
  std::string error;  // the record cannot be decoded
};

struct Pair {
  PairSource source;
  platform::FileHandle data;
  io::ByteSource dataBytes;
  std::vector<RecordCheck> records;
};

// Where the new bytes of the game's files are.
struct NewFiles {
  std::string tree;  // the game folder, whose extracted tree holds them; empty: the mods do
  std::vector<std::string> treeFiles;   // the tree's regular files, by path from the game folder
  std::map<std::string, ModFile> mods;  // by path from the game folder
  std::map<std::string, std::vector<GamePrint>> madeFor;  // the pairs each mod folder names
  bool hashOriginals = false;           // changed files get the SHA-256 of their originals
};

// Finds the game's pairs and reads their indexes.
bool OpenPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
               std::string& error);

// The bytes of a record in its data file; false when they are not all there.
bool RecordBytes(const Pair& pair, const unpack::IdxRecord& record, io::ByteSource& bytes);

// The pairs a mod of this game is made for: as they are originally.
std::vector<GamePrint> GamePrints(const std::vector<std::unique_ptr<Pair>>& pairs);

// What a pair that changed since repack wrote it went through.
std::string ChangedSince(const std::string& stem);

// What to do about a tree extracted before the game's pairs changed: the
// kept edits put into the game as it is now, or a new tree; in lines.
std::string AfterAnUpdate(const std::string& game);

// Whether a pair with a kept original changed since repack wrote it.
bool ChangedSinceKept(const PairSource& source);

// The regular files of the tree that no record of the checked pairs gives,
// in the order of the folder listings.
std::vector<std::string> LeftOutFiles(const NewFiles& files,
                                      const std::vector<std::unique_ptr<Pair>>& pairs);

// Derives every record the new files touch (every record, for a tree) and
// compares its files with their new bytes. False with `errors`: a record
// that cannot be decoded, a file of the tree that is missing (with the
// copy of it that seems renamed), a file of a mod that the game has not.
bool CheckPairs(std::vector<std::unique_ptr<Pair>>& pairs, const NewFiles& files,
                std::vector<std::string>& errors);

}  // namespace repack
