// The rebuild and check of every changed record, and its staging.
#include "repack/rebuild_pass.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

#include "parallel/work_ahead.h"
#include "repack/check.h"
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
bool ReadEdits(const RecordCheck& check, const io::ByteSource& original, Edits& edits,
               Findings& findings) {
  const auto places = FilePlaces(check.layout);
  for (const ChangedFile& change : check.changes) {
    const auto& [start, size] = places.at(change.path);
    OpenFile file;
    if (!OpenChanged(change.from, change.file, file)) {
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
// work of a helper. A ZRC record takes its own chunk length, or else the
// pair's, `chunkLength`. Errors end up in the findings.
void RebuildRecord(const Pair& pair, const RecordCheck& check, uint32_t chunkLength,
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
  if (!ReadEdits(check, original, edits, findings)) return;
  MarkEdits(layout.content, edits);
  io::Splice newContent;
  if (!RebuildContent(layout, original, edits, newContent, findings)) return;
  const io::Status status =
      EncodeRecord(layout, check.chunks, newContent, original,
                   unpack::ChunkLengthOf(check.chunks, chunkLength), rebuilt.bytes, rebuilt.record);
  if (!status.ok) {
    findings.errors.push_back(RecordName(layout) + ": cannot be rebuilt: " + status.message);
    return;
  }
  CheckRecord(layout, content, edits, rebuilt.bytes, rebuilt.record, findings);
  for (const ChangedFile& change : check.changes) {
    rebuilt.padding.push_back(edits[change.path].padding);
  }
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
    offset = unpack::AppendedRecordOffset(end, alignment);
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

// Stages one rebuilt record and patches the new index.
bool StageRecord(const Pair& pair, const RecordCheck& check, RebuiltRecord& rebuilt,
                 uint64_t alignment, Staging& staging, std::string& index,
                 std::vector<std::string>& errors) {
  unpack::IdxRecord& record = rebuilt.record;
  if (!staging.Add(pair, check.layout.record, rebuilt.bytes, alignment, record.offset)) {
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
    RebuildRecord(pair, *changed[i], chunkLength, result);
    return reserve(HeldBytes(result.bytes));
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    RebuiltRecord own;
    RebuiltRecord* rebuilt = ahead.Take(i);
    if (rebuilt == nullptr) {
      RebuildRecord(pair, *changed[i], chunkLength, own);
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
