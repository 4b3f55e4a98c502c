// Files of the tree compared with bytes of a record, block by block, and an
// edited file described by what it shares with its original, so that
// neither the tree nor a record is ever held whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "io/splice.h"
#include "io/status.h"
#include "platform/platform.h"
#include "repack/files.h"
#include "unpack/zrc.h"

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

// The changed files of one record as sources of its splices, each read only
// while it is still the file compared: the same file, size and time of its
// last change (its stamp) when it is opened and when it is closed. One is
// open at a time, so that a record may change more files than the system
// lets a process hold open.
class ChangedFiles {
 public:
  // The path of each file and its stamp when it was compared.
  explicit ChangedFiles(const std::vector<std::pair<std::string, platform::FileStamp>>& files);
  ChangedFiles(const ChangedFiles&) = delete;
  ChangedFiles& operator=(const ChangedFiles&) = delete;

  size_t Count() const { return files_.size(); }
  // File `i` as a source of the size it was compared with; its reads fail
  // as Handle does.
  const io::ByteSource& Source(size_t i) const { return files_[i].source; }
  // File `i`, open; null when it cannot be opened or when a file was found
  // changed.
  const platform::FileHandle* Handle(size_t i);
  // Closes the open file. False when a file was found changed, or missing.
  bool Close();
  // The first file found changed or missing, if any.
  std::optional<size_t> Changed() const { return changed_; }

 private:
  struct File {
    std::string path;
    platform::FileStamp stamp;
    io::ByteSource source;
  };

  // Notes file `i`, the open one, as changed unless its stamp is still the
  // one compared.
  void CheckOpen(size_t i);

  std::vector<File> files_;
  OpenFile open_;
  std::optional<size_t> openIndex_;
  std::optional<size_t> changed_;
};

// The edited file `now`, source number `nowSource` of the splices, as a
// splice over its original: the `size` bytes at `start` of source 0
// (`original`), content that its record cuts into `chunks` (a ZRC
// record's; none for a stored one). A file of another size takes its
// common start and end from the original, the rest from `now`. A file of
// the original's size is taken in pieces cut where the chunks begin and
// end: each piece that is as it was comes from the original, any other from
// `now`, so that a ZRC record keeps every chunk the edit leaves as it was.
// Nothing is held, whatever the file's size and its number of differences.
// `differences`, when given, are where a file of the original's size
// differs, so that nothing is read. Fails when a read fails.
io::Status EditOf(const io::ByteSource& now, int nowSource, const io::ByteSource& original,
                  uint64_t start, uint64_t size, const Runs* differences,
                  const std::vector<unpack::ZrcChunk>& chunks, io::Splice& edit);

}  // namespace repack
