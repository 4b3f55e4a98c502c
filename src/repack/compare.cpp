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
// block from the front, or from the back when `backwards`; the number of
// bytes that are equal before the first difference.
uint64_t CommonRun(const io::ByteSource& first, uint64_t a, const io::ByteSource& second,
                   uint64_t b, uint64_t size, bool backwards) {
  std::vector<char> x(BlockFor(size)), y(x.size());
  uint64_t equal = 0;
  while (equal < size) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(x.size(), size - equal));
    const uint64_t skip = backwards ? size - equal - taken : equal;
    if (!first.read(a + skip, x.data(), taken) || !second.read(b + skip, y.data(), taken)) {
      return equal;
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
    return equal + same;
  }
  return equal;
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

// Appends the file's bytes from `from` to `to`, held.
bool AppendHeldRange(const io::ByteSource& file, uint64_t from, uint64_t to, io::Splice& edit) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  if (!bytes.empty() && !file.read(from, &bytes[0], bytes.size())) return false;
  edit.AppendHeld(std::move(bytes));
  return true;
}

// A file of the original's size: the original where they agree, the
// file's bytes in the runs where they do not.
bool SameSizeEdit(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                  const Runs* known, io::Splice& edit) {
  Runs found;
  if (known == nullptr) {
    if (!Differences(now, original, start, SIZE_MAX, found)) return false;
    known = &found;
  }
  uint64_t at = 0;
  for (const auto& [offset, size] : *known) {
    edit.AppendSource(0, start + at, offset - at);
    if (!AppendHeldRange(now, offset, offset + size, edit)) return false;
    at = offset + size;
  }
  edit.AppendSource(0, start + at, now.size - at);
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
    if (CommonRun(tree.source, 0, original.source(), 0, expected.size, false) == expected.size) {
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

bool OpenChanged(const std::string& path, const TreeFile& file, OpenFile& open) {
  platform::FileStamp now;
  return open.OpenFromOutside(path) == platform::RegularOpen::kOpened &&
         platform::StampOf(open.handle, now) && now == file.stamp;
}

io::Status EditOf(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                  uint64_t size, const Runs* differences, io::Splice& edit) {
  edit = io::Splice();
  bool read;
  if (now.size == size) {
    read = SameSizeEdit(now, original, start, differences, edit);
  } else {
    const uint64_t shorter = std::min(now.size, size);
    const uint64_t head = CommonRun(now, 0, original, start, shorter, false);
    const uint64_t tail = CommonRun(now, now.size - (shorter - head), original,
                                    start + size - (shorter - head), shorter - head, true);
    edit.AppendSource(0, start, head);
    read = AppendHeldRange(now, head, now.size - tail, edit);
    edit.AppendSource(0, start + size - tail, tail);
  }
  return read ? io::Ok() : io::Fail("cannot be read");
}

}  // namespace repack
