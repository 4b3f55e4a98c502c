// Comparison of a rebuilt record's derivation with the edited tree.
#include "repack/check.h"

#include "classify/destination.h"
#include "repack/compare.h"
#include "repack/derivation.h"

namespace repack {

namespace {

constexpr const char* kLeftOutNow = ": under 4 bytes now; the next extraction leaves it out";

struct Walk {
  const Sources& sources;        // of the record's splices
  const io::ByteSource& before;  // the original content
  const io::ByteSource& after;   // the rebuilt record's content
  const Edits& edits;
  Findings& findings;
};

// What the file `piece`, at `start` of the original content, holds now:
// its edited bytes and their padding, or its original bytes.
class Expected {
 public:
  Expected(const Walk& walk, const Piece& piece, uint64_t start) {
    const auto edit = walk.edits.find(piece.path);
    if (edit == walk.edits.end()) {
      source_ = io::RangeOf(walk.before, start, piece.size);
      return;
    }
    bytes_ = edit->second.bytes;
    bytes_.AppendZeros(edit->second.padding);
    source_ = io::SpliceSource(bytes_, walk.sources);
  }
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;

  const io::ByteSource& source() const { return source_; }

 private:
  io::Splice bytes_;
  io::ByteSource source_;
};

// Whether the `size` bytes at `at` of the rebuilt content are what the file
// `before`, at `start` of the original content, holds now.
bool SameAsExpected(const Walk& walk, const Piece& before, uint64_t start, uint64_t at,
                    uint64_t size) {
  const Expected expected(walk, before, start);
  return expected.source().size == size &&
         io::SameBytes(walk.after, at, expected.source(), 0, size);
}

const Piece* EntryAt(const Piece& container, uint32_t index) {
  for (const Piece& entry : EntriesOf(container)) {
    if (entry.index == index) return &entry;
  }
  return nullptr;
}

void CheckPiece(const Walk& walk, const Piece& before, uint64_t beforeStart, const Piece* after,
                uint64_t afterStart);

// A container that kept its name: every entry in its place, and no other.
void CheckEntries(const Walk& walk, const Piece& before, uint64_t beforeStart, const Piece& after,
                  uint64_t afterStart) {
  for (const Piece& entry : EntriesOf(before)) {
    CheckPiece(walk, entry, beforeStart, EntryAt(after, entry.index), afterStart);
  }
  for (const Piece& entry : EntriesOf(after)) {
    if (EntryAt(before, entry.index) == nullptr) {
      walk.findings.errors.push_back(entry.path + ": would appear, and is not in the tree");
    }
  }
}

// `before` lies at `beforeStart` + its offset in the original content,
// `after` (null when the rebuilt record has no such entry) likewise.
void CheckPiece(const Walk& walk, const Piece& before, uint64_t beforeStart, const Piece* after,
                uint64_t afterStart) {
  if (before.dropped) return;  // under 4 bytes from the start: no file either way
  const uint64_t start = beforeStart + before.offset;
  Findings& findings = walk.findings;
  const bool isFile = !IsContainer(before);
  if (isFile && classify::IsDropped(Expected(walk, before, start).source().size)) {
    // An empty slot, or a file the extraction deletes.
    if (after == nullptr || after->dropped) {
      findings.warnings.push_back(before.path + kLeftOutNow);
      return;
    }
  }
  if (after == nullptr || after->dropped) {
    findings.errors.push_back(before.path + ": does not come back from the rebuilt record");
    return;
  }
  if (!isFile && after->path == before.path) {
    return CheckEntries(walk, before, start, *after, afterStart + after->offset);
  }
  if (isFile && !SameAsExpected(walk, before, start, afterStart + after->offset, after->size)) {
    findings.errors.push_back(before.path + ": does not come back byte for byte");
  } else if (!isFile) {
    findings.warnings.push_back(before.path +
                                ": its table no longer passes its shape test; the next "
                                "extraction gives " +
                                after->path + " and not its entries");
  } else if (after->path != before.path) {
    findings.warnings.push_back(before.path +
                                ": its content now reads as another kind; the "
                                "next extraction gives " +
                                after->path);
  }
}

}  // namespace

void CheckRecord(const RecordLayout& layout, RecordContent& originalContent, const Edits& edits,
                 const Sources& sources, const io::Splice& bytes, const unpack::IdxRecord& record,
                 Findings& findings) {
  const io::ByteSource& original = *sources[kOriginalContent];
  const auto refuse = [&](const std::string& message) {
    findings.errors.push_back(RecordName(layout) +
                              ": the rebuilt record does not decode: " + message);
  };
  io::Status status = unpack::CheckIdxRecord(record, layout.number);
  if (!status.ok) return refuse(status.message);
  const io::ByteSource newBytes = io::SpliceSource(bytes, sources);
  RecordContent content(record, newBytes);
  content.Reuses(originalContent);
  status = content.Open();
  if (!status.ok) return refuse(status.message);
  if (!content.HasContent()) {
    findings.warnings.push_back(ContentOf(layout).path + kLeftOutNow);
    return;
  }
  // The content the rebuild meant to give: its size is what the index now says.
  const io::ByteSource after = content.Source(record.unpackedSize);
  RecordLayout rebuilt;
  rebuilt.pair = layout.pair;
  rebuilt.number = layout.number;
  rebuilt.record = record;
  status = DeriveContent(after, rebuilt, [](const Piece&, uint64_t) {});
  if (status.ok) {
    const Walk walk{sources, original, after, edits, findings};
    CheckPiece(walk, ContentOf(layout), 0, &ContentOf(rebuilt), 0);
    status = content.Finish();
  }
  if (status.ok && content.Size() != record.unpackedSize) status = io::Fail("its size differs");
  if (!status.ok) refuse(FailureOf(status));
}

}  // namespace repack
