// The repack driver: one loop that decides and prints; the derivation and
// the comparison of each record run on helper threads.
#include "repack/repack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "io/binary_read.h"
#include "io/memory_stream.h"
#include "io/path.h"
#include "platform/platform.h"
#include "repack/check.h"
#include "repack/files.h"
#include "repack/layout.h"
#include "repack/parallel.h"
#include "repack/rebuild.h"
#include "repack/write.h"

namespace repack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kBytesInFlight = 256 * 1024 * 1024;  // records held by the helpers at once
constexpr size_t kErrorsShown = 20;
const char* const kStems[] = {"LINKDATA", "LINKDATA2"};

struct ChangedFile {
  std::string path;  // from the game folder
  uint64_t size;
  uint64_t checksum;
};

// What the derivation and the comparison found for one record.
struct RecordCheck {
  RecordLayout layout;
  std::vector<std::string> files;  // every file it gives
  std::vector<ChangedFile> changes;
  std::vector<std::string> missing;
  uint64_t bytesRead = 0;
  std::string error;  // the record cannot be decoded
};

struct Pair {
  PairSource source;
  platform::FileHandle data;
  std::vector<RecordCheck> records;
};

// Counters of the whole run, shared with the helpers for the progress line.
struct Progress {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> recordBytes{0};
  uint64_t totalRecordBytes = 0;
  Clock::time_point start = Clock::now();
  bool shown = false;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void ShowProgress(Progress& progress) {
  if (!platform::IsErrorTerminal()) return;
  const double percent =
      progress.totalRecordBytes == 0
          ? 100.0
          : 100.0 * static_cast<double>(progress.recordBytes) / progress.totalRecordBytes;
  const double seconds = std::max(SecondsSince(progress.start), 0.001);
  char line[120];
  std::snprintf(line, sizeof line, "\rChecking the tree: %3.0f%% of the bytes, %.0f files/s   ",
                percent, static_cast<double>(progress.files) / seconds);
  std::cerr << line << std::flush;
  progress.shown = true;
}

void EndProgress(Progress& progress) {
  if (progress.shown) std::cerr << "\r" << std::string(60, ' ') << "\r" << std::flush;
}

bool ReadRecordBytes(const Pair& pair, const unpack::IdxRecord& record, std::string& bytes) {
  const uint64_t length = pair.source.dataLength;
  if (record.offset > length || record.storedSize > length - record.offset ||
      record.storedSize >= (uint64_t{1} << 40)) {
    return false;
  }
  bytes.resize(static_cast<size_t>(record.storedSize));
  for (size_t done = 0; done < bytes.size();) {
    const int64_t got =
        platform::ReadAt(pair.data, record.offset + done, &bytes[done], bytes.size() - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Compares the file `piece`, whose bytes lie at `start` in `content`, with
// the tree.
void CompareFile(const Piece& piece, uint64_t start, std::string_view content,
                 const std::string& game, RecordCheck& check, Progress& progress) {
  check.files.push_back(piece.path);
  ++progress.files;
  std::string bytes;
  if (!ReadWholeFile(game + piece.path, bytes)) {
    check.missing.push_back(piece.path);
    return;
  }
  check.bytesRead += bytes.size();
  if (bytes != content.substr(start, piece.size)) {
    check.changes.push_back({piece.path, bytes.size(), Checksum(bytes)});
  }
}

// Derives one record and compares its files with the tree: the job of a
// helper thread.
void CheckOneRecord(const Pair& pair, const std::string& game, RecordCheck& check,
                    Progress& progress) {
  std::string bytes, content;
  try {
    if (!ReadRecordBytes(pair, check.layout.record, bytes)) {
      check.error = "Read failure.";
    } else if (DeriveRecord(std::move(bytes), check.layout, content, check.error) &&
               check.layout.hasContent) {
      ForEachFile(check.layout.content, 0, [&](const Piece& piece, uint64_t start) {
        CompareFile(piece, start, content, game, check, progress);
      });
    }
  } catch (const std::bad_alloc&) {
    // A record too large for this machine's memory refuses the repack.
    check.error = "Out of memory.";
  }
  progress.recordBytes += check.layout.record.storedSize;
}

// Reads the index of a pair; false with the message of the first record
// the extractor refuses.
bool ReadRecords(Pair& pair, std::string& error) {
  io::MemoryInput index(pair.source.index.data(), pair.source.index.size());
  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(index, record); ++number) {
    io::MessageCapture capture;
    if (!unpack::CheckIdxRecord(record, 32 * (uint64_t{number} + 1))) {
      error = pair.source.stem + " record " + std::to_string(number) + ": " + capture.message();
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
    if (check.layout.zrc.chunkCount > 1) lengths.push_back(check.layout.zrc.firstChunkLength);
  }
  return CommonChunkLength(lengths);
}

// The bytes that follow the original data file: each rebuilt record at the
// pair's alignment, staged in a file until they are written (none for a
// dry run).
struct Staging {
  std::string path;  // empty: count only
  platform::FileHandle file;
  uint64_t size = 0;

  bool Add(std::string_view bytes, uint64_t dataLength, uint64_t alignment, uint64_t& offset) {
    const uint64_t end = dataLength + size;
    offset = (end + alignment - 1) / alignment * alignment;
    const std::string padding(static_cast<size_t>(offset - end), '\0');
    size += padding.size() + bytes.size();
    return path.empty() || (Append(file, padding) && Append(file, bytes));
  }
};

struct Totals {
  uint64_t files = 0, bytes = 0, changed = 0, warnings = 0, written = 0;
  std::vector<std::string> leftOut;
};

// Reads the edited files of a record again, as they were compared.
bool ReadEdits(const std::string& game, const RecordCheck& check, EditedFiles& edited,
               Findings& findings) {
  for (const ChangedFile& change : check.changes) {
    std::string& bytes = edited[change.path];
    if (!ReadWholeFile(game + change.path, bytes) || bytes.size() != change.size ||
        Checksum(bytes) != change.checksum) {
      findings.errors.push_back(change.path + ": changed while the repack ran");
      return false;
    }
  }
  return true;
}

const char* RecordForm(const unpack::IdxRecord& record) {
  return record.compression == 0 ? "stored" : "ZRC";
}

// Rebuilds one changed record, checks it, stages it and patches the new
// index. False after an error in `findings`.
bool RebuildRecord(const std::string& game, const Pair& pair, const RecordCheck& check,
                   uint32_t chunkLength, uint64_t alignment, Staging& staging, std::string& index,
                   Findings& findings) {
  std::string bytes, content;
  std::string message;
  RecordLayout layout = check.layout;
  EditedFiles edited;
  if (!ReadRecordBytes(pair, layout.record, bytes) ||
      !DecodeRecord(std::move(bytes), layout, content, message)) {
    findings.errors.push_back(RecordName(layout) + ": cannot be read again");
    return false;
  }
  std::string rebuilt;
  if (!ReadEdits(game, check, edited, findings)) return false;
  MarkEdits(layout.content, edited);
  if (!RebuildContent(layout, content, edited, rebuilt, findings)) return false;
  unpack::IdxRecord record;
  const std::string newBytes = EncodeRecord(layout, rebuilt, chunkLength, record);
  CheckRecord(layout, content, edited, newBytes, record, findings);
  if (!findings.errors.empty()) return false;
  if (!staging.Add(newBytes, pair.source.dataLength, alignment, record.offset)) {
    findings.errors.push_back("cannot write " + staging.path);
    return false;
  }
  const size_t at = 32 * size_t{layout.number};
  PutBigEndian(index, at, record.offset, 8);
  PutBigEndian(index, at + 8, record.unpackedSize, 8);
  PutBigEndian(index, at + 16, record.storedSize, 8);
  std::ostringstream line;
  line << "rebuilt   " << RecordName(layout) << " (" << RecordForm(record) << ", "
       << newBytes.size() << " bytes)";
  findings.lines.push_back(line.str());
  return true;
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
// on the helper threads.
bool CheckPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
                std::vector<std::string>& errors) {
  Progress progress;
  std::vector<std::pair<Pair*, RecordCheck*>> jobs;
  for (auto& pair : pairs) {
    for (RecordCheck& check : pair->records) {
      jobs.push_back({pair.get(), &check});
      progress.totalRecordBytes += check.layout.record.storedSize;
    }
  }
  ForEachInParallel(
      jobs.size(), static_cast<unsigned>(platform::UsableCores()), kBytesInFlight,
      [&](size_t i) { return jobs[i].second->layout.record.storedSize; },
      [&](size_t i) {
        CheckOneRecord(*jobs[i].first, game, *jobs[i].second, progress);
        return jobs[i].second->error.empty();
      },
      [&]() { ShowProgress(progress); });
  EndProgress(progress);
  for (const auto& [pair, check] : jobs) {
    if (!check->error.empty()) {
      errors.push_back(RecordName(check->layout) + " cannot be decoded: " + check->error);
      return false;
    }
    for (const std::string& path : check->missing) errors.push_back(path + ": missing");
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
  ListFilesBelow(game, std::string("LINKDATA") + platform::kPathSeparator, files);
  for (const std::string& file : files) {
    if (derived.count(file) == 0) totals.leftOut.push_back(file);
  }
}

void PrintFindings(const Findings& findings, const RecordCheck& check, Totals& totals) {
  for (const ChangedFile& change : check.changes) std::cout << "changed   " << change.path << "\n";
  for (const std::string& line : findings.lines) std::cout << line << "\n";
  for (const std::string& warning : findings.warnings) std::cout << "warning   " << warning << "\n";
  totals.warnings += findings.warnings.size();
}

void RemoveStaging(const std::vector<NewPair>& pairs) {
  for (const NewPair& pair : pairs) platform::RemoveFile(pair.stagingPath);
}

// Rebuilds and checks each changed record of one pair.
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
  for (const RecordCheck& check : pair.records) {
    if (check.changes.empty()) continue;
    Findings findings;
    const bool rebuilt = RebuildRecord(game, pair, check, chunkLength, alignment, staging,
                                       newPair.index, findings);
    PrintFindings(findings, check, totals);
    errors.insert(errors.end(), findings.errors.begin(), findings.errors.end());
    if (!rebuilt) return false;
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
      return options.output.empty() ? game + "repacked" + platform::kPathSeparator
                                    : options.output;
  }
}

// Finds the game's pairs and reads their indexes.
bool OpenPairs(const std::string& game, std::vector<std::unique_ptr<Pair>>& pairs,
               std::string& error) {
  for (const char* stem : kStems) {
    auto pair = std::make_unique<Pair>();
    std::optional<uint64_t> length;
    bool found;
    if (!FindPair(game, stem, pair->source, found, error)) return false;
    if (!found) continue;
    if (!platform::OpenToRead(pair->source.dataPath, pair->data, length)) {
      error = "cannot read " + pair->source.dataPath;
      return false;
    }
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
