// The ZRC container: its reader, chunk by chunk, and its writer, which keeps
// the original's chunks wherever their output did not change.
#include "unpack/zrc.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <new>

#include "io/big_endian.h"
#include "io/binary_read.h"
#include "io/inflate.h"
#include "io/path.h"

namespace unpack {

namespace {

// Stored chunks are copied in pieces of at most this size, so that memory
// does not grow with a chunk.
constexpr uint32_t kStoredPiece = 16 * 1024 * 1024;

// The chunk length of new content when no record of the pair has one of
// its own.
constexpr uint32_t kDefaultChunkLength = 128 * 1024;

// Copies a stored chunk of `size` bytes at the input's position; a chunk
// that runs past the end of the container copies nothing.
io::Status CopyStoredChunk(std::istream& input, uint32_t size, std::ostream& output) {
  if (io::BytesLeft(input) < size) return io::Fail("Read failure.");
  std::shared_ptr<char[]> piece;
  if (!io::AllocateArray(std::min(size, kStoredPiece), piece)) return io::Fail(io::kOutOfMemory);
  for (uint32_t left = size; left > 0;) {
    const uint32_t taken = std::min(left, kStoredPiece);
    input.read(piece.get(), taken);
    if (input.fail()) return io::Fail("Read failure.");
    output.write(piece.get(), taken);
    if (output.fail()) return io::Fail("Write failure.");
    left -= taken;
  }
  return io::Ok();
}

// The stored size of chunk `index`. A size table cut off by the end left
// none, and the stream failed: the first chunk reports that before its
// size is used.
uint32_t StoredSize(const ZrcHeader& header, uint32_t index) {
  return header.sizes ? header.sizes[index] : 0;
}

}  // namespace

uint64_t ZrcChunkStart(uint64_t position) {
  return (position + kZrcChunkAlignment - 1) & ~(kZrcChunkAlignment - 1);
}

uint64_t ZrcChunkEnd(uint64_t position, uint32_t size) { return ZrcChunkStart(position) + size; }

bool IsCompressedChunk(uint32_t size, uint32_t firstWord) {
  return size > kChunkWordSize && firstWord == size - kChunkWordSize;
}

io::Status ReadZrcHeader(std::istream& input, uint64_t length, ZrcHeader& header, bool& hasChunks) {
  hasChunks = false;
  if (length < 8) return io::Ok();
  header.first = io::ReadUInt32(input);
  if (input.fail()) return io::Fail("Invalid ZRC file.");
  header.count = io::ReadUInt32(input);
  if (header.count == 0) return io::Ok();
  header.third = io::ReadUInt32(input);
  hasChunks = true;
  if (!io::ReadUInt32Table(input, header.count, header.sizes)) return io::Fail(io::kOutOfMemory);
  return io::Ok();
}

io::Status UnpackZrcChunk(std::istream& input, uint32_t size, std::ostream& output) {
  const std::streamoff position = input.tellg();
  if (input.fail()) return io::Fail("Tell failure.");
  const std::streamoff start = static_cast<std::streamoff>(ZrcChunkStart(position));
  input.seekg(start);
  if (input.fail()) return io::Fail("Seek failure.");
  const uint32_t firstWord = io::ReadUInt32(input);
  if (input.fail()) return io::Fail("Read failure.");
  if (IsCompressedChunk(size, firstWord)) return io::InflateStream(input, firstWord, output);
  input.seekg(start);
  return CopyStoredChunk(input, size, output);
}

io::Status UnpackZrcChunkRange(std::istream& input, const ZrcHeader& header, uint32_t first,
                               uint32_t end, std::ostream& output) {
  for (uint32_t i = first; i < end; ++i) {
    io::Status status = UnpackZrcChunk(input, StoredSize(header, i), output);
    if (!status.ok) return status;
  }
  return io::Ok();
}

io::Status UnpackZrcChunks(std::istream& input, const ZrcHeader& header, std::ostream& output) {
  return UnpackZrcChunkRange(input, header, 0, header.count, output);
}

std::string ZrcOutputPath(std::string zrcPath) {
  zrcPath.resize(zrcPath.size() - io::GetExtension(zrcPath).size());
  return zrcPath += ".bin";
}

// ---- The chunks as the reader meets them ----

uint64_t ZrcChunksFrom(const ZrcHeader& header) {
  return kZrcTableStart + 4 * uint64_t{header.count};
}

ZrcOriginal ZrcOriginalOf(const ZrcHeader& header, uint64_t length) {
  ZrcOriginal original;
  original.first = header.first;
  original.third = header.third;
  original.length = length;
  return original;
}

ZrcChunk NextZrcChunk(const ZrcHeader& header, const io::ByteSource& container,
                      const ZrcOriginal& original) {
  const std::vector<ZrcChunk>& before = original.chunks;
  ZrcChunk chunk;
  chunk.from =
      before.empty() ? ZrcChunksFrom(header) : ZrcChunkEnd(before.back().from, before.back().size);
  chunk.offset = ZrcChunkStart(chunk.from);
  chunk.size = StoredSize(header, static_cast<uint32_t>(before.size()));
  char word[kChunkWordSize];
  chunk.compressed = chunk.offset + sizeof word <= container.size &&
                     container.read(chunk.offset, word, sizeof word) &&
                     IsCompressedChunk(chunk.size, io::LoadWord({word, sizeof word}, 0));
  chunk.contentOffset = original.contentSize;
  return chunk;
}

void AddZrcChunk(ZrcChunk chunk, uint64_t contentSize, ZrcOriginal& original) {
  chunk.contentSize = contentSize;
  original.contentSize += contentSize;
  original.chunks.push_back(chunk);
}

// ---- The chunk length of new content ----

std::optional<uint64_t> OwnChunkLength(const ZrcOriginal& original) {
  if (original.chunks.size() < 2) return std::nullopt;
  return original.chunks.front().contentSize;
}

uint32_t ChunkLengthOf(const ZrcOriginal& original, uint32_t pairLength) {
  const std::optional<uint64_t> own = OwnChunkLength(original);
  if (own && *own > 0 && *own < io::kWordLimit) return static_cast<uint32_t>(*own);
  return pairLength;
}

uint32_t CommonChunkLength(const std::vector<uint64_t>& lengths) {
  std::map<uint64_t, size_t> counts;
  for (uint64_t length : lengths) {
    if (length > 0 && length < io::kWordLimit) ++counts[length];
  }
  uint32_t common = kDefaultChunkLength;
  size_t best = 0;
  for (const auto& [length, count] : counts) {
    if (count > best) common = static_cast<uint32_t>(length), best = count;
  }
  return common;
}

// ---- Writing ----

uint32_t NewHeaderWord(uint32_t word, uint64_t originalSize, uint64_t newSize) {
  return word == originalSize ? static_cast<uint32_t>(newSize) : word;
}

std::string EncodeZrcChunk(const char* bytes, size_t size) {
  uLongf length = compressBound(static_cast<uLong>(size));
  std::string stream(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&stream[0]), &length,
                reinterpret_cast<const Bytef*>(bytes), static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::bad_alloc();  // compress2 fails only when memory runs out
  }
  stream.resize(length);
  const bool holdsWord = size >= kChunkWordSize;
  const bool readsAsCompressed =
      holdsWord && IsCompressedChunk(static_cast<uint32_t>(size), io::LoadWord({bytes, 4}, 0));
  if (stream.size() + kChunkWordSize >= size && holdsWord && !readsAsCompressed) {
    return std::string(bytes, size);
  }
  return io::WordBytes(static_cast<uint32_t>(stream.size())) + stream;
}

namespace {

// A chunk of the new container: an original one kept, or new bytes, at
// `offset` of the new chunks' bytes.
struct NewChunk {
  const ZrcChunk* kept = nullptr;
  uint64_t offset = 0;
  uint64_t bytes = 0;
  uint64_t size() const { return kept != nullptr ? kept->size : bytes; }
};

// An original chunk whose output the new content holds at `at`.
struct Reusable {
  uint64_t at;
  const ZrcChunk* chunk;
};

// The original chunks that lie whole inside the runs of the original's
// content, with where the new content holds them, in order.
std::vector<Reusable> ReusableChunks(const ZrcOriginal& original, const io::Splice& content,
                                     int contentSource) {
  std::vector<Reusable> reusable;
  const std::vector<ZrcChunk>& chunks = original.chunks;
  for (size_t r = 0; r < content.runs().size(); ++r) {
    const io::Splice::Run& run = content.runs()[r];
    if (run.source != contentSource) continue;
    auto chunk = std::lower_bound(
        chunks.begin(), chunks.end(), run.offset,
        [](const ZrcChunk& c, uint64_t offset) { return c.contentOffset < offset; });
    for (; chunk != chunks.end() &&
           chunk->contentOffset + chunk->contentSize <= run.offset + run.size;
         ++chunk) {
      const uint64_t at = content.RunStart(r) + chunk->contentOffset - run.offset;
      const bool inOrder =
          reusable.empty() || at >= reusable.back().at + reusable.back().chunk->contentSize;
      if (chunk->contentSize > 0 && inOrder) reusable.push_back({at, &*chunk});
    }
  }
  return reusable;
}

// Encodes `content` from `from` to `to` into chunks of at most `length`
// bytes, each kept by `place` in `placed`.
io::Status EncodeRange(const io::ByteSource& content, uint64_t from, uint64_t to, uint64_t length,
                       const PlaceChunk& place, io::Splice& placed, std::vector<NewChunk>& chunks) {
  std::string bytes;
  for (uint64_t at = from; at < to; at += length) {
    bytes.resize(static_cast<size_t>(std::min(length, to - at)));
    if (!content.read(at, &bytes[0], bytes.size())) return io::Fail("Read failure.");
    std::string chunk = EncodeZrcChunk(bytes.data(), bytes.size());
    const NewChunk made = {nullptr, placed.size(), chunk.size()};
    if (!place(std::move(chunk), placed)) return io::Fail("Write failure.");
    chunks.push_back(made);
  }
  return io::Ok();
}

bool IsUnchanged(const ZrcOriginal& original, const io::Splice& content, int contentSource) {
  return content.size() == original.contentSize &&
         (content.size() == 0 ||
          (content.runs().size() == 1 && content.runs()[0].source == contentSource &&
           content.runs()[0].offset == 0));
}

}  // namespace

bool HoldChunk(std::string bytes, io::Splice& placed) {
  placed.AppendHeld(std::move(bytes));
  return true;
}

io::Status WriteZrc(const ZrcOriginal& original, const io::Splice& content, int contentSource,
                    int containerSource, uint32_t chunkLength, const io::ByteSource& contentBytes,
                    io::Splice& container, const PlaceChunk& place) {
  container = io::Splice();
  if (IsUnchanged(original, content, contentSource)) {
    container.AppendSource(containerSource, 0, original.length);
    return io::Ok();
  }
  std::vector<NewChunk> chunks;
  io::Splice placed;  // the new chunks' bytes, one after the other
  uint64_t done = 0;
  const uint64_t length = std::max<uint32_t>(chunkLength, 1);
  for (const Reusable& reusable : ReusableChunks(original, content, contentSource)) {
    io::Status status = EncodeRange(contentBytes, done, reusable.at, length, place, placed, chunks);
    if (!status.ok) return status;
    chunks.push_back({reusable.chunk});
    done = reusable.at + reusable.chunk->contentSize;
  }
  io::Status status =
      EncodeRange(contentBytes, done, content.size(), length, place, placed, chunks);
  if (!status.ok) return status;

  if (chunks.size() >= io::kWordLimit) return io::Fail("it would outgrow 4 GiB");
  std::vector<uint32_t> words = {
      NewHeaderWord(original.first, original.contentSize, content.size()),
      static_cast<uint32_t>(chunks.size()),
      NewHeaderWord(original.third, original.contentSize, content.size())};
  for (const NewChunk& chunk : chunks) words.push_back(static_cast<uint32_t>(chunk.size()));
  std::string head(4 * words.size(), '\0');
  for (size_t i = 0; i < words.size(); ++i) io::StoreWord(head, 4 * i, words[i]);
  container.AppendHeld(std::move(head));
  const uint64_t lastSize = chunks.empty() ? kChunkWordSize : chunks.back().size();
  for (const NewChunk& chunk : chunks) {
    container.AppendZeros(ZrcChunkStart(container.size()) - container.size());
    if (chunk.kept != nullptr) {
      container.AppendSource(containerSource, chunk.kept->offset, chunk.kept->size);
    } else {
      container.AppendRange(placed, chunk.offset, chunk.bytes);
    }
  }
  // The reader takes a word at every chunk's start, also at a stored
  // chunk shorter than that: a kept one at the end needs zeros behind it.
  if (lastSize < kChunkWordSize) container.AppendZeros(kChunkWordSize - lastSize);
  if (container.size() >= io::kWordLimit) return io::Fail("it would outgrow 4 GiB");
  return io::Ok();
}

}  // namespace unpack
