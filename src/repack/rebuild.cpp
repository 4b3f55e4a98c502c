// Containers and records rebuilt around their edited files.
#include "repack/rebuild.h"

#include <memory>

#include "io/big_endian.h"
#include "unpack/pk.h"

namespace repack {

namespace {

// The table of the container `piece` as it was read: its places are its
// entries'.
unpack::PkTable TableOf(const Piece& piece) {
  unpack::PkTable table{piece.inside->format, piece.inside->records, {}};
  for (const Piece& entry : piece.inside->entries) {
    // Offsets stay relative to the container, so RebuildPiece adds `start` to reach the entry in
    // the content.
    table.places.push_back({entry.index, entry.offset, static_cast<uint32_t>(entry.size)});
  }
  return table;
}

// Appends the new bytes of `piece`, whose original bytes begin at `start`
// of the content.
bool RebuildPiece(const Piece& piece, uint64_t start, const io::ByteSource& original, Edits& edits,
                  io::Splice& rebuilt, Findings& findings) {
  // Relies on MarkEdits having run: an unchanged container is taken over whole, as one run,
  // without a look at its entries.
  if (!piece.changed) {
    rebuilt.AppendSource(kOriginalContent, start, piece.size);
    return true;
  }
  if (!IsContainer(piece)) {
    // MarkEdits marks a plain file only if `edits` holds its path, so `at` finds it.
    rebuilt.Append(edits.at(piece.path).bytes);
    return true;
  }
  const derivation::Inside& inside = *piece.inside;
  const unpack::PkTable table = TableOf(piece);
  std::vector<io::Splice> entries(inside.entries.size());
  std::vector<uint64_t> sizes;
  // Entries come first, innermost containers before outer ones, because the layout needs their new
  // sizes.
  for (size_t i = 0; i < inside.entries.size(); ++i) {
    const Piece& entry = inside.entries[i];
    if (!RebuildPiece(entry, start + entry.offset, original, edits, entries[i], findings)) {
      return false;
    }
    sizes.push_back(entries[i].size());
  }
  unpack::PkLayout layout;
  io::Status status = unpack::LayOutPk(table, piece.size, sizes, layout);
  std::string tableBytes(static_cast<size_t>(unpack::PkTableEnd(table)), '\0');
  // Skipped when the layout failed, so that its message is the one reported.
  if (status.ok && !original.read(start, &tableBytes[0], tableBytes.size())) {
    status = io::Fail("Read failure.");
  }
  if (!status.ok) {
    findings.errors.push_back(piece.path + ": cannot be rebuilt: " + status.message);
    return false;
  }
  // An edited file of 90 bytes that the layout gives 96 gets a padding of 6. Files deeper down got
  // theirs in the recursive call for their own container.
  for (size_t i = 0; i < inside.entries.size(); ++i) {
    const auto edit = edits.find(inside.entries[i].path);
    if (edit != edits.end()) edit->second.padding = layout.sizes[i] - sizes[i];
  }
  io::Splice own;
  own.AppendSource(kOriginalContent, start, piece.size);
  rebuilt.Append(unpack::WritePk(table, own, std::move(tableBytes), layout, entries));
  findings.lines.push_back("rebuilt   " + piece.path);
  return true;
}

}  // namespace

Sources RecordSources(const io::ByteSource& content, const io::ByteSource& bytes,
                      const io::ByteSource* newChunks, const Sources& edited) {
  // The order must match the source numbers in the header. A null `newChunks` still takes slot 2,
  // so edited files begin at kFirstEdited.
  Sources sources = {&content, &bytes, newChunks};
  sources.insert(sources.end(), edited.begin(), edited.end());
  return sources;
}

unpack::PlaceChunk HoldUpTo(uint64_t most, TemporaryBytes& file) {
  // The count is shared, so copies of the returned function add to one total. `file` is captured
  // by reference and must outlive them.
  auto held = std::make_shared<uint64_t>(0);
  return [most, &file, held](std::string chunk, io::Splice& placed) {
    // With `most` at 16 and 15 held, a chunk of 2 goes to the file, yet a later chunk of 1 is
    // still held.
    if (*held + chunk.size() <= most) {
      *held += chunk.size();
      return unpack::HoldChunk(std::move(chunk), placed);
    }
    uint64_t offset = 0;
    if (!file.Append(chunk, offset)) return false;
    placed.AppendSource(kNewChunks, offset, chunk.size());
    return true;
  };
}

bool MarkEdits(Piece& piece, const Edits& edits) {
  piece.changed = !IsContainer(piece) && edits.count(piece.path) != 0;
  if (piece.inside) {
    for (Piece& entry : piece.inside->entries) {
      // The recursive call stands first: behind `piece.changed ||` it would be skipped after the
      // first changed entry, leaving later ones unmarked.
      piece.changed = MarkEdits(entry, edits) || piece.changed;
    }
  }
  return piece.changed;
}

bool RebuildContent(const RecordLayout& layout, const io::ByteSource& original, Edits& edits,
                    io::Splice& rebuilt, Findings& findings) {
  rebuilt = io::Splice();
  return RebuildPiece(ContentOf(layout), 0, original, edits, rebuilt, findings);
}

io::Status EncodeRecord(const RecordLayout& layout, const unpack::ZrcOriginal& chunks,
                        const io::Splice& content, const Sources& sources, uint32_t chunkLength,
                        io::Splice& bytes, unpack::IdxRecord& record,
                        const unpack::PlaceChunk& place) {
  // Fields not set below, the offset among them, keep their original values; StageRecord sets the
  // new offset.
  record = layout.record;
  record.unpackedSize = content.size();
  // A stored record's bytes are its content, so neither `chunks` nor `place` is used.
  if (layout.record.compression == unpack::kStoredRecord) {
    bytes = content;
    record.storedSize = content.size();
    return io::Ok();
  }
  const io::ByteSource contentBytes = io::SpliceSource(content, sources);
  io::Status status = unpack::WriteZrc(chunks, content, kOriginalContent, kOriginalBytes,
                                       chunkLength, contentBytes, bytes, place);
  // Set even when WriteZrc fails, so `record` counts only if the status is ok.
  record.storedSize = bytes.size();
  return status;
}

}  // namespace repack
