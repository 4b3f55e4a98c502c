// The derivation and comparison of every record that the new files touch.
#include "repack/derive_pass.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "classify/destination.h"
#include "disk/input_file.h"
#include "io/printable.h"
#include "io/sha256.h"
#include "parallel/work_ahead.h"
#include "repack/derivation.h"
#include "repack/files.h"
#include "repack/fingerprint.h"
#include "repack/outside.h"

namespace repack {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The line on a terminal's error stream while the files are read.
class Progress {
 public:
  explicit Progress(uint64_t totalBytes) : total_(totalBytes) {}
  ~Progress() {
    if (shown_) std::cerr << "\r" << std::string(60, ' ') << "\r" << std::flush;
  }

  void Add(const RecordCheck& check) {
    files_ += check.files.size();
    bytes_ += check.layout.record.storedSize;
    if (!platform::IsErrorTerminal() || SecondsSince(last_) < 0.2) return;
    last_ = Clock::now();
    const double percent = total_ == 0 ? 100.0 : 100.0 * static_cast<double>(bytes_) / total_;
    const double seconds = std::max(SecondsSince(start_), 0.001);
    char line[120];
    std::snprintf(line, sizeof line, "\rChecking the files: %3.0f%% of the bytes, %.0f files/s   ",
                  percent, static_cast<double>(files_) / seconds);
    std::cerr << line << std::flush;
    shown_ = true;
  }

 private:
  const uint64_t total_;
  uint64_t files_ = 0, bytes_ = 0;
  Clock::time_point start_ = Clock::now(), last_ = Clock::now();
  bool shown_ = false;
};

// Compares one file of the record with its new bytes, if any are given.
void CompareOne(const Piece& piece, const io::ByteSource& original, const NewFiles& files,
                RecordCheck& check) {
  check.files.push_back(piece.path);
  const ModFile* mod = nullptr;
  if (files.tree.empty()) {
    const auto found = files.mods.find(piece.path);
    if (found == files.mods.end()) return;  // no mod gives it: as it was
    mod = &found->second;
    check.given.push_back(piece.path);
  }
  const bool versionKnown = mod != nullptr && !mod->originalHash.empty();
  const HashOfExpected wanted = versionKnown          ? HashOfExpected::kAlways
                                : files.hashOriginals ? HashOfExpected::kIfChanged
                                                      : HashOfExpected::kNone;
  ChangedFile change{piece.path, mod != nullptr ? mod->from : files.tree + piece.path, {}, {}};
  switch (CompareFile(change.from, original, change.file, wanted, change.originalHash)) {
    case Comparison::kMissing:
      // A renamed copy of a file of the tree is told by its bytes.
      check.missing.push_back({piece.path, piece.size, mod ? "" : Sha256Of(original)});
      return;
    case Comparison::kNotRegular:
      check.refused.push_back(change.from + ": " +
                              WhyNotOpened(platform::RegularOpen::kNotRegular));
      return;
    case Comparison::kUnreadable:
      check.refused.push_back(change.from + ": " +
                              WhyNotOpened(platform::RegularOpen::kUnreadable));
      return;
    case Comparison::kChanged:
      check.bytesRead += change.file.stamp.size;
      break;
    case Comparison::kSame:
      check.bytesRead += piece.size;
      if (mod == nullptr) check.sameTimes.push_back(change.file.stamp.modified);
      change.from.clear();
      break;
  }
  if (versionKnown && change.originalHash != mod->originalHash) {
    check.warnings.push_back(piece.path +
                             ": the mod was made for another version of the game: "
                             "the original it replaces differs from this one");
  }
  if (!change.from.empty()) check.changes.push_back(std::move(change));
}

// Derives the content and compares every file it gives with its new bytes.
io::Status CompareContent(const io::ByteSource& content, const NewFiles& files,
                          RecordCheck& check) {
  check.files.clear();
  check.changes.clear();
  check.missing.clear();
  check.sameTimes.clear();
  check.refused.clear();
  check.given.clear();
  check.warnings.clear();
  check.bytesRead = 0;
  return DeriveContent(content, check.layout, [&](const Piece& piece, uint64_t start) {
    CompareOne(piece, io::RangeOf(content, start, piece.size), files, check);
  });
}

// Derives one record and compares its files. A ZRC record is decoded as
// far as its files need; when its content turns out to have another size
// than its index says, it is derived again with the true one.
void CheckOneRecord(const Pair& pair, const NewFiles& files, RecordCheck& check) {
  io::ByteSource bytes;
  if (!RecordBytes(pair, check.layout.record, bytes)) {
    check.error = "Read failure.";
    return;
  }
  RecordContent content(check.layout.record, bytes);
  io::Status status = content.Open();
  check.layout.hasContent = status.ok && content.HasContent();
  if (!status.ok || !check.layout.hasContent) {
    check.error = status.ok ? "" : FailureOf(status);
    return;
  }
  const uint64_t size = content.Size();
  status = CompareContent(content.Source(size), files, check);
  const io::Status decoded = content.Finish();
  if (decoded.ok && content.Size() != size) {
    status = CompareContent(content.Source(content.Size()), files, check);
  }
  if (!decoded.ok || !status.ok) check.error = FailureOf(decoded.ok ? status : decoded);
  check.chunks = content.Chunks();
}

// Reads the index of a pair; false with the message of the first record
// the extractor refuses; `pairNumber` is 0 for LINKDATA, 1 for LINKDATA2.
bool ReadRecords(Pair& pair, uint8_t pairNumber, std::string& error) {
  io::SourceInput index(io::MemorySource(pair.source.index));
  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(index, record); ++number) {
    const io::Status status = unpack::CheckIdxRecord(record, number);
    if (!status.ok) {
      error = pair.source.stem + " record " + std::to_string(number) + ": " + status.message;
      return false;
    }
    RecordCheck check;
    check.layout.pair = pairNumber;
    check.layout.number = number;
    check.layout.record = record;
    pair.records.push_back(std::move(check));
  }
  return true;
}

// The first pair that `madeFor` names and the game has not as it is
// there, said as what the manifest names; empty when there is none.
std::string OtherPair(const std::vector<GamePrint>& game, const std::vector<GamePrint>& madeFor) {
  for (const GamePrint& named : madeFor) {
    const auto same = std::find_if(game.begin(), game.end(),
                                   [&](const GamePrint& pair) { return pair.stem == named.stem; });
    const std::string stem = io::Printable(named.stem);
    if (same == game.end()) return "the pair " + stem + ", which this game has not";
    if (same->index == named.index && same->length == named.length) {
      if (same->samples == named.samples) continue;
      return "other data of " + stem + " than this game's";
    }
    return stem + " with index " + named.index.substr(0, 12) + " and " +
           std::to_string(named.length) + " bytes of data, where this game's has index " +
           same->index.substr(0, 12) + " and " + std::to_string(same->length) + " bytes";
  }
  return "";
}

// Refuses the files of mods that are no files of the game's pairs, at
// `paths`; names each mod folder among them whose manifest was made for
// other pairs than the game's.
void RefuseStrays(const std::vector<std::unique_ptr<Pair>>& pairs, const NewFiles& files,
                  const std::vector<std::string>& paths, std::vector<std::string>& errors) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const ModFile& mod = files.mods.at(path);
    errors.push_back(Shown(mod.folder, path) + ": not a file of the game's pairs");
    const auto madeFor = files.madeFor.find(mod.folder);
    if (madeFor != files.madeFor.end() && !madeFor->second.empty()) folders.insert(mod.folder);
  }
  if (folders.empty()) return;
  const std::vector<GamePrint> game = GamePrints(pairs);
  for (const std::string& folder : folders) {
    const std::string other = OtherPair(game, files.madeFor.at(folder));
    if (other.empty()) continue;
    errors.push_back(folder + " was made for another game, or another version of it: its " +
                     "manifest names " + other);
  }
}

// Marks the records that the mods touch; false, with `errors`, for a file
// of a mod that names no record of the game.
bool MarkTouched(std::vector<std::unique_ptr<Pair>>& pairs, const NewFiles& files,
                 std::vector<std::string>& errors) {
  for (auto& pair : pairs) {
    for (RecordCheck& check : pair->records) check.touched = false;
  }
  std::vector<std::string> strays;
  for (const auto& [path, mod] : files.mods) {
    std::string stem;
    uint32_t number = 0;
    bool named = classify::RecordOfPath(path, stem, number);
    if (named) {
      named = false;
      for (auto& pair : pairs) {
        if (pair->source.stem == stem && number < pair->records.size()) {
          pair->records[number].touched = named = true;
        }
      }
    }
    if (!named) strays.push_back(path);
  }
  RefuseStrays(pairs, files, strays, errors);
  return errors.empty();
}

// The folder part of `path`, ending with the separator, and its name.
std::pair<std::string, std::string> SplitName(const std::string& path) {
  const size_t separator = path.rfind(platform::kPathSeparator);
  const size_t cut = separator == std::string::npos ? 0 : separator + 1;
  return {path.substr(0, cut), path.substr(cut)};
}

// Whether `name` looks like `original` renamed: it begins with the
// original's name up to its first dot ("0000" of "0000.g1t"), and no digit
// follows that ("0000 - Copy.g1t", "0000.g1t.bak", "0000.dds").
bool SimilarName(const std::string& name, const std::string& original) {
  const std::string stem = original.substr(0, original.find('.'));
  return name.compare(0, stem.size(), stem) == 0 &&
         (name.size() == stem.size() ||
          !std::isdigit(static_cast<unsigned char>(name[stem.size()])));
}

// The files of the tree that nothing derives, as renamed copies of missing
// ones: each one's size, and its hash once a missing file of that size asks.
class RenamedCopies {
 public:
  RenamedCopies(const std::string& tree, std::vector<std::string> paths)
      : tree_(tree), paths_(std::move(paths)) {
    for (const std::string& path : paths_) {
      platform::FileStamp stamp;
      sizes_.push_back(platform::StampOfPath(tree_ + path, stamp) ? stamp.size : UINT64_MAX);
    }
  }

  // What to do about a file missing from the tree: give its name back to
  // the file beside it that seems to be it renamed (one that holds its
  // bytes, else one of a similar name), or put it back.
  std::string Advice(const MissingFile& missing) {
    const auto [folder, name] = SplitName(missing.path);
    const std::string* similar = nullptr;
    for (size_t i = 0; i < paths_.size(); ++i) {
      const auto [otherFolder, otherName] = SplitName(paths_[i]);
      if (otherFolder != folder) continue;
      if (HoldsBytesOf(i, missing)) {
        return missing.path + ": missing; " + paths_[i] +
               ", which nothing derives, holds its bytes: give it its name again";
      }
      if (similar == nullptr && SimilarName(otherName, name)) similar = &paths_[i];
    }
    if (similar == nullptr) return missing.path + ": missing; put it back under this name";
    return missing.path + ": missing; " + *similar +
           ", which nothing derives, may be it, renamed: give it its name again";
  }

 private:
  bool HoldsBytesOf(size_t i, const MissingFile& missing) {
    if (missing.hash.empty() || sizes_[i] != missing.size) return false;
    const auto [hash, fresh] = hashes_.try_emplace(i);
    OpenFile file;
    if (fresh && file.Open(tree_ + paths_[i])) hash->second = Sha256Of(file.source);
    return hash->second == missing.hash;
  }

  const std::string tree_;
  const std::vector<std::string> paths_;
  std::vector<uint64_t> sizes_;
  std::map<size_t, std::string> hashes_;
};

// The errors for missing files: in a tree, with what to do about each.
void ReportMissing(const std::vector<MissingFile>& missing, const NewFiles& files,
                   const std::vector<std::unique_ptr<Pair>>& pairs,
                   std::vector<std::string>& errors) {
  if (missing.empty()) return;
  if (files.tree.empty()) {
    for (const MissingFile& file : missing) errors.push_back(file.path + ": missing");
    return;
  }
  RenamedCopies copies(files.tree, LeftOutFiles(files, pairs));
  for (const MissingFile& file : missing) errors.push_back(copies.Advice(file));
  errors.push_back(
      "the tree lacks files that the game's pairs give: put each back under its name (an edited "
      "file keeps the name of the one it replaces)\na tree of some files only (extractor --only) is "
      "a mod folder: move LINKDATA into a new folder MOD (MOD/LINKDATA) and run repack --apply MOD\nif the game changed since the tree was "
      "extracted (an update?):\n" +
      AfterAnUpdate(files.tree));
}

}  // namespace

std::vector<std::string> LeftOutFiles(const NewFiles& files,
                                      const std::vector<std::unique_ptr<Pair>>& pairs) {
  std::unordered_set<std::string> derived;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      derived.insert(check.files.begin(), check.files.end());
    }
  }
  std::vector<std::string> leftOut;
  for (const std::string& file : files.treeFiles) {
    if (derived.count(file) == 0) leftOut.push_back(file);
  }
  return leftOut;
}

std::vector<GamePrint> GamePrints(const std::vector<std::unique_ptr<Pair>>& pairs) {
  std::vector<GamePrint> prints;
  for (const auto& pair : pairs) {
    const PairSource& source = pair->source;
    prints.push_back({source.stem, io::Sha256Hex(source.index), source.dataLength,
                      SampleHash(pair->dataBytes, 0, source.dataLength)});
  }
  return prints;
}

bool RecordBytes(const Pair& pair, const unpack::IdxRecord& record, io::ByteSource& bytes) {
  const uint64_t length = pair.source.dataLength;
  if (record.offset > length || record.storedSize > length - record.offset) return false;
  bytes = io::RangeOf(pair.dataBytes, record.offset, record.storedSize);
  return true;
}

std::string AfterAnUpdate(const std::string& game) {
  const std::string fromATree =
      "extract the game again (delete the LINKDATA folder first), put back the edits you want "
      "and run repack --in-place; see \"After a game update\" in the README";
  if (!FolderExists(KeptEditsFolder(game))) return fromATree;
  return "to put the edits of the last in-place run into the game as it is now, run repack "
         "--apply " +
         KeptEditsName(game) + " --in-place\nor " + fromATree;
}

bool ChangedSinceKept(const PairSource& source) {
  return source.kept && source.standing == Standing::kChanged;
}

std::string ChangedSince(const std::string& stem) {
  return stem + " changed since repack wrote it (a game update, the launcher's check of the " +
         "game's files, or an edit by hand)";
}

bool OpenPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
               std::string& error) {
  for (uint8_t number = 0; number < std::size(unpack::kPairStems); ++number) {
    const char* stem = unpack::kPairStems[number];
    auto pair = std::make_unique<Pair>();
    std::optional<uint64_t> length;
    bool found;
    if (!FindPair(game, stem, pair->source, found, error)) return false;
    if (!found) continue;
    if (!platform::OpenToRead(pair->source.dataPath, pair->data, length) || !length) {
      error = "cannot read " + pair->source.dataPath;
      return false;
    }
    pair->dataBytes = disk::FileSource(pair->data, *length);
    if (!ReadRecords(*pair, number, error)) return false;
    pairs.push_back(std::move(pair));
  }
  if (pairs.empty()) error = "no LINKDATA pair in " + game;
  return !pairs.empty();
}

bool CheckPairs(std::vector<std::unique_ptr<Pair>>& pairs, const NewFiles& files,
                std::vector<std::string>& errors) {
  if (files.tree.empty() && !MarkTouched(pairs, files, errors)) return false;
  std::vector<std::pair<const Pair*, RecordCheck*>> jobs;
  uint64_t totalBytes = 0;
  for (auto& pair : pairs) {
    for (RecordCheck& check : pair->records) {
      if (!check.touched) continue;
      jobs.push_back({pair.get(), &check});
      totalBytes += check.layout.record.storedSize;
    }
  }
  Progress progress(totalBytes);
  parallel::WorkAhead<RecordCheck> ahead(
      jobs.size(),
      [&](size_t i, RecordCheck& result, const parallel::WorkAhead<RecordCheck>::Reserve&) {
        result = *jobs[i].second;
        CheckOneRecord(*jobs[i].first, files, result);
        return true;
      });
  size_t given = 0;
  std::vector<MissingFile> missing;
  for (size_t i = 0; i < jobs.size(); ++i) {
    RecordCheck& check = *jobs[i].second;
    if (RecordCheck* done = ahead.Take(i)) {
      check = std::move(*done);
    } else {
      CheckOneRecord(*jobs[i].first, files, check);
    }
    progress.Add(check);
    if (!check.error.empty()) {
      errors.push_back(RecordName(check.layout) + " cannot be decoded: " + check.error);
      return false;
    }
    missing.insert(missing.end(), check.missing.begin(), check.missing.end());
    errors.insert(errors.end(), check.refused.begin(), check.refused.end());
    given += check.given.size();
  }
  ReportMissing(missing, files, pairs, errors);
  if (given < files.mods.size()) {
    std::map<std::string, bool> found;
    for (const auto& job : jobs) {
      for (const std::string& path : job.second->given) found[path] = true;
    }
    std::vector<std::string> strays;
    for (const auto& [path, mod] : files.mods) {
      if (!found.count(path)) strays.push_back(path);
    }
    RefuseStrays(pairs, files, strays, errors);
  }
  return errors.empty();
}

}  // namespace repack
