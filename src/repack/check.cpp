// Comparison of a rebuilt record's derivation with the edited tree.
#include "repack/check.h"

#include "io/binary_read.h"

namespace repack {

namespace {

constexpr const char* kLeftOutNow = ": under 4 bytes now; the next extraction leaves it out";

struct Walk {
  std::string_view before;  // the original content
  std::string_view after;   // the rebuilt record's content
  const EditedFiles& edited;
  Findings& findings;
};

// The bytes the file `piece` should hold now.
std::string_view Expected(const Walk& walk, const Piece& piece, uint64_t start) {
  const auto edit = walk.edited.find(piece.path);
  if (edit != walk.edited.end()) return edit->second;
  return walk.before.substr(start, piece.size);
}

const Piece* EntryAt(const Piece& container, uint32_t index) {
  for (const Piece& entry : container.entries) {
    if (entry.index == index) return &entry;
  }
  return nullptr;
}

void CheckPiece(const Walk& walk, const Piece& before, uint64_t beforeStart, const Piece* after,
                uint64_t afterStart);

// A container that kept its name: every entry in its place, and no other.
void CheckEntries(const Walk& walk, const Piece& before, uint64_t beforeStart, const Piece& after,
                  uint64_t afterStart) {
  for (const Piece& entry : before.entries) {
    CheckPiece(walk, entry, beforeStart, EntryAt(after, entry.index), afterStart);
  }
  for (const Piece& entry : after.entries) {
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
  if (isFile && Expected(walk, before, start).size() < 4) {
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
  const std::string_view now = walk.after.substr(afterStart + after->offset, after->size);
  if (isFile && now != Expected(walk, before, start)) {
    findings.errors.push_back(before.path + ": does not come back byte for byte");
  } else if (!isFile) {
    findings.warnings.push_back(before.path +
                                ": its table no longer passes its shape test; the next "
                                "extraction gives " + after->path + " and not its entries");
  } else if (after->path != before.path) {
    findings.warnings.push_back(before.path + ": its content now reads as another kind; the "
                                "next extraction gives " + after->path);
  }
}

}  // namespace

void CheckRecord(const RecordLayout& original, std::string_view originalContent,
                 const EditedFiles& edited, const std::string& bytes,
                 const unpack::IdxRecord& record, Findings& findings) {
  RecordLayout rebuilt;
  rebuilt.stem = original.stem;
  rebuilt.number = original.number;
  rebuilt.record = record;
  std::string content, message;
  bool decoded;
  {
    io::MessageCapture capture;
    decoded = unpack::CheckIdxRecord(record, 32 * (uint64_t{original.number} + 1));
    message = capture.message();
  }
  if (!decoded || !DeriveRecord(bytes, rebuilt, content, message)) {
    findings.errors.push_back(RecordName(original) + ": the rebuilt record does not decode: " +
                              message);
    return;
  }
  const Walk walk{originalContent, content, edited, findings};
  if (!rebuilt.hasContent) {
    findings.warnings.push_back(original.content.path + kLeftOutNow);
    return;
  }
  CheckPiece(walk, original.content, 0, &rebuilt.content, 0);
}

}  // namespace repack
