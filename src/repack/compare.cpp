// Block comparisons, checksums and edit splices.
#include "repack/compare.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "io/input_file.h"
#include "platform/platform.h"

namespace repack {

namespace {

constexpr size_t kBlock = 1024 * 1024;
// Bytes are compared in steps of this size before they are looked at one
// by one.
constexpr size_t kStep = 64;

// A buffer for blocks of a source of `size` bytes.
size_t BlockFor(uint64_t size) { return static_cast<size_t>(std::min<uint64_t>(size, kBlock)); }

// A strong checksum (CRC-32 and Adler-32 together); false when a read fails.
bool ChecksumOf(const io::ByteSource& source, uint64_t& checksum) {
  uLong crc = crc32(0, nullptr, 0), adler = adler32(0, nullptr, 0);
  std::vector<char> block(BlockFor(source.size));
  for (uint64_t at = 0; at < source.size; at += block.size()) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(block.size(), source.size - at));
    if (!source.read(at, block.data(), taken)) return false;
    const auto* data = reinterpret_cast<const Bytef*>(block.data());
    crc = crc32(crc, data, static_cast<uInt>(taken));
    adler = adler32(adler, data, static_cast<uInt>(taken));
  }
  checksum = (uint64_t{crc} << 32) | (adler & 0xFFFFFFFFu);
  return true;
}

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

// Appends the file's bytes from `from` to `to`, held.
bool AppendHeldRange(const io::ByteSource& file, uint64_t from, uint64_t to, io::Splice& edit) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  if (!bytes.empty() && !file.read(from, &bytes[0], bytes.size())) return false;
  edit.AppendHeld(std::move(bytes));
  return true;
}

// A file of the original's size: the original where they agree, the
// file's bytes where they do not, byte for byte. Blocks and steps that
// agree whole are passed over at once.
bool SameSizeEdit(const io::ByteSource& file, const io::ByteSource& original, uint64_t start,
                  io::Splice& edit) {
  std::vector<char> x(BlockFor(file.size)), y(x.size());
  uint64_t from = 0;     // the start of the run not yet appended
  bool differs = false;  // whether that run differs
  auto runTo = [&](uint64_t at, bool nowDiffers) {
    if (nowDiffers == differs) return true;
    if (differs && !AppendHeldRange(file, from, at, edit)) return false;
    if (!differs) edit.AppendSource(0, start + from, at - from);
    from = at;
    differs = nowDiffers;
    return true;
  };
  for (uint64_t at = 0; at < file.size; at += x.size()) {
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(x.size(), file.size - at));
    if (!file.read(at, x.data(), taken) || !original.read(start + at, y.data(), taken)) {
      return false;
    }
    for (size_t step = 0; step < taken; step += kStep) {
      const size_t length = std::min(kStep, taken - step);
      if (!differs && std::memcmp(x.data() + step, y.data() + step, length) == 0) continue;
      for (size_t i = step; i < step + length; ++i) {
        if (!runTo(at + i, x[i] != y[i])) return false;
      }
    }
  }
  return runTo(file.size, !differs);  // appends the last run
}

}  // namespace

bool OpenFile::Open(const std::string& path) {
  std::optional<uint64_t> length;
  if (!platform::OpenToRead(path, handle, length) || !length) return false;
  source = io::FileSource(handle, *length);
  return true;
}

Comparison CompareFile(const std::string& path, const io::ByteSource& expected, TreeFile& file) {
  OpenFile tree;
  if (!tree.Open(path)) return Comparison::kMissing;
  if (SameBytes(tree.source, expected)) return Comparison::kSame;
  file.size = tree.source.size;
  if (!ChecksumOf(tree.source, file.checksum)) return Comparison::kMissing;
  return Comparison::kChanged;
}

bool SameBytes(const io::ByteSource& a, const io::ByteSource& b) {
  return a.size == b.size && CommonRun(a, 0, b, 0, a.size, false) == a.size;
}

bool OpenChanged(const std::string& path, const TreeFile& file, OpenFile& open) {
  uint64_t checksum = 0;
  return open.Open(path) && open.source.size == file.size && ChecksumOf(open.source, checksum) &&
         checksum == file.checksum;
}

io::Status EditOf(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                  uint64_t size, io::Splice& edit) {
  edit = io::Splice();
  bool read;
  if (now.size == size) {
    read = SameSizeEdit(now, original, start, edit);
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
