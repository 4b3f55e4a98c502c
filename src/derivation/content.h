// The content of a record as the extraction unpacks it, read at any offset
// without being held whole: a stored record's own bytes, or the output of a
// ZRC container, decoded chunk by chunk as reads reach it, with the last
// few decoded chunks kept.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "io/pool.h"
#include "io/status.h"
#include "unpack/linkdata.h"
#include "unpack/zrc.h"

namespace derivation {

// Decoded chunks a content keeps at most, besides the one read last.
constexpr uint64_t kKeptBytes = 8 * 1024 * 1024;

// Decodes `chunk` of the ZRC container `container` alone, from where its
// read begins, into `output`. False when it fails or gives other than its
// contentSize; no more than that is held.
bool DecodeChunk(const io::ByteSource& container, const unpack::ZrcChunk& chunk,
                 std::string& output);

class RecordContent {
 public:
  // `bytes` are the record's bytes in the data file; they outlive this.
  RecordContent(const unpack::IdxRecord& record, io::ByteSource bytes);
  RecordContent(const RecordContent&) = delete;
  RecordContent& operator=(const RecordContent&) = delete;
  ~RecordContent();

  // Reads a ZRC container's header and table. Fails with the extractor's
  // message.
  io::Status Open();

  // False for a record that gives no file: no bytes, or no chunks.
  bool HasContent() const { return hasContent_; }

  // The chunks a ZRC record's header counts.
  uint32_t ChunkCount() const { return header_.count; }

  // The content's size as far as it is known: a stored record's, or the
  // output of every chunk once all are decoded; before that, what the
  // index says it unpacks to.
  uint64_t Size() const;

  // The content as a source of `size` bytes, read through this, which
  // outlives it. Reads past what the chunks give fail, and so does every
  // read after a chunk failed.
  io::ByteSource Source(uint64_t size);

  // Decodes the chunks that no read reached, keeping their output as reads
  // do when `keep` is set. Fails with the message of the first chunk that
  // cannot be decoded, as the extractor would.
  io::Status Finish(bool keep = false);

  // What the content's size will be if every compressed chunk but the last
  // gives as much as the first and the table is whole: the first and the
  // last chunk decoded, the stored ones counted. None for a container of
  // fewer than two chunks, when the chunks before the last promise no more
  // than `beyond` bytes (the last is then not decoded), or when the first
  // or last chunk fails.
  std::optional<uint64_t> GuessSize(uint64_t beyond = 0);

  // From now on the chunks are those GuessSize promised: a read decodes
  // only the chunks it reaches, each alone, and fails when one of them
  // gives other than its promise.
  void TakePromise();

  // The output of the compressed chunks decoded and kept, by chunk index.
  std::map<size_t, std::shared_ptr<const std::string>> KeptChunks() const;

  // The chunks decoded so far, with where their output lies; all of them
  // after Finish, or the promised ones after TakePromise.
  const unpack::ZrcOriginal& Chunks() const { return chunks_; }

  // Takes the chunks of an earlier Finish of the same record, so that
  // reads decode only the chunks they need.
  void UseChunks(const unpack::ZrcOriginal& chunks);

  // Tells that this record may keep chunks of `original` (whose chunks are
  // all known) byte for byte: such a chunk is not decoded again, its output
  // is read from the original's content, and its bytes are of the same
  // origin as there, so that comparing them reads nothing.
  void Reuses(RecordContent& original);

  // Keeps at most `bytes` of decoded chunks besides the one read last
  // (8 MiB unless told), so that readers on many threads stay within a budget.
  void KeepAtMost(uint64_t bytes) { keptLimit_ = bytes; }

  // The bytes of the record itself.
  const io::ByteSource& Bytes() const { return bytes_; }

 private:
  using Chunk = std::shared_ptr<const std::string>;

  bool Read(uint64_t offset, char* bytes, size_t count);
  bool DecodeNext(bool keep);
  bool ChunkOutput(size_t index, Chunk& output);
  void Keep(size_t index, Chunk output);
  size_t ChunkAt(uint64_t offset);
  size_t ReusedChunk(const unpack::ZrcChunk& chunk) const;
  uint64_t InOriginal(size_t index, uint64_t skip) const;
  void ContentOrigins(uint64_t offset, uint64_t count, std::vector<io::Origin>& origins);

  const unpack::IdxRecord record_;
  const io::ByteSource bytes_;
  bool isZrc_;
  bool hasContent_ = false;
  bool done_ = false;  // every chunk decoded
  io::Status failure_;
  unpack::ZrcHeader header_;
  // The extractor's own pass over the chunks, through a stream lent while
  // this lives.
  std::optional<io::Pool<io::SourceInput>::Lease> sequential_;
  io::SourceInput& Pass() { return *sequential_->get(); }
  unpack::ZrcOriginal chunks_;
  unpack::ZrcOriginal promised_;  // what GuessSize found the chunks promise
  Chunk promisedLast_;            // the last chunk's output, decoded by GuessSize
  // For each chunk, the original's chunk it keeps (kNone: none).
  static constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> reused_;
  RecordContent* original_ = nullptr;  // read through, as a source is
  // The original's compressed chunks by the origin of their bytes.
  std::map<std::pair<const void*, uint64_t>, size_t> originalChunks_;
  // Decoded output of compressed chunks, the most recently used first.
  std::list<std::pair<size_t, Chunk>> kept_;
  std::map<size_t, std::list<std::pair<size_t, Chunk>>::iterator> keptAt_;
  uint64_t keptBytes_ = 0;
  uint64_t keptLimit_ = kKeptBytes;
};

}  // namespace derivation
