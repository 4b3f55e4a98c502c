// The write steps of repack.
#include "repack/write.h"

#include <optional>

#include "repack/files.h"
#include "unpack/linkdata.h"

namespace repack {

namespace {

bool ReadLengthNote(const std::string& path, uint64_t& length) {
  std::string text;
  if (!ReadWholeFile(path, text) || text.empty() || text.size() > 21) return false;
  length = 0;
  for (char c : text) {
    if (c == '\n') break;
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::optional<uint64_t> LengthOf(const std::string& path) {
  platform::FileHandle file;
  std::optional<uint64_t> length;
  platform::OpenToRead(path, file, length);
  return length;
}

// Appends the `size` bytes of the file `from` to `target`.
bool AppendFile(const std::string& from, uint64_t size, const platform::FileHandle& target) {
  platform::FileHandle source;
  std::optional<uint64_t> length;
  return platform::OpenToRead(from, source, length) &&
         platform::CopyRange(source, 0, size, target) == platform::CopyResult::kCopied;
}

// Cuts the data file back to `length` and writes that through.
bool CutData(const std::string& path, uint64_t length) {
  platform::FileHandle data;
  return platform::OpenToAppend(path, data) && platform::Truncate(data, length) &&
         platform::FlushToDisk(data) && platform::CloseFileHandle(data);
}

// The kept original index renamed over the index, then the data file cut
// to its original length: the game as it was.
bool ReturnToOriginal(const std::string& game, const PairSource& pair, StepCounter& steps,
                      std::string& error) {
  if (!ReplaceFile(game + unpack::IndexFileName(pair.stem), pair.index)) {
    error = "cannot put back " + unpack::IndexFileName(pair.stem);
    return false;
  }
  if (steps.Stop()) return true;
  if (!CutData(pair.dataPath, pair.dataLength)) {
    error = "cannot cut " + unpack::DataFileName(pair.stem) + " back to its original length";
    return false;
  }
  steps.Stop();
  return true;
}

// The first in-place repack keeps the note of the data length, then the
// original index.
bool KeepOriginal(const std::string& game, const PairSource& pair, StepCounter& steps,
                  std::string& error) {
  if (!ReplaceFile(LengthNotePath(game, pair.stem), std::to_string(pair.dataLength) + "\n")) {
    error = "cannot write " + LengthNotePath(game, pair.stem);
    return false;
  }
  if (steps.Stop()) return true;
  if (!ReplaceFile(KeptIndexPath(game, pair.stem), pair.index)) {
    error = "cannot write " + KeptIndexPath(game, pair.stem);
    return false;
  }
  steps.Stop();
  return true;
}

// Appends the staged bytes to the data file and writes them through.
bool AppendStaged(const NewPair& pair, std::string& error) {
  const PairSource& source = *pair.source;
  platform::FileHandle data;
  bool appended = platform::OpenToAppend(source.dataPath, data) &&
                  platform::Truncate(data, source.dataLength) &&
                  AppendFile(pair.stagingPath, pair.appended, data) && platform::FlushToDisk(data);
  appended = platform::CloseFileHandle(data) && appended;
  if (!appended) error = "cannot append to " + source.dataPath;
  return appended;
}

std::string IndexPath(const std::string& game, const NewPair& pair) {
  return game + unpack::IndexFileName(pair.source->stem);
}

// Takes back what the unfinished steps wrote: the game keeps its originals.
void TakeBack(const std::string& game, const std::vector<NewPair>& pairs) {
  for (const NewPair& pair : pairs) {
    platform::RemoveFile(TemporaryPath(IndexPath(game, pair)));
    CutData(pair.source->dataPath, pair.source->dataLength);
  }
}

// The new pairs' bytes, in an order that keeps the game whole: every data
// file appended and written through, every new index written through to a
// temporary file, and only then the renames over the indexes, one right
// after the other.
bool WriteNewPairs(const std::string& game, const std::vector<NewPair>& pairs, StepCounter& steps,
                   std::string& error) {
  for (const NewPair& pair : pairs) {
    if (!AppendStaged(pair, error)) return TakeBack(game, pairs), false;
    if (steps.Stop()) return true;
  }
  for (const NewPair& pair : pairs) {
    if (!WriteTemporary(IndexPath(game, pair), pair.index)) {
      error = "cannot write " + TemporaryPath(IndexPath(game, pair));
      return TakeBack(game, pairs), false;
    }
    if (steps.Stop()) return true;
  }
  for (const NewPair& pair : pairs) {
    const std::string index = IndexPath(game, pair);
    if (!platform::RenameReplacing(TemporaryPath(index), index)) {
      error = "cannot rename " + TemporaryPath(index) + " over " + index;
      return false;
    }
    if (steps.Stop()) return true;
  }
  for (const NewPair& pair : pairs) platform::RemoveFile(pair.stagingPath);
  return true;
}

const NewPair* PairOf(const std::vector<NewPair>& pairs, const std::string& stem) {
  for (const NewPair& pair : pairs) {
    if (pair.source->stem == stem) return &pair;
  }
  return nullptr;
}

}  // namespace

std::string KeptIndexPath(const std::string& game, const std::string& stem) {
  return game + unpack::IndexFileName(stem) + ".orig";
}

std::string LengthNotePath(const std::string& game, const std::string& stem) {
  return game + unpack::DataFileName(stem) + ".orig-length";
}

std::string StagingPath(const std::string& folder, const std::string& stem) {
  return folder + unpack::DataFileName(stem) + ".staged";
}

bool FindPair(const std::string& game, const std::string& stem, PairSource& pair, bool& found,
              std::string& error) {
  pair.stem = stem;
  pair.dataPath = game + unpack::DataFileName(stem);
  pair.indexPath = game + unpack::IndexFileName(stem);
  const std::optional<uint64_t> dataLength = LengthOf(pair.dataPath);
  found = dataLength && FileExists(pair.indexPath);
  if (!found) return true;
  pair.dataLength = *dataLength;
  if (FileExists(KeptIndexPath(game, stem))) {
    // An in-place repack kept the original: the records come from there.
    pair.indexPath = KeptIndexPath(game, stem);
    if (!ReadLengthNote(LengthNotePath(game, stem), pair.dataLength) ||
        pair.dataLength > *dataLength) {
      error = LengthNotePath(game, stem) + " is missing or does not fit " + pair.dataPath;
      return false;
    }
  }
  if (ReadWholeFile(pair.indexPath, pair.index)) return true;
  error = "cannot read " + pair.indexPath;
  return false;
}

bool WriteOutput(const std::string& folder, const std::vector<NewPair>& pairs, std::string& error) {
  std::vector<std::string> written;
  auto fail = [&](const std::string& what) {
    for (const std::string& path : written) platform::RemoveFile(path);
    error = what;
    return false;
  };
  for (const NewPair& pair : pairs) {
    const std::string data = TemporaryPath(folder + unpack::DataFileName(pair.source->stem));
    written.push_back(data);
    platform::FileHandle source, target;
    std::optional<uint64_t> length;
    bool copied = platform::OpenToRead(pair.source->dataPath, source, length) &&
                  platform::CreateToCopyTo(data, target) &&
                  platform::CopyRange(source, 0, pair.source->dataLength, target) ==
                      platform::CopyResult::kCopied &&
                  AppendFile(pair.stagingPath, pair.appended, target) &&
                  platform::FlushToDisk(target);
    copied = platform::CloseFileHandle(target) && copied;
    if (!copied) return fail("cannot write " + data);
    const std::string index = folder + unpack::IndexFileName(pair.source->stem);
    written.push_back(TemporaryPath(index));
    if (!WriteTemporary(index, pair.index)) return fail("cannot write " + TemporaryPath(index));
  }
  for (const NewPair& pair : pairs) {
    const std::string data = folder + unpack::DataFileName(pair.source->stem);
    const std::string index = folder + unpack::IndexFileName(pair.source->stem);
    if (!platform::RenameReplacing(TemporaryPath(data), data) ||
        !platform::RenameReplacing(TemporaryPath(index), index)) {
      return fail("cannot rename the new files in " + folder);
    }
    platform::RemoveFile(pair.stagingPath);
  }
  return true;
}

bool WriteInPlace(const std::string& game, const std::vector<NewPair>& pairs,
                  const std::vector<PairSource>& sources, StepCounter& steps, std::string& error) {
  for (const PairSource& source : sources) {
    const bool changed = PairOf(pairs, source.stem) != nullptr;
    const bool kept = FileExists(KeptIndexPath(game, source.stem));
    if (kept ? !ReturnToOriginal(game, source, steps, error)
             : changed && !KeepOriginal(game, source, steps, error)) {
      return false;
    }
    if (steps.stopped) return true;
  }
  return WriteNewPairs(game, pairs, steps, error);
}

bool Restore(const std::string& game, std::vector<std::string>& restored, StepCounter& steps,
             std::string& error) {
  for (const char* stem : unpack::kPairStems) {
    if (!FileExists(KeptIndexPath(game, stem))) continue;
    PairSource pair;
    bool found;
    if (!FindPair(game, stem, pair, found, error)) return false;
    if (!found) {
      error = "the kept original of " + std::string(stem) + " has no pair beside it";
      return false;
    }
    if (!ReturnToOriginal(game, pair, steps, error)) return false;
    if (steps.stopped) return true;
    platform::RemoveFile(KeptIndexPath(game, stem));
    platform::RemoveFile(LengthNotePath(game, stem));
    restored.push_back(stem);
    if (steps.Stop()) return true;
  }
  return true;
}

}  // namespace repack
