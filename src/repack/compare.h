// Files of the tree compared with bytes of a record, block by block, and an
// edited file described by what it shares with its original, so that
// neither the tree nor a record is ever held whole.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_source.h"
#include "io/splice.h"
#include "io/status.h"
#include "platform/platform.h"

namespace repack {

// A changed file of the tree, as it was found.
struct TreeFile {
  uint64_t size = 0;
  uint64_t checksum = 0;
};

enum class Comparison { kSame, kChanged, kMissing };

// Compares the regular file at `path` with `expected`; a changed file gets
// its size and checksum into `file`.
Comparison CompareFile(const std::string& path, const io::ByteSource& expected, TreeFile& file);

// Whether the two sources hold the same bytes; false when a read fails.
bool SameBytes(const io::ByteSource& a, const io::ByteSource& b);

// A regular file of the tree, open for reads at an offset.
struct OpenFile {
  platform::FileHandle handle;
  io::ByteSource source;

  bool Open(const std::string& path);
};

// Opens the changed file at `path`, which must still be `file`: its size
// and checksum are checked again.
bool OpenChanged(const std::string& path, const TreeFile& file, OpenFile& open);

// The edited file `now` as a splice over its original, the `size` bytes at
// `start` of source 0 (`original`): the runs they share, at the same place
// or as a common start and end, come from the original, the rest is held.
// Fails when a read fails.
io::Status EditOf(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                  uint64_t size, io::Splice& edit);

}  // namespace repack
