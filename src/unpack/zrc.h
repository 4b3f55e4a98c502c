// The ZRC container, read and written by one description of its layout:
// three header words (the second is the chunk count), a table of the
// chunks' stored sizes, and the chunks, each at the next multiple of 128.
// A chunk of stored size S whose first word is S - 4 is that word and a
// zlib stream of S - 4 bytes; any other chunk is stored, its S bytes are
// its output.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/splice.h"
#include "io/status.h"

namespace unpack {

constexpr uint64_t kZrcHeaderWords = 3;  // first, count, third, in this order
constexpr uint64_t kZrcTableStart = 4 * kZrcHeaderWords;
constexpr uint64_t kZrcChunkAlignment = 128;
// The word at a chunk's start, read before its kind is known.
constexpr uint32_t kChunkWordSize = 4;

// The first multiple of 128 at or after `position`: where a chunk begins.
uint64_t ZrcChunkStart(uint64_t position);

// Where the input stands once the chunk of stored size `size` was read
// whole from `position`: the end of the chunk, where the next one's read
// begins.
uint64_t ZrcChunkEnd(uint64_t position, uint32_t size);

// Whether a chunk of stored size `size` whose first word is `firstWord` is
// compressed.
bool IsCompressedChunk(uint32_t size, uint32_t firstWord);

// ---- Reading ----

struct ZrcHeader {
  uint32_t first = 0;                   // not used by the unpacker
  uint32_t count = 0;                   // number of chunks
  uint32_t third = 0;                   // not used by the unpacker
  std::shared_ptr<uint32_t[]> sizes;  // stored size of each chunk; none when cut off
};

// Reads the header and size table of the container of `length` bytes open
// in `input` at its start. `hasChunks` is false for a container shorter
// than 8 bytes or without chunks, which is deleted and gives no output.
// A size table cut off by the end leaves the stream failed, for the first
// chunk to report. Fails with "Invalid ZRC file." or "Out of memory.".
io::Status ReadZrcHeader(std::istream& input, uint64_t length, ZrcHeader& header, bool& hasChunks);

// Writes the output of the chunk of stored size `size` that begins at the
// first multiple of 128 from the input's position, and leaves the input
// behind it. Fails with its message (or silently, for a zlib stream cut
// short), with the output written so far.
io::Status UnpackZrcChunk(std::istream& input, uint32_t size, std::ostream& output);

// UnpackZrcChunk for chunks `first` up to `end` of `header`, from the
// input's position: where chunk `first` - 1 ended, or behind the size table.
io::Status UnpackZrcChunkRange(std::istream& input, const ZrcHeader& header, uint32_t first,
                               uint32_t end, std::ostream& output);

// UnpackZrcChunk for every chunk of `header`, from the input's position
// behind the size table.
io::Status UnpackZrcChunks(std::istream& input, const ZrcHeader& header, std::ostream& output);

// The ".bin" file that a ".zrc" container unpacks into, beside it.
std::string ZrcOutputPath(std::string zrcPath);

// ---- The chunks as the reader meets them ----

// One chunk of a container and what it gave.
struct ZrcChunk {
  uint64_t from = 0;           // the input's position before it: the end of the chunk before
  uint64_t offset = 0;         // where it begins in the container
  uint32_t size = 0;           // its stored size
  bool compressed = false;     // else stored: its output is its own bytes
  uint64_t contentOffset = 0;  // where its output begins in the content
  uint64_t contentSize = 0;
};

// A container's chunks as the reader met them, in order, with where their
// output lies: what a rebuilt container keeps of its original.
struct ZrcOriginal {
  uint32_t first = 0;
  uint32_t third = 0;
  uint64_t length = 0;       // of the container
  uint64_t contentSize = 0;  // of its output
  std::vector<ZrcChunk> chunks;
};

// Where the reader stands before the first chunk of `header`: behind the
// size table.
uint64_t ZrcChunksFrom(const ZrcHeader& header);

// The container of `length` bytes with `header` before any chunk is read.
ZrcOriginal ZrcOriginalOf(const ZrcHeader& header, uint64_t length);

// The chunk the reader meets behind the chunks that `original` notes, in
// the container `container` of header `header`: where the chunk before
// ended, or behind the size table; of its stored size (0 for a size table
// cut off); compressed by the word at its start (not when the container
// ends before it); its output behind theirs. Its output's size is known
// once it is read.
ZrcChunk NextZrcChunk(const ZrcHeader& header, const io::ByteSource& container,
                      const ZrcOriginal& original);

// Notes `chunk`, which gave `contentSize` bytes, as the next of `original`.
void AddZrcChunk(ZrcChunk chunk, uint64_t contentSize, ZrcOriginal& original);

// ---- The chunk length of new content ----

// The chunk length that a container of several chunks has of its own: the
// output length of its first chunk. None for a container of fewer.
std::optional<uint64_t> OwnChunkLength(const ZrcOriginal& original);

// The chunk length of a rebuilt container: its own when it has one that a
// word holds, else `pairLength`.
uint32_t ChunkLengthOf(const ZrcOriginal& original, uint32_t pairLength);

// The most common first-chunk length among the pair's ZRC records of
// several chunks (`lengths`), the smaller one on a tie; 128 KiB for none.
uint32_t CommonChunkLength(const std::vector<uint64_t>& lengths);

// ---- Writing ----

// A header word that equalled the original's content size takes the new
// size; any other keeps its value.
uint32_t NewHeaderWord(uint32_t word, uint64_t originalSize, uint64_t newSize);

// One chunk holding `size` bytes: compressed, or stored where compressing
// does not make it smaller and the stored bytes cannot read as compressed.
std::string EncodeZrcChunk(const char* bytes, size_t size);

// Keeps the bytes of a new chunk, appending them to `placed`: held, or as a
// run of a source that holds them. False when they cannot be kept.
using PlaceChunk = std::function<bool(std::string bytes, io::Splice& placed)>;

// Holds them.
bool HoldChunk(std::string bytes, io::Splice& placed);

// The container of the content `content`, a splice in which source
// `contentSource` is the original's content. Every original chunk whose
// output `content` holds unchanged is kept byte for byte (as source
// `containerSource`, the original container); the rest of the content is
// cut into chunks of at most `chunkLength` bytes and encoded, reading it
// from `contentBytes`, each kept by `place` as it is made. An unchanged
// content gives the original container. Fails when a read fails, a chunk
// cannot be kept ("Write failure.") or the container would pass 4 GiB.
io::Status WriteZrc(const ZrcOriginal& original, const io::Splice& content, int contentSource,
                    int containerSource, uint32_t chunkLength, const io::ByteSource& contentBytes,
                    io::Splice& container, const PlaceChunk& place = HoldChunk);

}  // namespace unpack
