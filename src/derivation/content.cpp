// A record's content, decoded chunk by chunk with the extractor's own steps.
#include "derivation/content.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "io/binary_read.h"
#include "io/pool.h"

namespace derivation {

namespace {

// Room made at once for a chunk's output expected to be kept: the chunks
// met are far smaller, and a larger one grows as it is written.
constexpr uint64_t kRoomAtMost = 1024 * 1024;

// An output that counts what is written to it and keeps it while it stays
// within `keepAtMost` bytes, with room made for the `expected` bytes that
// the chunk likely gives, so that they are copied once.
class ChunkSink : public std::streambuf {
 public:
  ChunkSink(uint64_t keepAtMost, uint64_t expected) : keepAtMost_(keepAtMost) {
    bytes.reserve(static_cast<size_t>(std::min({keepAtMost, expected, kRoomAtMost})));
  }
  std::string bytes;
  uint64_t count = 0;

  // Whether `bytes` holds all that was written.
  bool Whole() const { return bytes.size() == count; }

 protected:
  int_type overflow(int_type byte) override {
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    const char value = traits_type::to_char_type(byte);
    xsputn(&value, 1);
    return byte;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    count += static_cast<uint64_t>(size);
    if (count <= keepAtMost_) bytes.append(data, static_cast<size_t>(size));
    else bytes.clear();
    return size;
  }

 private:
  const uint64_t keepAtMost_;
};

// An output stream with no buffer until one is given.
struct ChunkOutput : std::ostream {
  ChunkOutput() : std::ostream(nullptr) {}
};

// Unpacks the chunk of `size` stored bytes at the input's position into
// `sink`, through an output stream kept for the next chunk: setting one up
// costs more than decoding most chunks.
io::Status UnpackInto(std::istream& input, uint32_t size, ChunkSink& sink) {
  static io::Pool<ChunkOutput> outputs;
  const io::Pool<ChunkOutput>::Lease output = outputs.Take();
  if (output.get() == nullptr) return io::Fail(io::kOutOfMemory);
  output->rdbuf(&sink);
  const io::Status status = unpack::UnpackZrcChunk(input, size, *output.get());
  output->rdbuf(nullptr);
  return status;
}

// Decodes `chunk` of `container` alone, from where its read begins; its
// output is kept when it is no more than `keepAtMost` bytes.
bool DecodeAlone(const io::ByteSource& container, const unpack::ZrcChunk& chunk,
                 ChunkSink& sink) {
  io::SourceInput input(container);
  input.seekg(static_cast<std::streamoff>(chunk.from));
  return UnpackInto(input, chunk.size, sink).ok;
}

// A source of the `size` bytes that `pass` reads, read through it and its
// place left as it was. For a record no larger than the pass's buffer,
// which its header's read filled with the whole record, reads from it cost
// no system call.
io::ByteSource ThroughPass(io::SourceInput& pass, uint64_t size) {
  return {size, [&pass](uint64_t offset, char* bytes, size_t count) {
            const std::streampos at = pass.tellg();
            pass.seekg(static_cast<std::streamoff>(offset));
            pass.read(bytes, static_cast<std::streamsize>(count));
            const bool read = !pass.fail();
            pass.clear();
            pass.seekg(at);
            return read;
          },
          nullptr};
}

}  // namespace

bool DecodeChunk(const io::ByteSource& container, const unpack::ZrcChunk& chunk,
                 std::string& output) {
  ChunkSink sink(chunk.contentSize, chunk.contentSize);
  const bool decoded = DecodeAlone(container, chunk, sink) && sink.count == chunk.contentSize;
  output = std::move(sink.bytes);
  return decoded;
}

RecordContent::RecordContent(const unpack::IdxRecord& record, io::ByteSource bytes)
    : record_(record), bytes_(std::move(bytes)), isZrc_(record.compression == unpack::kZrcRecord) {}

RecordContent::~RecordContent() {
  if (sequential_ && sequential_->get() != nullptr) Pass().Reset({});  // holds nothing of this
}

io::Status RecordContent::Open() {
  hasContent_ = false;
  if (record_.storedSize == 0) return io::Ok();
  if (!isZrc_) {
    hasContent_ = true;
    return io::Ok();
  }
  // The streams are kept for the next records: setting one up costs more
  // than reading a small record's header.
  static io::Pool<io::SourceInput> passes;
  sequential_.emplace(passes.Take());
  if (sequential_->get() == nullptr) return failure_ = io::Fail(io::kOutOfMemory);
  Pass().Reset(io::ThroughOf(bytes_, bytes_.size));
  io::Status status = unpack::ReadZrcHeader(Pass(), bytes_.size, header_, hasContent_);
  chunks_ = unpack::ZrcOriginalOf(header_, bytes_.size);
  return status;
}

uint64_t RecordContent::Size() const {
  if (!isZrc_) return bytes_.size;
  return done_ ? chunks_.contentSize : record_.unpackedSize;
}

io::ByteSource RecordContent::Source(uint64_t size) {
  if (!isZrc_) return io::ThroughOf(bytes_, size);
  return {size,
          [this](uint64_t offset, char* bytes, size_t count) { return Read(offset, bytes, count); },
          [this](uint64_t offset, uint64_t count, std::vector<io::Origin>& origins) {
            ContentOrigins(offset, count, origins);
          }};
}

io::Status RecordContent::Finish(bool keep) {
  while (isZrc_ && !done_ && failure_.ok) DecodeNext(keep);
  return failure_;
}

std::optional<uint64_t> RecordContent::GuessSize(uint64_t beyond) {
  const uint64_t count = header_.count;
  if (!isZrc_ || count < 2 || !header_.sizes ||
      unpack::kZrcTableStart + 4 * count > bytes_.size || ChunkAt(0) == kNone ||
      !chunks_.chunks[0].compressed) {
    return std::nullopt;
  }
  const uint64_t length = chunks_.chunks[0].contentSize;
  promised_ = chunks_;
  promised_.chunks.resize(1);
  promised_.contentSize = length;
  while (promised_.chunks.size() < count) {
    const unpack::ZrcChunk chunk = unpack::NextZrcChunk(header_, bytes_, promised_);
    if (promised_.chunks.size() + 1 < count) {
      unpack::AddZrcChunk(chunk, chunk.compressed ? length : chunk.size, promised_);
      continue;
    }
    if (promised_.contentSize <= beyond) return std::nullopt;
    ChunkSink last(chunk.compressed ? length : 0, length);
    if (chunk.compressed && !DecodeAlone(bytes_, chunk, last)) return std::nullopt;
    unpack::AddZrcChunk(chunk, chunk.compressed ? last.count : chunk.size, promised_);
    if (chunk.compressed && last.Whole()) {
      promisedLast_ = std::make_shared<const std::string>(std::move(last.bytes));
    }
  }
  return promised_.contentSize;
}

void RecordContent::TakePromise() {
  UseChunks(promised_);
  if (promisedLast_) Keep(promised_.chunks.size() - 1, std::move(promisedLast_));
}

std::map<size_t, std::shared_ptr<const std::string>> RecordContent::KeptChunks() const {
  std::map<size_t, Chunk> kept;
  for (const auto& [index, output] : kept_) kept[index] = output;
  return kept;
}

void RecordContent::UseChunks(const unpack::ZrcOriginal& chunks) {
  chunks_ = chunks;
  reused_.assign(chunks_.chunks.size(), kNone);
  done_ = true;
}

void RecordContent::Reuses(RecordContent& original) {
  original_ = &original;
  const std::vector<unpack::ZrcChunk>& chunks = original.chunks_.chunks;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const std::vector<io::Origin> origins = io::OriginsOf(original.bytes_, chunks[i].offset, 1);
    if (chunks[i].compressed && origins[0].holder != nullptr) {
      originalChunks_[{origins[0].holder, origins[0].offset}] = i;
    }
  }
}

// The original's chunk whose bytes `chunk` keeps: of the same origin and size.
size_t RecordContent::ReusedChunk(const unpack::ZrcChunk& chunk) const {
  if (original_ == nullptr || !chunk.compressed) return kNone;
  const std::vector<io::Origin> origins = io::OriginsOf(bytes_, chunk.offset, chunk.size);
  if (origins.size() != 1 || origins[0].holder == nullptr) return kNone;
  const auto found = originalChunks_.find({origins[0].holder, origins[0].offset});
  const bool same =
      found != originalChunks_.end() && original_->chunks_.chunks[found->second].size == chunk.size;
  return same ? found->second : kNone;
}

// Decodes the next chunk as the extractor's pass over them would, from
// where the chunk before left the input, and notes where its output lies.
// A chunk kept from the original is not decoded again: the same bytes give
// the same output.
bool RecordContent::DecodeNext(bool keep) {
  const size_t index = chunks_.chunks.size();
  const bool held = bytes_.size <= io::SourceBuffer::kBufferSize;
  const unpack::ZrcChunk chunk =
      unpack::NextZrcChunk(header_, held ? ThroughPass(Pass(), bytes_.size) : bytes_, chunks_);
  const size_t reused = ReusedChunk(chunk);
  // The chunks of a container all give as much, but for the last.
  const uint64_t expected = index == 0 ? 0 : chunks_.chunks.back().contentSize;
  ChunkSink sink(keep && chunk.compressed && reused == kNone ? UINT64_MAX : 0, expected);
  if (reused != kNone) {
    sink.count = original_->chunks_.chunks[reused].contentSize;
    Pass().seekg(static_cast<std::streamoff>(chunk.offset + chunk.size));
  } else {
    failure_ = UnpackInto(Pass(), chunk.size, sink);
    if (!failure_.ok) return false;
  }
  unpack::AddZrcChunk(chunk, sink.count, chunks_);
  reused_.push_back(reused);
  if (!sink.bytes.empty()) Keep(index, std::make_shared<const std::string>(std::move(sink.bytes)));
  done_ = chunks_.chunks.size() == header_.count;
  return true;
}

// The output of compressed chunk `index`: kept, or decoded again.
bool RecordContent::ChunkOutput(size_t index, Chunk& output) {
  const auto at = keptAt_.find(index);
  if (at != keptAt_.end()) {
    kept_.splice(kept_.begin(), kept_, at->second);
    output = at->second->second;
    return true;
  }
  std::string bytes;
  if (!DecodeChunk(bytes_, chunks_.chunks[index], bytes)) return false;
  output = std::make_shared<const std::string>(std::move(bytes));
  Keep(index, output);
  return true;
}

void RecordContent::Keep(size_t index, Chunk output) {
  keptBytes_ += output->size();
  kept_.emplace_front(index, std::move(output));
  keptAt_[index] = kept_.begin();
  while (keptBytes_ > keptLimit_ && kept_.size() > 1) {
    keptBytes_ -= kept_.back().second->size();
    keptAt_.erase(kept_.back().first);
    kept_.pop_back();
  }
}

// The chunk that holds content byte `offset`, decoding as far as needed;
// kNone past the end or after a failure.
size_t RecordContent::ChunkAt(uint64_t offset) {
  while (offset >= chunks_.contentSize) {
    if (done_ || !failure_.ok || !DecodeNext(true)) return kNone;
  }
  // The last chunk that begins at or before `offset` holds it: chunks with
  // no output take no room.
  const std::vector<unpack::ZrcChunk>& chunks = chunks_.chunks;
  const auto after =
      std::upper_bound(chunks.begin(), chunks.end(), offset,
                       [](uint64_t at, const unpack::ZrcChunk& c) { return at < c.contentOffset; });
  return static_cast<size_t>(after - chunks.begin() - 1);
}

// Where the original's output of a kept chunk lies, `skip` bytes into it.
uint64_t RecordContent::InOriginal(size_t index, uint64_t skip) const {
  return original_->chunks_.chunks[reused_[index]].contentOffset + skip;
}

void RecordContent::ContentOrigins(uint64_t offset, uint64_t count,
                                   std::vector<io::Origin>& origins) {
  while (count > 0) {
    const size_t index = ChunkAt(offset);
    if (index == kNone) {
      origins.push_back({nullptr, 0, count});  // not there: reading it fails
      return;
    }
    const unpack::ZrcChunk& chunk = chunks_.chunks[index];
    const uint64_t skip = offset - chunk.contentOffset;
    const uint64_t taken = std::min<uint64_t>(count, chunk.contentSize - skip);
    std::vector<io::Origin> more;
    if (reused_[index] != kNone) {
      original_->ContentOrigins(InOriginal(index, skip), taken, more);
    } else if (chunk.compressed) {
      more.push_back({this, offset, taken});
    } else {
      more = io::OriginsOf(bytes_, chunk.offset + skip, taken);
    }
    origins.insert(origins.end(), more.begin(), more.end());
    offset += taken;
    count -= taken;
  }
}

bool RecordContent::Read(uint64_t offset, char* bytes, size_t count) {
  if (!isZrc_) return bytes_.read(offset, bytes, count);
  while (count > 0) {
    const size_t index = ChunkAt(offset);
    if (index == kNone) return false;
    const unpack::ZrcChunk& chunk = chunks_.chunks[index];
    const uint64_t skip = offset - chunk.contentOffset;
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, chunk.contentSize - skip));
    if (reused_[index] != kNone) {
      if (!original_->Read(InOriginal(index, skip), bytes, taken)) return false;
    } else if (chunk.compressed) {
      Chunk output;
      if (!ChunkOutput(index, output)) return false;
      std::memcpy(bytes, output->data() + skip, taken);
    } else if (!bytes_.read(chunk.offset + skip, bytes, taken)) {
      return false;
    }
    offset += taken;
    bytes += taken;
    count -= taken;
  }
  return true;
}

}  // namespace derivation
