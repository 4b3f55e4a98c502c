// The write steps of repack.
#include "repack/write.h"

#include <optional>

#include "io/sha256.h"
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

// The first in-place repack keeps the state that tells the pair again,
// the note of the data length, then the original index, which makes the
// original kept.
bool KeepOriginal(const std::string& game, const PairSource& pair, StepCounter& steps,
                  std::string& error) {
  OpenFile data;
  PairState state;
  state.originalIndex = io::Sha256Hex(pair.index);
  state.originalLength = pair.dataLength;
  state.originalSamples =
      data.Open(pair.dataPath) ? SampleHash(data.source, 0, pair.dataLength) : "";
  state.originalTime = pair.time;
  const std::pair<std::string, std::string> files[] = {
      {StatePath(game, pair.stem), StateText(state)},
      {LengthNotePath(game, pair.stem), std::to_string(pair.dataLength) + "\n"},
      {KeptIndexPath(game, pair.stem), pair.index}};
  for (const auto& [path, bytes] : files) {
    if (state.originalSamples.empty() || !ReplaceFile(path, bytes)) {
      error = "cannot write " + path;
      return false;
    }
    if (steps.Stop()) return true;
  }
  return true;
}

// What --in-place keeps of a pair, the kept index first: once it is gone,
// the pair has no kept original.
std::vector<std::string> KeptFiles(const std::string& game, const std::string& stem) {
  return {KeptIndexPath(game, stem), LengthNotePath(game, stem), StatePath(game, stem)};
}

// Renames the kept files of a pair that changed since repack wrote it.
bool SetAside(const std::string& game, const std::string& stem, std::vector<std::string>& lines,
              std::string& error) {
  for (const std::string& path : KeptFiles(game, stem)) {
    if (!FileExists(path)) continue;
    const std::string aside = AsidePath(path);
    if (!platform::RenameReplacing(path, aside)) {
      error = "cannot rename " + path;
      return false;
    }
    lines.push_back("set aside " + path + " as " + aside);
  }
  return true;
}

// Records, before the index is renamed, what the pair will be after it.
bool RecordWritten(const std::string& game, const NewPair& pair, std::string& error) {
  const PairSource& source = *pair.source;
  PairState state;
  OpenFile data;
  std::string text;
  bool recorded = ReadWholeFile(StatePath(game, source.stem), text) && ParseState(text, state) &&
                  data.Open(source.dataPath);
  if (recorded) {
    state.written = {WrittenOf(pair.index, data.source, state.originalLength)};
    recorded = !state.written[0].tail.empty() &&
               ReplaceFile(StatePath(game, source.stem), StateText(state));
  }
  if (!recorded) error = "cannot write " + StatePath(game, source.stem);
  return recorded;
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
// temporary file, what they will be recorded in the pair's state, and only
// then the renames over the indexes, one right after the other.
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
    if (!RecordWritten(game, pair, error)) return TakeBack(game, pairs), false;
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

std::string StatePath(const std::string& game, const std::string& stem) {
  return game + stem + ".repack-state";
}

std::string StagingPath(const std::string& folder, const std::string& stem) {
  return folder + unpack::DataFileName(stem) + ".staged";
}

namespace {

int64_t ChangedAt(const std::string& path) {
  platform::FileStamp stamp;
  return platform::StampOfPath(path, stamp) ? stamp.modified : 0;
}

// How the pair, whose index now is `pair.index`, stands to what an
// in-place repack kept of it; the original's index and length for one
// that is still as repack left it.
bool ReadKept(const std::string& game, PairSource& pair, std::string& error) {
  std::string text;
  uint64_t noted = 0;
  OpenFile data;
  const bool told = ReadWholeFile(StatePath(game, pair.stem), text) &&
                    ParseState(text, pair.state) &&
                    ReadLengthNote(LengthNotePath(game, pair.stem), noted) &&
                    noted == pair.state.originalLength && data.Open(pair.dataPath);
  pair.standing = told ? StandingOf(pair.state, pair.index, data.source) : Standing::kChanged;
  if (pair.standing == Standing::kChanged) return true;
  pair.indexPath = KeptIndexPath(game, pair.stem);
  pair.dataLength = noted;
  pair.time = pair.state.originalTime;
  if (ReadWholeFile(pair.indexPath, pair.index)) return true;
  error = "cannot read " + pair.indexPath;
  return false;
}

}  // namespace

bool FindPair(const std::string& game, const std::string& stem, PairSource& pair, bool& found,
              std::string& error) {
  pair.stem = stem;
  pair.dataPath = game + unpack::DataFileName(stem);
  pair.indexPath = game + unpack::IndexFileName(stem);
  const std::optional<uint64_t> dataLength = LengthOf(pair.dataPath);
  found = dataLength && FileExists(pair.indexPath);
  if (!found) return true;
  pair.dataLength = *dataLength;
  pair.time = std::max(ChangedAt(pair.dataPath), ChangedAt(pair.indexPath));
  if (!ReadWholeFile(pair.indexPath, pair.index)) {
    error = "cannot read " + pair.indexPath;
    return false;
  }
  pair.kept = FileExists(KeptIndexPath(game, stem));
  return !pair.kept || ReadKept(game, pair, error);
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
                  const std::vector<PairSource>& sources, StepCounter& steps,
                  std::vector<std::string>& lines, std::string& error) {
  for (const PairSource& source : sources) {
    const bool changed = PairOf(pairs, source.stem) != nullptr;
    bool kept = source.kept;
    if (kept && source.standing == Standing::kChanged) {
      if (!SetAside(game, source.stem, lines, error)) return false;
      if (steps.Stop()) return true;
      kept = false;
    }
    if (kept ? !ReturnToOriginal(game, source, steps, error)
             : changed && !KeepOriginal(game, source, steps, error)) {
      return false;
    }
    if (steps.stopped) return true;
  }
  return WriteNewPairs(game, pairs, steps, error);
}

bool Restore(const std::string& game, std::vector<std::string>& restored,
             std::vector<std::string>& refused, StepCounter& steps, std::string& error) {
  for (const char* stem : unpack::kPairStems) {
    if (!FileExists(KeptIndexPath(game, stem))) continue;
    PairSource pair;
    bool found;
    if (!FindPair(game, stem, pair, found, error)) return false;
    if (!found) {
      error = "the kept original of " + std::string(stem) + " has no pair beside it";
      return false;
    }
    if (pair.standing == Standing::kChanged) {
      refused.push_back(stem);
      continue;
    }
    if (pair.standing == Standing::kOurs && !ReturnToOriginal(game, pair, steps, error)) {
      return false;
    }
    if (steps.stopped) return true;
    // The original's time too, so that a tree extracted from it is no
    // older than the pair.
    for (const std::string& path : {game + unpack::IndexFileName(stem), pair.dataPath}) {
      platform::SetModifiedTime(path, pair.state.originalTime);
    }
    for (const std::string& path : KeptFiles(game, stem)) platform::RemoveFile(path);
    restored.push_back(pair.standing == Standing::kOurs
                           ? stem
                           : std::string(stem) + " (it was the original already)");
    if (steps.Stop()) return true;
  }
  return true;
}

}  // namespace repack
