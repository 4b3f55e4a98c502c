// The rebuild and check of every changed record, and its staging.
#include "repack/rebuild_pass.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "parallel/work_ahead.h"
#include "repack/check.h"
#include "repack/compare.h"
#include "repack/derivation.h"
#include "repack/files.h"
#include "repack/rebuild.h"

namespace repack {

namespace {

uint64_t RecordAlignment(const Pair& pair) {
  std::vector<unpack::IdxRecord> records;
  for (const RecordCheck& check : pair.records) records.push_back(check.layout.record);
  return unpack::RecordAlignment(records);
}

// The output length of the first chunk of a ZRC record of several chunks;
// none for any other record. A record the first pass did not derive has
// its first chunk decoded for it.
std::optional<uint64_t> FirstChunkLength(const Pair& pair, const RecordCheck& check) {
  if (const std::optional<uint64_t> own = unpack::OwnChunkLength(check.chunks)) return own;
  io::ByteSource bytes;
  if (check.touched || check.layout.record.compression != unpack::kZrcRecord ||
      !RecordBytes(pair, check.layout.record, bytes)) {
    return std::nullopt;
  }
  RecordContent content(check.layout.record, bytes);
  char first;
  if (!content.Open().ok || content.ChunkCount() < 2 || !content.Source(1).read(0, &first, 1)) {
    return std::nullopt;
  }
  return content.Chunks().chunks.front().contentSize;
}

// The chunk length of the pair: the most common output length of the first
// chunk of its ZRC records of several chunks, all of them, whether the new
// files touch them or not; found on the helpers.
uint32_t PairChunkLength(const Pair& pair) {
  using Length = std::optional<uint64_t>;
  using Ahead = parallel::WorkAhead<Length>;
  Ahead ahead(pair.records.size(), [&pair](size_t i, Length& length, const Ahead::Reserve&) {
    length = FirstChunkLength(pair, pair.records[i]);
    return true;
  });
  std::vector<uint64_t> lengths;
  for (size_t i = 0; i < pair.records.size(); ++i) {
    const Length* found = ahead.Take(i);
    const Length length = found != nullptr ? *found : FirstChunkLength(pair, pair.records[i]);
    if (length) lengths.push_back(*length);
  }
  return unpack::CommonChunkLength(lengths);
}

// Whether a changed record of the pair takes the pair's chunk length.
bool NeedsPairChunkLength(const std::vector<const RecordCheck*>& changed) {
  return std::any_of(changed.begin(), changed.end(), [](const RecordCheck* check) {
    return check->layout.record.compression == unpack::kZrcRecord &&
           !unpack::OwnChunkLength(check->chunks);
  });
}

// The most bytes of new chunks that a rebuilt record holds; the others go
// to a temporary file.
constexpr uint64_t kMostHeldChunks = 16 * 1024 * 1024;

// A changed record rebuilt and checked, ready to be staged.
struct RebuiltRecord {
  Findings findings;
  std::vector<uint64_t> padding;  // of each change
  // Over the record's own bytes in the data file, its new chunks and its
  // edited files.
  io::Splice bytes;
  unpack::IdxRecord record;
  std::unique_ptr<TemporaryBytes> newChunks;
  std::unique_ptr<ChangedFiles> files;  // file i: the record's change i
};

// Where a file of the record lies in its content, by path.
std::map<std::string, std::pair<uint64_t, uint64_t>> FilePlaces(const RecordLayout& layout) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> places;
  ForEachFile(ContentOf(layout), 0, [&](const Piece& piece, uint64_t start) {
    places[piece.path] = {start, piece.size};
  });
  return places;
}

// Describes every changed file of a record by what it shares with its
// original.
bool ReadEdits(const RecordCheck& check, const io::ByteSource& original, ChangedFiles& files,
               Edits& edits, Findings& findings) {
  const auto places = FilePlaces(check.layout);
  for (size_t i = 0; i < check.changes.size(); ++i) {
    const ChangedFile& change = check.changes[i];
    const auto& [start, size] = places.at(change.path);
    if (files.Handle(i) == nullptr) return false;
    const Runs* differences = change.file.differencesKnown ? &change.file.differences : nullptr;
    const io::Status status =
        EditOf(files.Source(i), kFirstEdited + static_cast<int>(i), original, start, size,
               differences, check.chunks.chunks, edits[change.path].bytes);
    if (!status.ok) {
      findings.errors.push_back(change.path + ": " + status.message);
      return false;
    }
  }
  return true;
}

// The record's edited files, one for each change.
std::unique_ptr<ChangedFiles> FilesOf(const RecordCheck& check) {
  std::vector<std::pair<std::string, platform::FileStamp>> files;
  for (const ChangedFile& change : check.changes) files.push_back({change.from, change.file.stamp});
  return std::make_unique<ChangedFiles>(files);
}

std::string ChangedWhileRunning(const RecordCheck& check, const ChangedFiles& files) {
  return check.changes[*files.Changed()].path + ": changed while the repack ran";
}

// Rebuilds one changed record around its edited files and checks it. A ZRC
// record takes its own chunk length, or else the pair's, `chunkLength`.
// Errors end up in the findings.
void RebuildAndCheck(const Pair& pair, const RecordCheck& check, uint32_t chunkLength,
                     RebuiltRecord& rebuilt) {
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
  if (!ReadEdits(check, original, *rebuilt.files, edits, findings)) return;
  MarkEdits(OwnContent(layout), edits);
  io::Splice newContent;
  if (!RebuildContent(layout, original, edits, newContent, findings)) return;
  Sources edited;
  for (size_t i = 0; i < rebuilt.files->Count(); ++i) edited.push_back(&rebuilt.files->Source(i));
  const Sources sources =
      RecordSources(original, content.Bytes(), &rebuilt.newChunks->source(), edited);
  const io::Status status = EncodeRecord(
      layout, check.chunks, newContent, sources, unpack::ChunkLengthOf(check.chunks, chunkLength),
      rebuilt.bytes, rebuilt.record, HoldUpTo(kMostHeldChunks, *rebuilt.newChunks));
  if (!status.ok) {
    findings.errors.push_back(RecordName(layout) + ": cannot be rebuilt: " + status.message);
    return;
  }
  CheckRecord(layout, content, edits, sources, rebuilt.bytes, rebuilt.record, findings);
  for (const ChangedFile& change : check.changes) {
    rebuilt.padding.push_back(edits[change.path].padding);
  }
}

// RebuildAndCheck, the work of a helper, its new chunks that are not held
// in a temporary file in `folder` (none: the system's). An edited file
// found changed while it was read gives the one error that says so; the
// files are closed until the record is staged.
void RebuildRecord(const Pair& pair, const RecordCheck& check, uint32_t chunkLength,
                   const std::string& folder, RebuiltRecord& rebuilt) {
  rebuilt.newChunks = std::make_unique<TemporaryBytes>(folder);
  rebuilt.files = FilesOf(check);
  RebuildAndCheck(pair, check, chunkLength, rebuilt);
  if (!rebuilt.files->Close()) {
    rebuilt.findings.errors = {ChangedWhileRunning(check, *rebuilt.files)};
  }
}

// Bytes held in memory by a rebuilt record; one with new chunks in a
// temporary file counts as holding all it may, so that few such files are
// open at once.
uint64_t HeldBytes(const RebuiltRecord& rebuilt) {
  uint64_t held = 0;
  for (const io::Splice::Run& run : rebuilt.bytes.runs()) {
    if (run.source == io::Splice::kHeld) held += run.size;
  }
  return rebuilt.newChunks->source().size > 0 ? std::max(held, kMostHeldChunks) : held;
}

// The bytes that follow the original data file: each rebuilt record at the
// pair's alignment, staged in a file until they are written (none for a
// dry run).
struct Staging {
  std::string path;  // empty: count only
  platform::FileHandle file;
  uint64_t size = 0;

  // Appends the bytes of the record, rebuilt from `original`, copying its
  // runs of the data file, of its new chunks and of its edited files inside
  // the kernel; `offset` receives where they begin.
  bool Add(const Pair& pair, const unpack::IdxRecord& original, RebuiltRecord& rebuilt,
           uint64_t alignment, uint64_t& offset) {
    const uint64_t end = pair.source.dataLength + size;
    offset = unpack::AppendedRecordOffset(end, alignment);
    io::Splice all;
    all.AppendZeros(offset - end);
    all.Append(rebuilt.bytes);
    size += all.size();
    if (path.empty()) return true;
    for (const io::Splice::Run& run : all.runs()) {
      if (!WriteRun(pair, original, rebuilt, run)) return false;
    }
    return true;
  }

 private:
  bool WriteRun(const Pair& pair, const unpack::IdxRecord& original, RebuiltRecord& rebuilt,
                const io::Splice::Run& run) {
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
    // The original's runs: a stored record's content is its own bytes; a
    // ZRC record's splice refers to its bytes only.
    const platform::FileHandle* from = &pair.data;
    uint64_t at = original.offset + run.offset;
    if (run.source == kNewChunks) {
      from = &rebuilt.newChunks->handle();
      at = run.offset;
    } else if (run.source >= kFirstEdited) {
      from = rebuilt.files->Handle(static_cast<size_t>(run.source - kFirstEdited));
      at = run.offset;
    }
    return from != nullptr &&
           platform::CopyRange(*from, at, run.size, file) == platform::CopyResult::kCopied;
  }
};

const char* RecordForm(const unpack::IdxRecord& record) {
  return record.compression == unpack::kStoredRecord ? "stored" : "ZRC";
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

// Stages one rebuilt record and patches the new index. Its edited files
// must still be those compared once their bytes are staged.
bool StageRecord(const Pair& pair, const RecordCheck& check, RebuiltRecord& rebuilt,
                 uint64_t alignment, Staging& staging, std::string& index,
                 std::vector<std::string>& errors) {
  unpack::IdxRecord& record = rebuilt.record;
  const bool staged = staging.Add(pair, check.layout.record, rebuilt, alignment, record.offset);
  if (!rebuilt.files->Close()) {
    errors.push_back(ChangedWhileRunning(check, *rebuilt.files));
    return false;
  }
  if (!staged) {
    errors.push_back("cannot write " + staging.path);
    return false;
  }
  unpack::PatchIdxRecord(index, check.layout.number, record);
  std::cout << "rebuilt   " << RecordName(check.layout) << " (" << RecordForm(record) << ", "
            << rebuilt.bytes.size() << " bytes)\n";
  return true;
}

// Rebuilds and checks each changed record of one pair, the helpers working
// ahead of the driver, which prints and stages each in turn.
bool RebuildPair(const Pair& pair, const std::string& folder, NewPair& newPair, Totals& totals,
                 std::vector<std::string>& errors) {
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
  // Found only when needed: records the first pass did not derive have a
  // chunk decoded for it.
  const uint32_t chunkLength = NeedsPairChunkLength(changed) ? PairChunkLength(pair) : 0;
  using Ahead = parallel::WorkAhead<RebuiltRecord>;
  Ahead ahead(changed.size(), [&](size_t i, RebuiltRecord& result, const Ahead::Reserve& reserve) {
    RebuildRecord(pair, *changed[i], chunkLength, folder, result);
    return reserve(HeldBytes(result));
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    RebuiltRecord own;
    RebuiltRecord* rebuilt = ahead.Take(i);
    if (rebuilt == nullptr) {
      RebuildRecord(pair, *changed[i], chunkLength, folder, own);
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

bool HasChanges(const Pair& pair) {
  return std::any_of(pair.records.begin(), pair.records.end(),
                     [](const RecordCheck& check) { return !check.changes.empty(); });
}

}  // namespace

bool RebuildPairs(const std::vector<std::unique_ptr<Pair>>& pairs, const std::string& folder,
                  std::vector<NewPair>& newPairs, Totals& totals,
                  std::vector<std::string>& errors) {
  for (const auto& pair : pairs) {
    if (!HasChanges(*pair)) continue;
    newPairs.emplace_back();
    if (!RebuildPair(*pair, folder, newPairs.back(), totals, errors)) return false;
    totals.written += newPairs.back().appended + newPairs.back().index.size();
  }
  return true;
}

}  // namespace repack
