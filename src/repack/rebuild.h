// A changed record rebuilt from the bottom up around its edited files: each
// changed container laid out again by its format's writer, and the record
// written as it was, stored or as a ZRC container that keeps its unchanged
// chunks. Everything is a splice over the record's original content
// (source 0), its original bytes (source 1), its new chunks and its edited
// files, so that nothing is read or held before it is written but what
// changes form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/splice.h"
#include "io/status.h"
#include "repack/derivation.h"
#include "repack/files.h"
#include "unpack/linkdata.h"
#include "unpack/zrc.h"

namespace repack {

// The sources of a record's splices, by number: its original content, its
// original bytes, the new chunks of a ZRC record that are not held, then
// each of its edited files, from kFirstEdited on.
constexpr int kOriginalContent = 0;
constexpr int kOriginalBytes = 1;
constexpr int kNewChunks = 2;
constexpr int kFirstEdited = 3;
using Sources = std::vector<const io::ByteSource*>;

// The sources of a record of original `content` and `bytes`, new chunks
// `newChunks` (null: none) and edited files `edited`.
Sources RecordSources(const io::ByteSource& content, const io::ByteSource& bytes,
                      const io::ByteSource* newChunks, const Sources& edited);

// An edited file: its bytes now, as a splice over the original content and
// the file, and the zeros that its container adds behind them to keep its
// shape.
struct Edit {
  io::Splice bytes;
  uint64_t padding = 0;
};

// Edited files by path.
using Edits = std::map<std::string, Edit>;

// What a repack says about records: lines for the console, warnings and
// errors, each naming a file.
struct Findings {
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Marks the files that `edits` holds, and the containers above them, as
// changed. True when any piece changed.
bool MarkEdits(Piece& piece, const Edits& edits);

// The record's new content, from its original content `original`: each
// changed container in its own format, a line for each, and the padding
// of every edited file in `edits`. False after an error.
bool RebuildContent(const RecordLayout& layout, const io::ByteSource& original, Edits& edits,
                    io::Splice& rebuilt, Findings& findings);

// Keeps new chunks held while they leave room under `most` bytes held, the
// others in `file`, as runs of source kNewChunks.
unpack::PlaceChunk HoldUpTo(uint64_t most, TemporaryBytes& file);

// The record's new bytes and index fields: a stored record stays stored; a
// ZRC record (whose original chunks are `chunks`) keeps every chunk whose
// output did not change, and packs the rest in chunks of `chunkLength`,
// reading the new content through `sources`, each new chunk kept by `place`.
io::Status EncodeRecord(const RecordLayout& layout, const unpack::ZrcOriginal& chunks,
                        const io::Splice& content, const Sources& sources, uint32_t chunkLength,
                        io::Splice& bytes, unpack::IdxRecord& record,
                        const unpack::PlaceChunk& place = unpack::HoldChunk);

}  // namespace repack
