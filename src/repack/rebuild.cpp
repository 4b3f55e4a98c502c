// Container rebuilds and the ZRC encoder.
#include "repack/rebuild.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace repack {

namespace {

constexpr uint64_t kWordLimit = uint64_t{1} << 32;  // offsets and sizes are 32-bit
constexpr uint32_t kDefaultChunkLength = 128 * 1024;

uint32_t WordAt(std::string_view bytes, size_t at) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
  return word;
}

void PutWord(std::string& bytes, size_t at, uint32_t word) { PutBigEndian(bytes, at, word, 4); }

std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  PutWord(bytes, 0, value);
  return bytes;
}

uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

// The largest power of two up to 128 that divides every offset.
uint64_t AlignmentOf(const std::vector<NewEntry>& entries) {
  uint64_t alignment = 128;
  for (const NewEntry& entry : entries) {
    while (entry.originalOffset % alignment != 0) alignment /= 2;
  }
  return alignment;
}

// PK1 and PK3: the table records (offset, size) start at `tableStart`.
bool RebuildAtOffsets(std::string_view original, const std::vector<NewEntry>& entries,
                      uint64_t tableStart, std::string& rebuilt, std::string& error) {
  if (entries.empty()) {
    rebuilt.assign(original);
    return true;
  }
  uint64_t dataStart = entries.front().originalOffset;
  for (const NewEntry& entry : entries) dataStart = std::min(dataStart, entry.originalOffset);
  const uint64_t tableEnd = tableStart + 8 * (uint64_t{entries.back().index} + 1);
  if (dataStart < tableEnd || dataStart > original.size()) {
    error = "its entries overlap its table";
    return false;
  }
  const uint64_t alignment = AlignmentOf(entries);
  rebuilt.assign(original.substr(0, static_cast<size_t>(dataStart)));
  for (const NewEntry& entry : entries) {
    const uint64_t offset = RoundUp(rebuilt.size(), alignment);
    if (offset + entry.bytes.size() >= kWordLimit) {
      error = "it would outgrow 4 GiB";
      return false;
    }
    rebuilt.resize(static_cast<size_t>(offset), '\0');
    rebuilt += entry.bytes;
    const size_t record = static_cast<size_t>(tableStart + 8 * uint64_t{entry.index});
    PutWord(rebuilt, record, static_cast<uint32_t>(offset));
    PutWord(rebuilt, record + 4, static_cast<uint32_t>(entry.bytes.size()));
  }
  return true;
}

std::string Compress(const char* bytes, size_t size) {
  uLongf length = compressBound(static_cast<uLong>(size));
  std::string stream(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&stream[0]), &length,
                reinterpret_cast<const Bytef*>(bytes), static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::bad_alloc();  // compress2 fails only when memory runs out
  }
  stream.resize(length);
  return stream;
}

// One chunk: stored when compressing does not make it smaller, unless its
// first word would read as a compressed chunk's length, or it is too short
// to hold that word.
std::string EncodeChunk(const char* bytes, size_t size) {
  const std::string stream = Compress(bytes, size);
  const bool readsAsCompressed = size > 4 && WordAt(std::string_view(bytes, 4), 0) == size - 4;
  if (stream.size() + 4 >= size && size >= 4 && !readsAsCompressed) return std::string(bytes, size);
  return Word(static_cast<uint32_t>(stream.size())) + stream;
}

uint32_t NewHeaderWord(uint32_t word, uint64_t originalSize, uint64_t newSize) {
  return word == originalSize ? static_cast<uint32_t>(newSize) : word;
}

}  // namespace

void PutBigEndian(std::string& bytes, size_t at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * (size - 1 - i)));
}

bool RebuildPk1(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error) {
  return RebuildAtOffsets(original, entries, 0, rebuilt, error);
}

bool RebuildPk3(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error) {
  return RebuildAtOffsets(original, entries, 4, rebuilt, error);
}

bool RebuildPk2(std::string_view original, const std::vector<NewEntry>& entries,
                std::string& rebuilt, std::string& error) {
  const uint64_t count = original.size() < 4 ? 0 : WordAt(original, 0);
  const uint64_t dataStart = RoundUp(4 + 4 * count, 16);
  if (dataStart > original.size()) {
    error = "its table runs past its end";
    return false;
  }
  rebuilt.assign(original.substr(0, static_cast<size_t>(dataStart)));
  for (const NewEntry& entry : entries) {
    if (rebuilt.size() + entry.bytes.size() >= kWordLimit) {
      error = "it would outgrow 4 GiB";
      return false;
    }
    PutWord(rebuilt, 4 + 4 * size_t{entry.index}, static_cast<uint32_t>(entry.bytes.size()));
    rebuilt += entry.bytes;
  }
  return true;
}

std::string EncodeZrc(const std::string& content, const ZrcShape& shape) {
  const uint64_t length = std::max<uint32_t>(shape.chunkLength, 1);
  const uint64_t count = RoundUp(content.size(), length) / length;
  std::string zrc = Word(NewHeaderWord(shape.firstWord, shape.originalSize, content.size())) +
                    Word(static_cast<uint32_t>(count)) +
                    Word(NewHeaderWord(shape.thirdWord, shape.originalSize, content.size()));
  zrc.resize(static_cast<size_t>(RoundUp(12 + 4 * count, 128)), '\0');
  for (uint64_t i = 0; i < count; ++i) {
    const size_t start = static_cast<size_t>(i * length);
    const std::string chunk =
        EncodeChunk(content.data() + start, std::min<size_t>(length, content.size() - start));
    PutWord(zrc, static_cast<size_t>(12 + 4 * i), static_cast<uint32_t>(chunk.size()));
    zrc.resize(static_cast<size_t>(RoundUp(zrc.size(), 128)), '\0');
    zrc += chunk;
  }
  return zrc;
}

uint32_t ChunkLengthOf(uint32_t chunkCount, uint64_t firstChunkLength, uint32_t pairLength) {
  if (chunkCount > 1 && firstChunkLength > 0 && firstChunkLength < kWordLimit) {
    return static_cast<uint32_t>(firstChunkLength);
  }
  return pairLength;
}

uint32_t CommonChunkLength(const std::vector<uint64_t>& lengths) {
  std::map<uint64_t, size_t> counts;
  for (uint64_t length : lengths) {
    if (length > 0 && length < kWordLimit) ++counts[length];
  }
  uint32_t common = kDefaultChunkLength;
  size_t best = 0;
  for (const auto& [length, count] : counts) {
    if (count > best) common = static_cast<uint32_t>(length), best = count;
  }
  return common;
}

}  // namespace repack

// ---- Records ----

namespace repack {

namespace {

bool RebuildPiece(const Piece& piece, std::string_view original, const EditedFiles& edited,
                  std::string& rebuilt, Findings& findings) {
  if (!piece.changed) {
    rebuilt.assign(original);
    return true;
  }
  if (!IsContainer(piece)) {
    rebuilt = edited.at(piece.path);
    return true;
  }
  std::vector<NewEntry> entries;
  for (const Piece& entry : piece.entries) {
    entries.push_back({entry.index, entry.offset, {}});
    if (!RebuildPiece(entry, original.substr(entry.offset, entry.size), edited,
                      entries.back().bytes, findings)) {
      return false;
    }
  }
  using Rebuild = bool (*)(std::string_view, const std::vector<NewEntry>&, std::string&,
                           std::string&);
  const Rebuild rebuild = piece.type == classify::ContentType::Pk1   ? RebuildPk1
                          : piece.type == classify::ContentType::Pk2 ? RebuildPk2
                                                                     : RebuildPk3;
  std::string error;
  if (!rebuild(original, entries, rebuilt, error)) {
    findings.errors.push_back(piece.path + ": cannot be rebuilt: " + error);
    return false;
  }
  findings.lines.push_back("rebuilt   " + piece.path);
  return true;
}

}  // namespace

bool MarkEdits(Piece& piece, const EditedFiles& edited) {
  piece.changed = !IsContainer(piece) && edited.count(piece.path) != 0;
  for (Piece& entry : piece.entries) piece.changed = MarkEdits(entry, edited) || piece.changed;
  return piece.changed;
}

bool RebuildContent(const RecordLayout& layout, std::string_view original,
                    const EditedFiles& edited, std::string& rebuilt, Findings& findings) {
  return RebuildPiece(layout.content, original, edited, rebuilt, findings);
}

std::string EncodeRecord(const RecordLayout& layout, const std::string& content,
                         uint32_t pairChunkLength, unpack::IdxRecord& record) {
  record = layout.record;
  record.unpackedSize = content.size();
  if (layout.record.compression == 0) {
    record.storedSize = content.size();
    return content;
  }
  ZrcShape shape;
  shape.firstWord = layout.zrc.firstWord;
  shape.thirdWord = layout.zrc.thirdWord;
  shape.originalSize = layout.content.size;
  shape.chunkLength =
      ChunkLengthOf(layout.zrc.chunkCount, layout.zrc.firstChunkLength, pairChunkLength);
  std::string bytes = EncodeZrc(content, shape);
  record.storedSize = bytes.size();
  return bytes;
}

}  // namespace repack
