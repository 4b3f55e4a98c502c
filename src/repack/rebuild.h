// Rebuilding containers and ZRC records from new entry bytes: pure
// functions over byte strings, in each container's own format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "repack/layout.h"

namespace repack {

// One non-empty entry of a container: its index in the table, where its
// bytes began in the original, and its bytes now.
struct NewEntry {
  uint32_t index;
  uint64_t originalOffset;
  std::string bytes;
};

// Writes `value` big-endian into the `size` bytes of `bytes` at `at`.
void PutBigEndian(std::string& bytes, size_t at, uint64_t value, size_t size);

// PK1 and PK3: the original's table with the entries' records replaced
// (empty slots as they were), the data in index order from where the
// original's first entry began, each at the original's alignment. PK2: the
// count, the new sizes, the data from the 16-byte boundary behind the
// table, back to back. `entries` are all non-empty entries of `original`,
// in table order. False, with `error` saying why, when the new container
// cannot be written in the format.
bool RebuildPk1(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error);
bool RebuildPk2(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error);
bool RebuildPk3(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error);

// What a new ZRC container copies from the original.
struct ZrcShape {
  uint32_t firstWord = 0;
  uint32_t thirdWord = 0;
  uint64_t originalSize = 0;  // the original's unpacked size
  uint32_t chunkLength = 128 * 1024;
};

// `content` in chunks of `shape.chunkLength` bytes (the last one shorter),
// each a zlib stream, or stored where that is not larger and cannot be read
// as compressed; chunks at multiples of 128 with zero padding. A header word
// that equalled the original's unpacked size takes the new one.
std::string EncodeZrc(const std::string& content, const ZrcShape& shape);

// The chunk length of a rebuilt ZRC record: the output length of the
// original's first chunk when it had several, else `pairLength`.
uint32_t ChunkLengthOf(uint32_t chunkCount, uint64_t firstChunkLength, uint32_t pairLength);

// The most common first-chunk length among the pair's ZRC records of
// several chunks (`lengths`), the smaller one on a tie; 128 KiB for none.
uint32_t CommonChunkLength(const std::vector<uint64_t>& lengths);

}  // namespace repack

// ---- Records ----

namespace repack {

// Edited files by path, with their bytes now.
using EditedFiles = std::map<std::string, std::string>;

// What a repack says about records: lines for the console, warnings and
// errors, each naming a file.
struct Findings {
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Marks the files that `edited` holds, and the containers above them, as
// changed. True when any piece changed.
bool MarkEdits(Piece& piece, const EditedFiles& edited);

// The record's content rebuilt bottom-up around the edited files: each
// changed container in its own format. `original` is the content the
// layout was derived from. Adds a line per rebuilt container; false after
// an error.
bool RebuildContent(const RecordLayout& layout, std::string_view original,
                    const EditedFiles& edited, std::string& rebuilt, Findings& findings);

// The record's new bytes for the data file, and its new index fields: a
// stored record stays stored, a ZRC record becomes a ZRC container again
// with `pairChunkLength` where its own first chunk does not say.
std::string EncodeRecord(const RecordLayout& layout, const std::string& content,
                         uint32_t pairChunkLength, unpack::IdxRecord& record);

}  // namespace repack
