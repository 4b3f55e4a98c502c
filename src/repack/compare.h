// Files of the tree compared with bytes of a record, block by block, and an
// edited file described by what it shares with its original, so that
// neither the tree nor a record is ever held whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "io/splice.h"
#include "io/status.h"
#include "platform/platform.h"
#include "repack/files.h"

namespace repack {

// Runs of bytes, as (offset, size) pairs in ascending order.
using Runs = std::vector<std::pair<uint64_t, uint64_t>>;

// A changed file of the tree, as it was found: what tells whether it is
// still that file, and, when it kept its original's size, where it differs
// from it (none known when there were too many runs to keep).
struct TreeFile {
  platform::FileStamp stamp;
  Runs differences;
  bool differencesKnown = false;
};

// kNotRegular: a link, a folder or a special file is at the path, and
// nothing is read through it; kUnreadable: a regular file that cannot be read.
enum class Comparison { kSame, kChanged, kMissing, kNotRegular, kUnreadable };

// Which files of the tree get the SHA-256 of the bytes they are compared with.
enum class HashOfExpected { kNone, kIfChanged, kAlways };

// Compares the regular file at `path`, a file from outside, with `expected`; a changed file gets
// its stamp and differences into `file`. `hash` gets the hexadecimal
// SHA-256 of `expected` when `wanted` asks for it (empty when a read fails),
// taken as its bytes pass for the comparison.
Comparison CompareFile(const std::string& path, const io::ByteSource& expected, TreeFile& file,
                       HashOfExpected wanted, std::string& hash);

// The hexadecimal SHA-256 of the bytes of `bytes`; empty when a read fails.
std::string Sha256Of(const io::ByteSource& bytes);

// Opens the changed file at `path`, a file from outside, which must still
// be `file`: the same file, size and time of its last change.
bool OpenChanged(const std::string& path, const TreeFile& file, OpenFile& open);

// The edited file `now` as a splice over its original, the `size` bytes at
// `start` of source 0 (`original`): the runs they share, at the same place
// or as a common start and end, come from the original, the rest is held.
// `differences`, when given, are where a file of the original's size
// differs, so that only they are read. Fails when a read fails.
io::Status EditOf(const io::ByteSource& now, const io::ByteSource& original, uint64_t start,
                  uint64_t size, const Runs* differences, io::Splice& edit);

}  // namespace repack
