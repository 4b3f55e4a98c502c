// The repack driver: one loop that decides, prints and writes; the
// derivation and comparison of every record, and the rebuild and check of
// every changed one, run ahead on helper threads.
#include "repack/repack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

#include "io/input_file.h"
#include "io/path.h"
#include "pipeline/work_ahead.h"
#include "platform/platform.h"
#include "repack/check.h"
#include "repack/compare.h"
#include "repack/content.h"
#include "repack/files.h"
#include "repack/layout.h"
#include "repack/rebuild.h"
#include "repack/write.h"

namespace repack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kErrorsShown = 20;

struct ChangedFile {
  std::string path;  // from the game folder
  TreeFile file;
};

// What the derivation and the comparison found for one record.
struct RecordCheck {
  RecordLayout layout;
  unpack::ZrcOriginal chunks;      // of a ZRC record
  std::vector<std::string> files;  // every file it gives
  std::vector<ChangedFile> changes;
  std::vector<std::string> missing;
  uint64_t bytesRead = 0;
  std::string error;  // the record cannot be decoded
};

struct Pair {
  PairSource source;
  platform::FileHandle data;
  io::ByteSource dataBytes;
  std::vector<RecordCheck> records;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The line on a terminal's error stream while the tree is read.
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
    std::snprintf(line, sizeof line, "\rChecking the tree: %3.0f%% of the bytes, %.0f files/s   ",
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

// The bytes of a record in its data file; false when they are not all there.
bool RecordBytes(const Pair& pair, const unpack::IdxRecord& record, io::ByteSource& bytes) {
  const uint64_t length = pair.source.dataLength;
  if (record.offset > length || record.storedSize > length - record.offset) return false;
  bytes = io::RangeOf(pair.dataBytes, record.offset, record.storedSize);
  return true;
}

std::string MessageOf(const io::Status& status) {
  // A zlib stream cut short stops the extraction without a message.
  return status.message.empty() ? "A zlib stream is cut short." : status.message;
}

// Derives the content and compares every file it gives with the tree.
io::Status CompareContent(const io::ByteSource& content, const std::string& game,
                          RecordCheck& check) {
  check.files.clear();
  check.changes.clear();
  check.missing.clear();
  check.bytesRead = 0;
  return DeriveContent(content, check.layout, [&](const Piece& piece, uint64_t start) {
    check.files.push_back(piece.path);
    TreeFile file;
    switch (CompareFile(game + piece.path, io::RangeOf(content, start, piece.size), file)) {
      case Comparison::kMissing:
        check.missing.push_back(piece.path);
        return;
      case Comparison::kChanged:
        check.bytesRead += file.stamp.size;
        check.changes.push_back({piece.path, std::move(file)});
        return;
      case Comparison::kSame:
        check.bytesRead += piece.size;
        return;
    }
  });
}

// Derives one record and compares its files with the tree. A ZRC record is
// decoded as far as its files need; when its content turns out to have
// another size than its index says, it is derived again with the true one.
void CheckOneRecord(const Pair& pair, const std::string& game, RecordCheck& check) {
  io::ByteSource bytes;
  if (!RecordBytes(pair, check.layout.record, bytes)) {
    check.error = "Read failure.";
    return;
  }
  RecordContent content(check.layout.record, bytes);
  io::Status status = content.Open();
  check.layout.hasContent = status.ok && content.HasContent();
  if (!status.ok || !check.layout.hasContent) {
    check.error = status.ok ? "" : MessageOf(status);
    return;
  }
  const uint64_t size = content.Size();
  status = CompareContent(content.Source(size), game, check);
  const io::Status decoded = content.Finish();
  if (decoded.ok && content.Size() != size) {
    status = CompareContent(content.Source(content.Size()), game, check);
  }
  if (!decoded.ok || !status.ok) check.error = MessageOf(decoded.ok ? status : decoded);
  check.chunks = content.Chunks();
}

// Reads the index of a pair; false with the message of the first record
// the extractor refuses.
bool ReadRecords(Pair& pair, std::string& error) {
  io::SourceInput index(io::MemorySource(pair.source.index));
  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(index, record); ++number) {
    const io::Status status = unpack::CheckIdxRecord(record, number);
    if (!status.ok) {
      error = pair.source.stem + " record " + std::to_string(number) + ": " + status.message;
      return false;
    }
    RecordCheck check;
    check.layout.stem = pair.source.stem;
    check.layout.number = number;
    check.layout.record = record;
    pair.records.push_back(std::move(check));
  }
  return true;
}

// The alignment that the offsets of the pair's records share, up to 16.
uint64_t RecordAlignment(const Pair& pair) {
  uint64_t alignment = 16;
  for (const RecordCheck& check : pair.records) {
    if (check.layout.record.storedSize == 0) continue;
    while (check.layout.record.offset % alignment != 0) alignment /= 2;
  }
  return alignment;
}

uint32_t PairChunkLength(const Pair& pair) {
  std::vector<uint64_t> lengths;
  for (const RecordCheck& check : pair.records) {
    if (check.chunks.chunks.size() > 1) lengths.push_back(check.chunks.chunks.front().contentSize);
  }
  return CommonChunkLength(lengths);
}

// A changed record rebuilt and checked, ready to be staged.
struct RebuiltRecord {
  Findings findings;
  std::vector<uint64_t> padding;  // of each change
  io::Splice bytes;               // over the record's own bytes in the data file
  unpack::IdxRecord record;
};

// Where a file of the record lies in its content, by path.
std::map<std::string, std::pair<uint64_t, uint64_t>> FilePlaces(const RecordLayout& layout) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> places;
  ForEachFile(layout.content, 0, [&](const Piece& piece, uint64_t start) {
    places[piece.path] = {start, piece.size};
  });
  return places;
}

// Describes every changed file of a record by what it shares with its original.
bool ReadEdits(const std::string& game, const RecordCheck& check, const io::ByteSource& original,
               Edits& edits, Findings& findings) {
  const auto places = FilePlaces(check.layout);
  for (const ChangedFile& change : check.changes) {
    const auto& [start, size] = places.at(change.path);
    OpenFile file;
    if (!OpenChanged(game + change.path, change.file, file)) {
      findings.errors.push_back(change.path + ": changed while the repack ran");
      return false;
    }
    const Runs* differences = change.file.differencesKnown ? &change.file.differences : nullptr;
    const io::Status status =
        EditOf(file.source, original, start, size, differences, edits[change.path].bytes);
    if (!status.ok) {
      findings.errors.push_back(change.path + ": " + status.message);
      return false;
    }
  }
  return true;
}

// Rebuilds one changed record around its edited files and checks it: the
// work of a helper. Errors end up in the findings.
void RebuildRecord(const std::string& game, const Pair& pair, const RecordCheck& check,
                   uint32_t chunkLength, RebuiltRecord& rebuilt) {
  Findings& findings = rebuilt.findings;
  RecordLayout layout = check.layout;
  io::ByteSource bytes;
  RecordBytes(pair, layout.record, bytes);
  RecordContent content(layout.record, bytes);
  if (!content.Open().ok) {
    findings.errors.push_back(RecordName(layout) + ": cannot be read again");
    return;
  }
  content.UseChunks(check.chunks);
  const io::ByteSource original = content.Source(content.Size());
  Edits edits;
  if (!ReadEdits(game, check, original, edits, findings)) return;
  MarkEdits(layout.content, edits);
  io::Splice newContent;
  if (!RebuildContent(layout, original, edits, newContent, findings)) return;
  const io::Status status = EncodeRecord(layout, check.chunks, newContent, original, chunkLength,
                                         rebuilt.bytes, rebuilt.record);
  if (!status.ok) {
    findings.errors.push_back(RecordName(layout) + ": cannot be rebuilt: " + status.message);
    return;
  }
  CheckRecord(layout, content, edits, rebuilt.bytes, rebuilt.record, findings);
  for (const ChangedFile& change : check.changes)
    rebuilt.padding.push_back(edits[change.path].padding);
}

// Bytes held in memory by a rebuilt record.
uint64_t HeldBytes(const io::Splice& splice) {
  uint64_t held = 0;
  for (const io::Splice::Run& run : splice.runs()) {
    if (run.source == io::Splice::kHeld) held += run.size;
  }
  return held;
}

// The bytes that follow the original data file: each rebuilt record at the
// pair's alignment, staged in a file until they are written (none for a
// dry run).
struct Staging {
  std::string path;  // empty: count only
  platform::FileHandle file;
  uint64_t size = 0;

  // Appends the record's bytes, copying its unchanged runs out of the data
  // file inside the kernel; `offset` receives where they begin.
  bool Add(const Pair& pair, const unpack::IdxRecord& original, const io::Splice& bytes,
           uint64_t alignment, uint64_t& offset) {
    const uint64_t end = pair.source.dataLength + size;
    offset = (end + alignment - 1) / alignment * alignment;
    io::Splice all;
    all.AppendZeros(offset - end);
    all.Append(bytes);
    size += all.size();
    if (path.empty()) return true;
    for (const io::Splice::Run& run : all.runs()) {
      if (!WriteRun(pair, original, run)) return false;
    }
    return true;
  }

 private:
  bool WriteRun(const Pair& pair, const unpack::IdxRecord& original, const io::Splice::Run& run) {
    if (run.source == io::Splice::kHeld) {
      return Append(file, std::string_view(*run.held).substr(run.offset, run.size));
    }
    if (run.source == io::Splice::kZeros) {
      const std::string zeros(static_cast<size_t>(std::min<uint64_t>(run.size, 1 << 20)), '\0');
      for (uint64_t left = run.size; left > 0;) {
        const uint64_t taken = std::min<uint64_t>(left, zeros.size());
        if (!Append(file, std::string_view(zeros).substr(0, taken))) return false;
        left -= taken;
      }
      return true;
    }
    // A stored record's content is its own bytes; a ZRC record's splice
    // refers to its bytes only.
    return platform::CopyRange(pair.data, original.offset + run.offset, run.size, file) ==
           platform::CopyResult::kCopied;
  }
};

struct Totals {
  uint64_t files = 0, bytes = 0, changed = 0, warnings = 0, written = 0;
  std::vector<std::string> leftOut;
};

const char* RecordForm(const unpack::IdxRecord& record) {
  return record.compression == 0 ? "stored" : "ZRC";
}

void PrintErrors(const std::vector<std::string>& errors) {
  for (size_t i = 0; i < errors.size() && i < kErrorsShown; ++i) {
    std::cerr << "repack: " << errors[i] << "\n";
  }
  if (errors.size() > kErrorsShown) {
    std::cerr << "repack: ... and " << errors.size() - kErrorsShown << " more\n";
  }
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
  std::vector<std::string> restored;
  StepCounter steps{options.stopAfterWriteStep};
  std::string error;
  if (!Restore(game, restored, steps, error)) return Refuse({error});
  if (restored.empty()) std::cout << "Nothing to restore: no pair was repacked in place.\n";
  for (const std::string& stem : restored) std::cout << "restored  " << stem << "\n";
  return kDone;
}

// Derives every record of every pair and compares its files with the tree,
// the helpers working ahead of the driver.
bool CheckPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
                std::vector<std::string>& errors) {
  std::vector<std::pair<const Pair*, RecordCheck*>> jobs;
  uint64_t totalBytes = 0;
  for (auto& pair : pairs) {
    for (RecordCheck& check : pair->records) {
      jobs.push_back({pair.get(), &check});
      totalBytes += check.layout.record.storedSize;
    }
  }
  Progress progress(totalBytes);
  pipeline::WorkAhead<RecordCheck> ahead(
      jobs.size(),
      [&](size_t i, RecordCheck& result, const pipeline::WorkAhead<RecordCheck>::Reserve&) {
        result = *jobs[i].second;
        CheckOneRecord(*jobs[i].first, game, result);
        return true;
      });
  for (size_t i = 0; i < jobs.size(); ++i) {
    RecordCheck& check = *jobs[i].second;
    if (RecordCheck* done = ahead.Take(i)) {
      check = std::move(*done);
    } else {
      CheckOneRecord(*jobs[i].first, game, check);
    }
    progress.Add(check);
    if (!check.error.empty()) {
      errors.push_back(RecordName(check.layout) + " cannot be decoded: " + check.error);
      return false;
    }
    for (const std::string& path : check.missing) errors.push_back(path + ": missing");
  }
  return errors.empty();
}

void FindLeftOut(const std::string& game, const std::vector<std::unique_ptr<Pair>>& pairs,
                 Totals& totals) {
  std::unordered_set<std::string> derived;
  for (const auto& pair : pairs) {
    for (const RecordCheck& check : pair->records) {
      derived.insert(check.files.begin(), check.files.end());
      totals.files += check.files.size();
      totals.bytes += check.bytesRead;
      totals.changed += check.changes.size();
    }
  }
  std::vector<std::string> files;
  ListFilesBelow(game, std::string(unpack::kWorkingFolderName) + platform::kPathSeparator, files);
  for (const std::string& file : files) {
    if (derived.count(file) == 0) totals.leftOut.push_back(file);
  }
}

void PrintFindings(const RebuiltRecord& rebuilt, const RecordCheck& check, Totals& totals) {
  for (size_t i = 0; i < check.changes.size(); ++i) {
    std::cout << "changed   " << check.changes[i].path;
    if (i < rebuilt.padding.size() && rebuilt.padding[i] > 0) {
      std::cout << " (" << rebuilt.padding[i] << " zero bytes of padding added behind it)";
    }
    std::cout << "\n";
  }
  for (const std::string& line : rebuilt.findings.lines) std::cout << line << "\n";
  for (const std::string& warning : rebuilt.findings.warnings) {
    std::cout << "warning   " << warning << "\n";
  }
  totals.warnings += rebuilt.findings.warnings.size();
}

void RemoveStaging(const std::vector<NewPair>& pairs) {
  for (const NewPair& pair : pairs) platform::RemoveFile(pair.stagingPath);
}

// Stages one rebuilt record and patches the new index.
bool StageRecord(const Pair& pair, const RecordCheck& check, RebuiltRecord& rebuilt,
                 uint64_t alignment, Staging& staging, std::string& index,
                 std::vector<std::string>& errors) {
  unpack::IdxRecord& record = rebuilt.record;
  if (!staging.Add(pair, check.layout.record, rebuilt.bytes, alignment, record.offset)) {
    errors.push_back("cannot write " + staging.path);
    return false;
  }
  index.replace(static_cast<size_t>(unpack::kIdxRecordSize * check.layout.number),
                unpack::kIdxRecordSize, unpack::IdxRecordBytes(record));
  std::cout << "rebuilt   " << RecordName(check.layout) << " (" << RecordForm(record) << ", "
            << rebuilt.bytes.size() << " bytes)\n";
  return true;
}

// Rebuilds and checks each changed record of one pair, the helpers working
// ahead of the driver, which prints and stages each in turn.
bool RebuildPair(const std::string& game, const Pair& pair, const std::string& folder,
                 NewPair& newPair, Totals& totals, std::vector<std::string>& errors) {
  const uint32_t chunkLength = PairChunkLength(pair);
  const uint64_t alignment = RecordAlignment(pair);
  Staging staging;
  newPair.source = &pair.source;
  newPair.index = pair.source.index;
  if (!folder.empty()) {
    staging.path = newPair.stagingPath = StagingPath(folder, pair.source.stem);
    if (!platform::CreateToCopyTo(staging.path, staging.file)) {
      errors.push_back("cannot write " + staging.path);
      return false;
    }
  }
  std::vector<const RecordCheck*> changed;
  for (const RecordCheck& check : pair.records) {
    if (!check.changes.empty()) changed.push_back(&check);
  }
  using Ahead = pipeline::WorkAhead<RebuiltRecord>;
  Ahead ahead(changed.size(), [&](size_t i, RebuiltRecord& result, const Ahead::Reserve& reserve) {
    RebuildRecord(game, pair, *changed[i], chunkLength, result);
    return reserve(HeldBytes(result.bytes));
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    RebuiltRecord own;
    RebuiltRecord* rebuilt = ahead.Take(i);
    if (rebuilt == nullptr) {
      RebuildRecord(game, pair, *changed[i], chunkLength, own);
      rebuilt = &own;
    }
    PrintFindings(*rebuilt, *changed[i], totals);
    const std::vector<std::string>& found = rebuilt->findings.errors;
    errors.insert(errors.end(), found.begin(), found.end());
    if (!found.empty() ||
        !StageRecord(pair, *changed[i], *rebuilt, alignment, staging, newPair.index, errors)) {
      return false;
    }
  }
  newPair.appended = staging.size;
  const bool closed = platform::CloseFileHandle(staging.file);
  if (!closed) errors.push_back("cannot write " + staging.path);
  return closed;
}

void PrintSummary(const Totals& totals, const Options& options, Clock::time_point start) {
  for (const std::string& file : totals.leftOut) std::cout << "left out  " << file << "\n";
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

// Finds the game's pairs and reads their indexes.
bool OpenPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
               std::string& error) {
  for (const char* stem : unpack::kPairStems) {
    auto pair = std::make_unique<Pair>();
    std::optional<uint64_t> length;
    bool found;
    if (!FindPair(game, stem, pair->source, found, error)) return false;
    if (!found) continue;
    if (!platform::OpenToRead(pair->source.dataPath, pair->data, length) || !length) {
      error = "cannot read " + pair->source.dataPath;
      return false;
    }
    pair->dataBytes = io::FileSource(pair->data, *length);
    if (!ReadRecords(*pair, error)) return false;
    pairs.push_back(std::move(pair));
  }
  if (pairs.empty()) error = "no LINKDATA pair in " + game;
  return !pairs.empty();
}

bool HasChanges(const Pair& pair) {
  return std::any_of(pair.records.begin(), pair.records.end(),
                     [](const RecordCheck& check) { return !check.changes.empty(); });
}

// Rebuilds and checks every pair that changed, staged into `folder` (none
// for a dry run).
bool RebuildPairs(const std::string& game, const std::vector<std::unique_ptr<Pair>>& pairs,
                  const std::string& folder, std::vector<NewPair>& newPairs, Totals& totals,
                  std::vector<std::string>& errors) {
  for (const auto& pair : pairs) {
    if (!HasChanges(*pair)) continue;
    newPairs.emplace_back();
    if (!RebuildPair(game, *pair, folder, newPairs.back(), totals, errors)) return false;
    totals.written += newPairs.back().appended + newPairs.back().index.size();
  }
  return true;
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
      return WriteInPlace(game, newPairs, sources, steps, error);
    }
    default:
      return WriteOutput(folder, newPairs, error);
  }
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
  if (!OpenPairs(game, pairs, error)) return Refuse({error});
  if (!CheckPairs(game, pairs, errors)) return Refuse(errors);

  Totals totals;
  FindLeftOut(game, pairs, totals);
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
  if (!RebuildPairs(game, pairs, folder, newPairs, totals, errors)) {
    RemoveStaging(newPairs);
    return Refuse(errors);
  }
  const bool written = WritePairs(options, game, folder, pairs, newPairs, steps, error);
  if (steps.stopped) return kDone;
  if (!written) {
    RemoveStaging(newPairs);
    return Refuse({error});
  }
  PrintSummary(totals, options, start);
  if (totals.changed == 0) std::cout << "Nothing changed; the game holds its original pairs.\n";
  return kDone;
}

}  // namespace repack
