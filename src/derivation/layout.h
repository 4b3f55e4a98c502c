// Where every piece of a record ends up in the extracted tree, derived from
// the record's content with the extractor's own readers and naming rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classify/content_type.h"
#include "io/byte_source.h"
#include "io/status.h"
#include "unpack/linkdata.h"
#include "unpack/pk.h"

namespace derivation {

// The longest path from the game folder that the derivation follows:
// containers nested so deep that their entry folder's path is longer are
// refused.
constexpr size_t kLongestPath = 1024;

// A value behind a pointer, in the room of one, copied with its holder.
template <typename T>
class Held {
 public:
  Held() = default;
  explicit Held(T value) : held_(std::make_unique<T>(std::move(value))) {}
  Held(const Held& other) : held_(CopyOf(other)) {}
  Held& operator=(const Held& other) {
    held_ = CopyOf(other);
    return *this;
  }
  Held(Held&&) = default;
  Held& operator=(Held&&) = default;

  explicit operator bool() const { return held_ != nullptr; }
  const T& operator*() const { return *held_; }
  const T* operator->() const { return held_.get(); }
  T& operator*() { return *held_; }
  T* operator->() { return held_.get(); }

 private:
  static std::unique_ptr<T> CopyOf(const Held& other) {
    return other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
  }
  std::unique_ptr<T> held_;
};

struct Piece;

// What only a container holds: its table's shape and its entries, whose
// offsets, sizes and indexes are the places of its table.
struct Inside {
  unpack::PkFormat format = unpack::PkFormat::kPk1;
  uint32_t records = 0;        // records (PK2: sizes) in its table
  std::vector<Piece> entries;  // its non-empty entries, in table order
};

// One piece of a record: a file of the extracted tree, or a container that
// the extraction unpacks into an entry folder.
// Held for every piece of the game, its fields ordered so that no room is
// left between them.
struct Piece {
  // From the game folder; a container's own name (".../0007.pk1"). None
  // once ForgetWritten frees it.
  std::string path;
  uint64_t offset = 0;  // where its bytes lie in its container's bytes
  uint64_t size = 0;
  uint32_t index = 0;  // entry index in its container
  classify::ContentType type = classify::ContentType::Unknown;
  bool written = false;  // its file was written whole while its record was derived
  bool dropped = false;  // under 4 bytes: the extraction deletes it
  bool changed = false;  // it, or an entry of it, is edited (MarkEdits)
  Held<Inside> inside;   // a container's, none for a file
};

bool IsContainer(const Piece& piece);

// The entries of a container; none for a file.
const std::vector<Piece>& EntriesOf(const Piece& piece);

// One record of a pair and what it became.
struct RecordLayout {
  unpack::IdxRecord record;
  uint32_t number = 0;
  uint8_t pair = 0;         // 0: LINKDATA, 1: LINKDATA2
  bool hasContent = false;  // false: no bytes, or a ZRC container without chunks
  // Its content was one file, written whole, whose piece is freed.
  bool contentFreed = false;
  // The record's content, at offset 0, once it is derived with content and
  // until it is freed: read through ContentOf, changed through OwnContent.
  Held<Piece> heldContent;
};

// The piece of a record's content that is one file written whole, without
// a path: shared, read-only, by every record whose own piece is freed.
const Piece& WrittenFilePiece();

// An empty piece: the content of a record not derived with content.
const Piece& NoContentPiece();

// The content piece of `layout`: its own once it is derived with content;
// once freed, the shared piece of a written file; else an empty piece.
// Read for every record by every stage, so made where it is called.
inline const Piece& ContentOf(const RecordLayout& layout) {
  if (layout.heldContent) return *layout.heldContent;
  return layout.contentFreed ? WrittenFilePiece() : NoContentPiece();
}

// The content piece of `layout`, its own to change: made as ContentOf
// gives it when it holds none.
Piece& OwnContent(RecordLayout& layout);

// The pieces `layout` holds: its own content piece, if it holds one, and
// every entry below it.
size_t HeldPieces(const RecordLayout& layout);

// Frees the content piece of `layout`, a file written whole whose path is
// freed: nothing else of it is read any more, and ContentOf gives the
// shared piece of such a file from then on.
void FreeWrittenContent(RecordLayout& layout);

// Called for every file of the tree a record gives, as the derivation meets
// it, with where its bytes begin in the record's content.
using FileVisitor = std::function<void(const Piece& file, uint64_t start)>;

// Derives what `content` (of a record with content) becomes: its kind, its
// path, and for containers every entry, down to the last level. Fails with
// the extractor's message.
io::Status DeriveContent(const io::ByteSource& content, RecordLayout& layout,
                         const FileVisitor& visit);

// Calls `visit` for every piece that is a file of the tree (not dropped,
// not a container), with its bytes' offset in the record's content; the
// pieces are given as `piece` is, to change or not.
template <typename PieceOrConst, typename Visit>
void ForEachFile(PieceOrConst& piece, uint64_t start, const Visit& visit) {
  if (piece.dropped) return;
  if (!IsContainer(piece)) return visit(piece, start + piece.offset);
  if (!piece.inside) return;
  for (PieceOrConst& entry : piece.inside->entries) ForEachFile(entry, start + piece.offset, visit);
}

// The stem of the record's pair, "LINKDATA" or "LINKDATA2": made once, as
// the paths of every record name it.
inline const std::string& StemOf(const RecordLayout& layout) {
  static const std::string stems[] = {unpack::kPairStems[0], unpack::kPairStems[1]};
  return stems[layout.pair];
}

// "LINKDATA record 7", for messages.
std::string RecordName(const RecordLayout& layout);

// What a failed reading of a record says: its message, or, for the one
// failure the extraction passes over in silence, that a zlib stream is cut
// short.
std::string FailureOf(const io::Status& status);

}  // namespace derivation
