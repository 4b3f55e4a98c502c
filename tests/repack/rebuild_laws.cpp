// The laws of the rebuild, over the repack library's own steps.
#include "repack/rebuild_laws.h"

#include <map>
#include <set>

#include "io/byte_source.h"
#include "io/splice.h"
#include "repack/check.h"
#include "repack/compare.h"
#include "repack/derivation.h"
#include "repack/rebuild.h"
#include "unpack/pk.h"

namespace repack_laws {

namespace {

using repack::Piece;

// The length EncodeRecord is given for chunks it packs anew.
constexpr uint32_t kChunkLength = 4096;

// A record's derivation: its files by path, with where they lie.
struct Derived {
  repack::RecordLayout layout;
  // The start is an offset into `content`, which is how an edit is later matched with the chunks
  // it touches.
  std::map<std::string, std::pair<uint64_t, std::string>> files;  // path -> start, bytes
  std::set<std::string> containers;
  unpack::ZrcOriginal chunks;
  std::string content;
  // Derive can succeed with this false, so a caller has to look at both.
  bool hasContent = false;
};

// Walks the piece and its entries depth first and keeps the path of every container, so that a
// rebuild that loses a container is noticed even if it held no file.
void Containers(const Piece& piece, std::set<std::string>& containers) {
  if (repack::IsContainer(piece)) containers.insert(piece.path);
  for (const Piece& entry : repack::EntriesOf(piece)) Containers(entry, containers);
}

// Decodes and derives the record whose bytes `bytes` are; a record that
// gives no file gives no files. False when the extraction would refuse it.
bool Derive(const unpack::IdxRecord& record, const io::ByteSource& bytes, Derived& derived) {
  repack::RecordContent content(record, bytes);
  // The order counts: the record is opened before it is asked for content, and finished before its
  // size and chunks are taken.
  if (!content.Open().ok) return false;
  derived.hasContent = content.HasContent();
  if (!derived.hasContent) return true;
  if (!content.Finish().ok) return false;
  const io::ByteSource source = content.Source(content.Size());
  if (!io::ReadAll(source, derived.content)) return false;
  derived.layout.record = record;
  const io::ByteSource memory = io::MemorySource(derived.content);
  const io::Status status =
      repack::DeriveContent(memory, derived.layout, [&](const Piece& file, uint64_t start) {
        // Each file's bytes are cut from the decoded content at the start that the derivation
        // reports.
        derived.files[file.path] = {start, derived.content.substr(start, file.size)};
      });
  Containers(repack::ContentOf(derived.layout), derived.containers);
  derived.chunks = content.Chunks();
  // The status is held back until here; after a failure `derived` is only partly right, and the
  // callers drop it.
  return status.ok;
}

// A rebuild of the record around `now` (new bytes by path).
struct Rebuild {
  repack::Edits edits;
  // The file at place i is source kFirstEdited + i in the splices. Edited() hands out pointers
  // into this vector, so it may not grow while they are in use.
  std::vector<io::ByteSource> files;  // the new bytes, in the order of `now`
  repack::Findings findings;
  io::Splice bytes;
  unpack::IdxRecord record;

  repack::Sources Edited() const {
    repack::Sources edited;
    for (const io::ByteSource& file : files) edited.push_back(&file);
    return edited;
  }
};

// A splice is a list of runs, each naming a source, so its bytes can be read only with the same
// sources, in the same numbering, that the rebuild used.
std::string ReadSplice(const io::Splice& splice, const io::ByteSource& content,
                       const io::ByteSource& bytes, const Rebuild& rebuild) {
  std::string read;
  io::ReadAll(
      io::SpliceSource(splice, repack::RecordSources(content, bytes, nullptr, rebuild.Edited())),
      read);
  return read;
}

// Goes through the rebuild in order: compare each new file with its original, mark the edits in
// the layout, rebuild the content, encode the record and check the result. Each path in `now` must
// be a file of `original`, or at() throws.
void RunRebuild(const Derived& original, const io::ByteSource& content, const io::ByteSource& bytes,
                const std::map<std::string, std::string>& now, Rebuild& rebuild) {
  for (const auto& [path, edited] : now) {
    const auto& [start, before] = original.files.at(path);
    // Taken before the file is added, so the first edit gets kFirstEdited itself and the third
    // kFirstEdited + 2.
    const int source = repack::kFirstEdited + static_cast<int>(rebuild.files.size());
    rebuild.files.push_back(io::MemorySource(edited));
    const io::Status status =
        repack::EditOf(rebuild.files.back(), source, content, start, before.size(), nullptr,
                       original.chunks.chunks, rebuild.edits[path].bytes);
    // The loop goes on after a failure, so every bad edit is reported before the rebuild stops
    // below.
    if (!status.ok) rebuild.findings.errors.push_back(path + ": " + status.message);
  }
  // A copy, since marking changes the layout and the laws still need the original.
  repack::RecordLayout layout = original.layout;
  repack::MarkEdits(repack::OwnContent(layout), rebuild.edits);
  io::Splice newContent;
  if (!rebuild.findings.errors.empty() ||
      !repack::RebuildContent(layout, content, rebuild.edits, newContent, rebuild.findings)) {
    return;
  }
  const io::Status status =
      repack::EncodeRecord(layout, original.chunks, newContent,
                           repack::RecordSources(content, bytes, nullptr, rebuild.Edited()),
                           kChunkLength, rebuild.bytes, rebuild.record);
  if (!status.ok) {
    rebuild.findings.errors.push_back(status.message);
    return;
  }
  // The check reads the original as repack does: decoded chunk by chunk.
  repack::RecordContent originalContent(original.layout.record, bytes);
  if (!originalContent.Open().ok) return rebuild.findings.errors.push_back("no original");
  // The chunks are known from Derive, so they are handed over here instead of calling Finish
  // again.
  originalContent.UseChunks(original.chunks);
  const io::ByteSource decoded = originalContent.Source(originalContent.Size());
  repack::CheckRecord(layout, originalContent, rebuild.edits,
                      repack::RecordSources(decoded, bytes, nullptr, rebuild.Edited()),
                      rebuild.bytes, rebuild.record, rebuild.findings);
}

// Whether a warning names `path` or a container that holds it.
bool IsWarned(const std::vector<std::string>& warnings, const std::string& path) {
  for (const std::string& warning : warnings) {
    // A warning begins with the path it is about, then ": ". Without that mark, the whole text is
    // taken as the path.
    const std::string named = warning.substr(0, warning.find(": "));
    const std::string folder = unpack::EntryFolder(named);
    if (path == named || path.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

// The stored bytes of the original chunks with output that no edit touches.
uint64_t UntouchedChunkBytes(const Derived& original,
                             const std::map<std::string, std::string>& now) {
  // A chunk counts as touched only if a byte that really differs falls in its range. For a chunk
  // of content 64 to 127 and a file starting at 60, a change at byte 10 lands on 70 and touches
  // it; one at byte 3 lands on 63 and does not. Each edit must be as long as its original, which
  // the caller makes sure of.
  uint64_t untouched = 0;
  for (const unpack::ZrcChunk& chunk : original.chunks.chunks) {
    bool touched = false;
    for (const auto& [path, edited] : now) {
      const auto& [start, before] = original.files.at(path);
      for (size_t i = 0; i < before.size() && !touched; ++i) {
        const uint64_t at = start + i;
        touched = before[i] != edited[i] && at >= chunk.contentOffset &&
                  at < chunk.contentOffset + chunk.contentSize;
      }
    }
    if (!touched && chunk.contentSize > 0) untouched += chunk.size;
  }
  return untouched;
}

// Counts only runs from the stored bytes of the original record; runs of its decoded content are
// not kept chunks.
uint64_t KeptBytes(const io::Splice& splice) {
  uint64_t kept = 0;
  for (const io::Splice::Run& run : splice.runs()) {
    if (run.source == repack::kOriginalBytes) kept += run.size;
  }
  return kept;
}

// Decodes the new record afresh and holds it against the original with the edits put in. What a
// warning names is left out, as the rebuild has already said that it may not come back.
void CheckEditedLaws(const Derived& original, const Rebuild& rebuild,
                     const std::map<std::string, std::string>& now, const io::ByteSource& content,
                     const io::ByteSource& bytes, Outcome& outcome) {
  const std::string newBytes = ReadSplice(rebuild.bytes, content, bytes, rebuild);
  Derived again;
  if (!Derive(rebuild.record, io::MemorySource(newBytes), again)) {
    outcome.broken.push_back("a checked record does not decode");
    return;
  }
  for (const auto& [path, file] : original.files) {
    if (IsWarned(outcome.warnings, path)) continue;
    const auto edit = now.find(path);
    std::string expected = edit == now.end() ? file.second : edit->second;
    // The rebuild may pad an edit with zeros, and these come back as part of the file.
    if (edit != now.end()) expected.append(rebuild.edits.at(path).padding, '\0');
    const auto found = again.files.find(path);
    if (found == again.files.end() || found->second.second != expected) {
      outcome.broken.push_back(path + ": does not come back as edited");
    }
  }
  for (const std::string& container : original.containers) {
    if (!IsWarned(outcome.warnings, container) && again.containers.count(container) == 0) {
      outcome.broken.push_back(container + ": its entry folder is gone");
    }
  }
  bool sameSizes = true;
  std::string expectedContent = original.content;
  for (const auto& [path, edited] : now) {
    const auto& [start, before] = original.files.at(path);
    sameSizes = sameSizes && edited.size() == before.size();
    // Edits of equal length leave all later offsets valid. Once one size differs, the content is
    // no longer compared, so it need not be kept up.
    if (sameSizes) expectedContent.replace(start, edited.size(), edited);
  }
  // Edits of entries that overlap each other or their table can break a
  // shape, which a warning says; then the bytes are not the edits' alone.
  if (!sameSizes || !outcome.warnings.empty()) return;
  if (again.content != expectedContent) {
    outcome.broken.push_back("an edit in place changed other bytes");
  }
  // At least this much must be kept, not exactly, since the splice may reuse other original bytes
  // too.
  if (original.layout.record.compression == unpack::kZrcRecord &&
      KeptBytes(rebuild.bytes) < UntouchedChunkBytes(original, now)) {
    outcome.broken.push_back("a chunk that no edit touches was packed again");
  }
}

}  // namespace

Outcome CheckLaws(const Record& record, const EditFile& edit) {
  Outcome outcome;
  const io::ByteSource bytes = io::MemorySource(record.bytes);
  Derived original;
  // A record that does not decode breaks no law; the caller sees it by `decoded` staying false.
  if (!Derive(record.record, bytes, original) || !original.hasContent) return outcome;
  outcome.decoded = true;
  outcome.files = original.files.size();
  const io::ByteSource content = io::MemorySource(original.content);

  // Every file given again as it was rebuilds every container to its bytes.
  std::map<std::string, std::string> same;
  for (const auto& [path, file] : original.files) same[path] = file.second;
  Rebuild unchanged;
  RunRebuild(original, content, bytes, same, unchanged);
  const std::string rebuilt = ReadSplice(unchanged.bytes, content, bytes, unchanged);
  // A ZRC record must give its stored bytes again, and any other record its content.
  if (!unchanged.findings.errors.empty() || !unchanged.findings.warnings.empty() ||
      (original.layout.record.compression == unpack::kZrcRecord ? rebuilt != record.bytes
                                                                : rebuilt != original.content)) {
    outcome.broken.push_back("unchanged files do not rebuild the original bytes");
  }

  std::map<std::string, std::string> now;
  for (const auto& [path, file] : original.files) {
    std::string edited = edit(path, file.second);
    // Only files that the edit really changed are passed on, so returning the same bytes means no
    // edit.
    if (edited != file.second) now[path] = std::move(edited);
  }
  outcome.edited = now.size();
  if (now.empty()) return outcome;
  Rebuild rebuild;
  RunRebuild(original, content, bytes, now, rebuild);
  // Copied before the laws are checked, because CheckEditedLaws reads the warnings from `outcome`.
  outcome.errors = rebuild.findings.errors;
  outcome.warnings = rebuild.findings.warnings;
  if (outcome.errors.empty()) CheckEditedLaws(original, rebuild, now, content, bytes, outcome);
  return outcome;
}

std::vector<Record> RecordsOf(const std::string& index, const std::string& data) {
  std::vector<Record> records;
  io::SourceInput input(io::MemorySource(index));
  unpack::IdxRecord record;
  for (uint32_t number = 0; unpack::ReadIdxRecord(input, record); ++number) {
    if (!unpack::CheckIdxRecord(record, number).ok) break;
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes of data, a
    // record of 20 at offset 90 is skipped because 20 > 10. Later records are still read, while a
    // record that fails its own check ends the list.
    if (record.offset > data.size() || record.storedSize > data.size() - record.offset) continue;
    records.push_back({record, data.substr(record.offset, record.storedSize)});
  }
  return records;
}

}  // namespace repack_laws
