// The derivation: the extractor's sorting and unpacking replayed over a
// record's content.
#include "derivation/layout.h"

#include <utility>

#include "classify/destination.h"
#include "classify/kind.h"
#include "io/binary_read.h"
#include "io/pool.h"

namespace derivation {

namespace {

using classify::ContentType;

// The kind of the `size` bytes at `start` of `content`, as the sorter
// finds it, read through `input`.
io::Status KindAt(const io::ByteSource& content, uint64_t start, uint64_t size,
                  io::SourceInput& input, ContentType& type) {
  input.Reset(io::RangeOf(content, start, size));
  return classify::FindContentType(input, size, type);
}

unpack::PkFormat FormatOf(ContentType type) {
  return type == ContentType::Pk1   ? unpack::PkFormat::kPk1
         : type == ContentType::Pk2 ? unpack::PkFormat::kPk2
                                    : unpack::PkFormat::kPk3;
}

void Place(Piece& piece, classify::Destination&& destination) {
  // Held for every piece: no more room than the path's bytes, which the
  // destination's may pass as it grew.
  piece.path = std::move(destination.path);
  piece.path.shrink_to_fit();
  piece.dropped = destination.dropped;
}

// Reads the table of the container `piece`, whose bytes begin at `start`
// of `content`, through `input`.
io::Status ReadTable(const io::ByteSource& content, uint64_t start, io::SourceInput& input,
                     Piece& piece, unpack::PkTable& table) {
  input.Reset(io::RangeOf(content, start, piece.size));
  const io::Status status = unpack::ReadPkTable(FormatOf(piece.type), input, table);
  piece.inside = Held<Inside>(Inside{table.format, table.records, {}});
  piece.inside->entries.reserve(table.places.size());  // one for each place
  return status;
}

// Derives the entries of the container `piece`, whose bytes begin at
// `start` of `content`. Every read goes through `input`, one stream and
// buffer for all the levels.
io::Status DerivePiece(const io::ByteSource& content, uint64_t start, Piece& piece,
                       io::SourceInput& input, const FileVisitor& visit) {
  if (piece.dropped) return io::Ok();
  if (!IsContainer(piece)) {
    visit(piece, start);
    return io::Ok();
  }
  // Every level of nesting lengthens the paths, so this bounds the depth
  // of the derivation whatever the bytes hold.
  if (unpack::EntryFolder(piece.path).size() > kLongestPath) {
    return io::Fail("Containers nested too deep to follow.");
  }
  unpack::PkTable table;
  io::Status status = ReadTable(content, start, input, piece, table);
  if (!status.ok) return status;
  for (const unpack::PkPlace& place : table.places) {
    if (!unpack::HoldsEntry(place, piece.size)) return io::Fail("Read failure.");
    Piece entry;
    entry.index = place.index;
    entry.offset = place.offset;
    entry.size = place.size;
    status = KindAt(content, start + place.offset, place.size, input, entry.type);
    if (!status.ok) return status;
    Place(entry, classify::EntryDestination(piece.path, place.index, place.size, entry.type));
    status = DerivePiece(content, start + place.offset, entry, input, visit);
    if (!status.ok) return status;
    piece.inside->entries.push_back(std::move(entry));
  }
  return io::Ok();
}

size_t PiecesFrom(const Piece& piece) {
  size_t pieces = 1;
  for (const Piece& entry : EntriesOf(piece)) pieces += PiecesFrom(entry);
  return pieces;
}

// Gives `layout` `piece` as its own content piece.
Piece& Hold(RecordLayout& layout, Piece piece) {
  layout.heldContent = Held<Piece>(std::move(piece));
  layout.contentFreed = false;
  return *layout.heldContent;
}

}  // namespace

bool IsContainer(const Piece& piece) {
  return !piece.dropped && classify::HoldsEntries(piece.type);
}

const std::vector<Piece>& EntriesOf(const Piece& piece) {
  static const std::vector<Piece> none;
  return piece.inside ? piece.inside->entries : none;
}

size_t HeldPieces(const RecordLayout& layout) {
  return layout.heldContent ? PiecesFrom(*layout.heldContent) : 0;
}

const Piece& WrittenFilePiece() {
  static const Piece file = [] {
    Piece written;
    written.written = true;
    return written;
  }();
  return file;
}

const Piece& NoContentPiece() {
  static const Piece none;
  return none;
}

Piece& OwnContent(RecordLayout& layout) {
  return layout.heldContent ? *layout.heldContent : Hold(layout, ContentOf(layout));
}

void FreeWrittenContent(RecordLayout& layout) {
  layout.heldContent = Held<Piece>();
  layout.contentFreed = true;
}

std::string RecordName(const RecordLayout& layout) {
  return StemOf(layout) + " record " + std::to_string(layout.number);
}

std::string FailureOf(const io::Status& status) {
  return status.message.empty() ? "A zlib stream is cut short." : status.message;
}

io::Status DeriveContent(const io::ByteSource& content, RecordLayout& layout,
                         const FileVisitor& visit) {
  Piece& piece = Hold(layout, Piece());
  piece.size = content.size;
  // The input streams are kept for the next records: setting one up costs
  // more than reading a small record's kind. Each read sets its source.
  static io::Pool<io::SourceInput> inputs;
  const io::Pool<io::SourceInput>::Lease input = inputs.Take();
  if (input.get() == nullptr) return io::Fail(io::kOutOfMemory);
  io::Status status = KindAt(content, 0, content.size, *input.get(), piece.type);
  if (status.ok) {
    Place(piece, classify::RecordDestination(unpack::WorkingFolder(), StemOf(layout), layout.number,
                                             layout.record, content.size, piece.type));
    status = DerivePiece(content, 0, piece, *input.get(), visit);
  }
  input->Reset({});  // holds nothing of the record after it
  return status;
}

}  // namespace derivation
