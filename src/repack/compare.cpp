// Block comparisons and edit splices.
#include "repack/compare.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "io/sha256.h"

namespace repack {

namespace {

constexpr size_t kBlock = 1024 * 1024;
// Bytes are compared in steps of this size before they are looked at one
// by one.
constexpr size_t kStep = 64;
// The most runs of differences kept for a changed file.
constexpr size_t kMostRuns = 4096;

// A buffer for blocks of a source of `size` bytes.
size_t BlockFor(uint64_t size) { return static_cast<size_t>(std::min<uint64_t>(size, kBlock)); }

// Compares `size` bytes of the two sources from `a` and `b`, block by
// block from the front, or from the back when `backwards`: `equal` gets the
// number of bytes that are equal before the first difference. False when a
// read fails.
bool CommonRun(const io::ByteSource& first, uint64_t a, const io::ByteSource& second, uint64_t b,
               uint64_t size, bool backwards, uint64_t& equal) {
  std::vector<char> x(BlockFor(size)), y(x.size());
  for (equal = 0; equal < size;) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(x.size(), size - equal));
    const uint64_t skip = backwards ? size - equal - taken : equal;
    if (!first.read(a + skip, x.data(), taken) || !second.read(b + skip, y.data(), taken)) {
      return false;
    }
    if (std::memcmp(x.data(), y.data(), taken) == 0) {
      equal += taken;
      continue;
    }
    size_t same = 0;
    if (backwards) {
      while (x[taken - 1 - same] == y[taken - 1 - same]) ++same;
    } else {
      while (x[same] == y[same]) ++same;
    }
    equal += same;
    return true;
  }
  return true;
}

// The runs where `now` differs from the bytes at `start` of `original`, a
// source of its size, byte for byte; at most `most` of them (false past
// that, or when a read fails). Blocks and steps that agree whole are passed
// over at once.
bool Differences(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                 size_t most, Runs& runs) {
  runs.clear();
  std::vector<char> x(BlockFor(now.size)), y(x.size());
  for (uint64_t at = 0; at < now.size; at += x.size()) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(x.size(), now.size - at));
    if (!now.read(at, x.data(), taken) || !original.read(start + at, y.data(), taken)) {
      return false;
    }
    for (size_t step = 0; step < taken; step += kStep) {
      const size_t length = std::min(kStep, taken - step);
      if (std::memcmp(x.data() + step, y.data() + step, length) == 0) continue;
      for (size_t i = step; i < step + length; ++i) {
        if (x[i] == y[i]) continue;
        const uint64_t here = at + i;
        if (!runs.empty() && runs.back().first + runs.back().second == here) {
          ++runs.back().second;
        } else if (runs.size() == most) {
          return false;
        } else {
          runs.push_back({here, 1});
        }
      }
    }
  }
  return true;
}

// Where the pieces of the `size` bytes at `start` of the content begin when
// they are cut where the chunks begin and end, and, last, `size`.
std::vector<uint64_t> PieceCuts(const std::vector<unpack::ZrcChunk>& chunks, uint64_t start,
                                uint64_t size) {
  std::vector<uint64_t> cuts = {0};
  auto chunk = std::lower_bound(
      chunks.begin(), chunks.end(), start,
      [](const unpack::ZrcChunk& c, uint64_t at) { return c.contentOffset + c.contentSize <= at; });
  for (; chunk != chunks.end() && chunk->contentOffset < start + size; ++chunk) {
    for (const uint64_t at : {chunk->contentOffset, chunk->contentOffset + chunk->contentSize}) {
      if (at > start + cuts.back() && at < start + size) cuts.push_back(at - start);
    }
  }
  cuts.push_back(size);
  return cuts;
}

// A file of the original's size, piece by piece: the original where a
// piece is as it was, the file where it is not.
bool SameSizeEdit(const io::ByteSource& now, int nowSource, const io::ByteSource& original,
                  uint64_t start, const Runs* known, const std::vector<unpack::ZrcChunk>& chunks,
                  io::Splice& edit) {
  const std::vector<uint64_t> cuts = PieceCuts(chunks, start, now.size);
  size_t next = 0;  // the first known difference that does not end before the piece
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint64_t from = cuts[i], size = cuts[i + 1] - from;
    bool same;
    if (known != nullptr) {
      while (next < known->size() && (*known)[next].first + (*known)[next].second <= from) ++next;
      same = next == known->size() || (*known)[next].first >= from + size;
    } else {
      uint64_t equal;
      if (!CommonRun(now, from, original, start + from, size, false, equal)) return false;
      same = equal == size;
    }
    if (same) {
      edit.AppendSource(0, start + from, size);
    } else {
      edit.AppendSource(nowSource, from, size);
    }
  }
  return true;
}

// Reads through a source that hashes its bytes as they pass from the front,
// once hashing has started, so that a comparison and a hash read them once.
class HashedReads {
 public:
  explicit HashedReads(const io::ByteSource& bytes) : bytes_(bytes) {
    source_ = {bytes.size,
               [this](uint64_t offset, char* to, size_t count) { return Read(offset, to, count); },
               bytes.origins};
  }
  HashedReads(const HashedReads&) = delete;
  HashedReads& operator=(const HashedReads&) = delete;

  const io::ByteSource& source() const { return source_; }
  void Start() { started_ = true; }

  // The digest of all the bytes; those not hashed yet are read now. Empty
  // when a read fails.
  std::string Digest() {
    Start();
    std::vector<char> block(BlockFor(bytes_.size));
    while (hashed_ < bytes_.size) {
      const size_t taken =
          static_cast<size_t>(std::min<uint64_t>(block.size(), bytes_.size - hashed_));
      if (!Read(hashed_, block.data(), taken)) return "";
    }
    return hash_.HexDigest();
  }

 private:
  bool Read(uint64_t offset, char* to, size_t count) {
    if (!bytes_.read(offset, to, count)) return false;
    if (started_ && offset <= hashed_ && hashed_ < offset + count) {
      hash_.Update(to + (hashed_ - offset), static_cast<size_t>(offset + count - hashed_));
      hashed_ = offset + count;
    }
    return true;
  }

  const io::ByteSource& bytes_;
  io::ByteSource source_;
  io::Sha256 hash_;
  uint64_t hashed_ = 0;
  bool started_ = false;
};

}  // namespace

Comparison CompareFile(const std::string& path, const io::ByteSource& expected, TreeFile& file,
                       HashOfExpected wanted, std::string& hash) {
  OpenFile tree;
  switch (tree.OpenFromOutside(path)) {
    case platform::RegularOpen::kOpened:
      break;
    case platform::RegularOpen::kMissing:
      return Comparison::kMissing;
    case platform::RegularOpen::kNotRegular:
      return Comparison::kNotRegular;
    case platform::RegularOpen::kUnreadable:
      return Comparison::kUnreadable;
  }
  if (!platform::StampOf(tree.handle, file.stamp)) return Comparison::kUnreadable;
  HashedReads original(expected);
  if (wanted == HashOfExpected::kAlways) original.Start();
  Comparison result = Comparison::kChanged;
  if (tree.source.size == expected.size) {
    uint64_t equal = 0;
    CommonRun(tree.source, 0, original.source(), 0, expected.size, false, equal);
    if (equal == expected.size) {
      result = Comparison::kSame;
    } else {
      // The differences are looked for from the front again: the hash with them.
      if (wanted == HashOfExpected::kIfChanged) original.Start();
      file.differencesKnown =
          Differences(tree.source, original.source(), 0, kMostRuns, file.differences);
      if (!file.differencesKnown) file.differences.clear();
    }
  }
  if (wanted == HashOfExpected::kAlways ||
      (wanted == HashOfExpected::kIfChanged && result == Comparison::kChanged)) {
    hash = original.Digest();
  }
  return result;
}

std::string Sha256Of(const io::ByteSource& bytes) { return HashedReads(bytes).Digest(); }

ChangedFiles::ChangedFiles(const std::vector<std::pair<std::string, platform::FileStamp>>& files)
    : files_(files.size()) {
  for (size_t i = 0; i < files.size(); ++i) {
    File& file = files_[i];
    file.path = files[i].first;
    file.stamp = files[i].second;
    file.source.size = file.stamp.size;
    file.source.read = [this, i](uint64_t offset, char* bytes, size_t count) {
      return Handle(i) != nullptr && open_.source.read(offset, bytes, count);
    };
    file.source.origins = [&file](uint64_t offset, uint64_t count,
                                  std::vector<io::Origin>& origins) {
      origins.push_back({&file, offset, count});
    };
  }
}

void ChangedFiles::CheckOpen(size_t i) {
  platform::FileStamp now;
  if (!changed_ && (!platform::StampOf(open_.handle, now) || now != files_[i].stamp)) changed_ = i;
}

const platform::FileHandle* ChangedFiles::Handle(size_t i) {
  if (openIndex_ != i) {
    Close();
    if (changed_) return nullptr;
    if (open_.OpenFromOutside(files_[i].path) != platform::RegularOpen::kOpened) {
      changed_ = i;
      return nullptr;
    }
    openIndex_ = i;
    CheckOpen(i);
  }
  return changed_ ? nullptr : &open_.handle;
}

bool ChangedFiles::Close() {
  if (openIndex_) {
    CheckOpen(*openIndex_);
    platform::CloseFileHandle(open_.handle);
    openIndex_.reset();
  }
  return !changed_;
}

io::Status EditOf(const io::ByteSource& now, int nowSource, const io::ByteSource& original,
                  uint64_t start, uint64_t size, const Runs* differences,
                  const std::vector<unpack::ZrcChunk>& chunks, io::Splice& edit) {
  edit = io::Splice();
  bool read;
  if (now.size == size) {
    read = SameSizeEdit(now, nowSource, original, start, differences, chunks, edit);
  } else {
    const uint64_t shorter = std::min(now.size, size);
    uint64_t head = 0, tail = 0;
    read = CommonRun(now, 0, original, start, shorter, false, head) &&
           CommonRun(now, now.size - (shorter - head), original, start + size - (shorter - head),
                     shorter - head, true, tail);
    edit.AppendSource(0, start, head);
    edit.AppendSource(nowSource, head, now.size - tail - head);
    edit.AppendSource(0, start + size - tail, tail);
  }
  return read ? io::Ok() : io::Fail("cannot be read");
}

}  // namespace repack
