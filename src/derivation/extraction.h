// The whole result of an extraction into a working folder that did not
// exist, derived from the two index/data pairs alone by the extractor's
// rules: every folder and file of the final tree, where the bytes of each
// file come from, and the console, line by line. Where the staged run
// would print anything else (a reader's failure, a path longer than the
// derivation vouches for), it says so instead of guessing. It reads only
// through the sources it is given and writes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "derivation/console_lines.h"
#include "derivation/content.h"
#include "derivation/layout.h"
#include "io/byte_source.h"
#include "io/status.h"
#include "unpack/zrc.h"

namespace derivation {

// One index/data pair of the game folder, LINKDATA or LINKDATA2.
struct PairFiles {
  // Both files are open as regular files. Else stage 1 or 2 prints
  // "Could not open file." for it.
  bool opened = false;
  io::ByteSource index;
  io::ByteSource data;
};

using Pairs = std::array<PairFiles, 2>;

// A record of a pair and what it became.
struct Record {
  RecordLayout layout;  // its pair, its number, its index record and every piece
  // Of a derived ZRC record: each chunk and where its output lies; none
  // for a stored record, which has no chunks.
  std::unique_ptr<const unpack::ZrcOriginal> chunks;
};

// A run of bytes within the bytes that hold it.
struct Range {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Ranges held in the room of a pointer, as most files have none.
class Ranges {
 public:
  Ranges() = default;
  explicit Ranges(const std::vector<Range>& ranges) {
    if (!ranges.empty()) held_ = Held<std::vector<Range>>(ranges);
  }
  const Range* begin() const { return held_ ? held_->data() : nullptr; }
  const Range* end() const { return held_ ? held_->data() + held_->size() : nullptr; }

 private:
  Held<std::vector<Range>> held_;
};

// A file of the final tree, one for every file of the game that Assemble
// holds (see FinalFiles).
struct FinalFile {
  // Its path (from the game folder, with the platform's separator) and
  // size are its piece's.
  const Piece& piece;
  uint64_t offset = 0;  // where its bytes begin in the record's content
  // For each container the file lies in, from the outermost on, the
  // entry's range in that container's bytes: none for a record's content.
  Ranges ranges;
  uint32_t record = 0;  // in Extraction::records
  // The console line at which the staged run puts it in place, in
  // Extraction::console; the files come in the order of their lines.
  uint32_t line = 0;
};

// The lines and files name the records' pieces: an extraction moves, and
// is never copied.
struct Extraction {
  Extraction() = default;
  Extraction(Extraction&&) = default;
  Extraction& operator=(Extraction&&) = default;
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // The staged run is needed, for `reason`; then nothing else here is to
  // be used.
  bool staged = false;
  std::string reason;
  std::string root;          // the game folder as the program names it
  Console console;           // every line
  std::vector<const char*> texts;  // the fixed texts the lines name, each once
  // From the game folder, without a separator at the end, in the order
  // the staged run creates them: each after the folder that holds it.
  std::vector<std::string> folders;
  std::vector<FinalFile> files;
  std::vector<Record> records;  // of both pairs, each in index order
};

// Appends the text of `line` of `extraction` and a line end to `text`.
void AppendLine(const Extraction& extraction, const Line& line, std::string& text);

// The records the indexes of the open pairs hold, as their sizes tell.
uint64_t IndexedRecords(const Pairs& pairs);

// Reads the records of the open pairs from their indexes, LINKDATA's
// first, as stages 1 and 2 do. Fails with the message of the first record
// a stage refuses.
io::Status ReadRecords(const Pairs& pairs, std::vector<Record>& records);

// Called for every file of a record as DeriveRecord meets it, with where
// its bytes begin in the record's content and the content, readable while
// the call lasts.
using ContentVisitor =
    std::function<void(const Piece& file, uint64_t start, const io::ByteSource& content)>;

// A file of a record's content as the derivation met it.
struct MetFile {
  std::string path;    // from the game folder
  uint64_t start = 0;  // where its bytes begin in the content
  uint64_t size = 0;
};

// A ZRC record derived on the size its chunks promise, whose chunks are
// still to be decoded: its bytes in the data file, its chunks as promised,
// the files met, and the chunks decoded already on the way.
struct PromisedRecord {
  const io::ByteSource& bytes;
  const unpack::ZrcOriginal& chunks;
  std::vector<MetFile> files;
  std::map<size_t, std::shared_ptr<const std::string>> kept;
};

// Decodes every chunk of a promised record, each checked against its
// promise, giving the files their bytes. True when every chunk kept it.
using ChunkDecoder = std::function<bool(const PromisedRecord& record)>;

// What DeriveRecord tells of the files it meets. With `chunks`, a ZRC
// record of more output than it keeps is derived on the size its chunks
// promise, decoding only the chunks its reads reach, and its chunks are
// then decoded by `chunks`; when one gives another size or fails,
// `forget` is called, the files given bytes there are none of the
// record's, and the record is derived again with its chunks decoded in
// order. Every other record is derived with its chunks decoded in order,
// and `file` is called for each file as it is met.
struct FileVisits {
  ContentVisitor file;
  std::function<void()> forget;
  ChunkDecoder chunks;
};

// Derives what `record` becomes, from its pair's data file `data`: its
// bytes there, every chunk of a ZRC record decoded, and every piece of its
// content, visiting each file as it is met. Up to `kept` bytes of decoded
// chunks are kept for the pieces' reads and the visits; with visits, a
// record is decoded once when its output fits in them or its chunks keep
// their promise. Fails with the message of the extractor's first failure,
// empty for a zlib stream cut short.
io::Status DeriveRecord(const io::ByteSource& data, Record& record, const FileVisits& visits = {},
                        uint64_t kept = kKeptBytes);

// The console of stages 1 to 3 over the records of `extraction`, read
// from `pairs`, which is known before any record is derived, on a volume
// that lists folders by name (see ListOrder). `root` is the game folder as
// the program names it, ending with its separator. It reads of each record
// only what ReadRecords gave, which DeriveRecord leaves alone, so that it
// may run while the records are derived.
void Begin(const std::string& root, const Pairs& pairs, Extraction& extraction);

// Whether the bytes of `record` lie in its pair's data file of `pairs`;
// else stage 1 or 2 fails on it with "Read failure.".
bool BytesInDataFile(const Pairs& pairs, const Record& record);

// Which files of the tree Assemble holds as final files.
enum class FinalFiles {
  kEvery,
  kNotWritten,  // those whose piece is not written, for a run that writes only them
};

// The rest of the tree and the console of `extraction`, begun by Begin,
// once its records are derived: every folder and line, and the files that
// `made` names.
void Assemble(Extraction& extraction, FinalFiles made = FinalFiles::kEvery);

// Frees what a run of FinalFiles::kNotWritten no longer needs of `record`,
// derived, once the pieces of its files written are marked: their paths,
// which only a final file reads (its length checked here as Assemble
// checks it, on a game folder named `root`; kept when too long, for
// Assemble to find), and its chunks when every file of it is written,
// which only a writer of its files reads.
void ForgetWritten(const std::string& root, Record& record);

// ReadRecords, Begin, DeriveRecord for every record, and Assemble.
Extraction Derive(const std::string& root, const Pairs& pairs);

// The content of a derived record, read through its chunks as derived,
// without decoding them again to find them; `data` is its pair's data file.
std::unique_ptr<RecordContent> OpenContent(const Record& record, const io::ByteSource& data);

}  // namespace derivation
