// The staged run replayed over the derived records: each stage's list in
// its order, its lines, and what each stage leaves in the tree.
#include "derivation/extraction.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "classify/destination.h"
#include "classify/kind.h"
#include "derivation/list_order.h"
#include "io/path.h"
#include "unpack/linkdata.h"
#include "unpack/pk.h"

namespace derivation {

namespace {

const char kNoFiles[] = "No files found in current directory or subdirectories.";
// Room for the banners and messages of a few stages with their lists.
constexpr size_t kLinesAround = 32;

// Whether the record's bytes lie in the data file of `size` bytes; else
// stage 1 or 2 fails with "Read failure.". A record without bytes copies
// nothing, so it cannot.
bool InDataFile(uint64_t size, const unpack::IdxRecord& record) {
  return record.storedSize == 0 ||
         (record.offset <= size && record.storedSize <= size - record.offset);
}

// The record's bytes in the data file. False when they do not lie in it.
bool BytesOf(const io::ByteSource& data, const unpack::IdxRecord& record, io::ByteSource& bytes) {
  if (!InDataFile(data.size, record)) return false;
  bytes = io::RangeOf(data, record.storedSize == 0 ? 0 : record.offset, record.storedSize);
  return true;
}

// A file of a stage's list, and the piece of a record it holds.
struct Listed {
  Named named;  // as the stage lists it
  uint32_t record = 0;  // in Extraction::records
  const Piece* piece = nullptr;
  uint64_t offset = 0;  // of its bytes in the record's content
  std::vector<Range> ranges;
};

// The containers of one pass of the container loop, in the order the
// derivation meets them: each record's content in index order, then the
// entries of each container of the pass before, in table order.
using PassContainers = std::vector<Listed>;

// The listed file of `entry`, of the listed container `container`.
Listed EntryListed(const Listed& container, const Piece& entry) {
  Listed file{{Named::Kind::kEntryFile, entry.index, container.piece},
              container.record,
              &entry,
              container.offset + entry.offset,
              container.ranges};
  file.ranges.push_back({entry.offset, entry.size});
  return file;
}

// Adds `listed` to `pass` when its piece is a container, named as one.
void AddContainer(Listed listed, PassContainers& pass) {
  if (!IsContainer(*listed.piece)) return;
  listed.named = {Named::Kind::kContainer, 0, listed.piece};
  pass.push_back(std::move(listed));
}

// The containers of the pass after `pass`: those among its entries.
PassContainers NextPass(const PassContainers& pass) {
  PassContainers next;
  for (const Listed& container : pass) {
    for (const Piece& entry : container.piece->inside->entries) {
      if (IsContainer(entry)) AddContainer(EntryListed(container, entry), next);
    }
  }
  return next;
}

// The containers of `pass` that stage `format` (0: PK1, 1: PK2, 2: PK3)
// unpacks, in the pass's order.
std::vector<Listed> OfFormat(const PassContainers& pass, size_t format) {
  std::vector<Listed> list;
  for (const Listed& container : pass) {
    if (static_cast<size_t>(container.piece->inside->format) - 1 == format) {
      list.push_back(container);
    }
  }
  return list;
}

// The lines of the container stages below `piece`: for each container its
// own in stages 5 to 7 and one for each of its entries in stage 8; and
// the passes they take.
struct ContainerLines {
  size_t lines = 0;
  size_t passes = 0;
};

ContainerLines LinesBelow(const Piece& piece) {
  ContainerLines below;
  if (!IsContainer(piece)) return below;
  below.lines = 1;
  for (const Piece& entry : piece.inside->entries) {
    const ContainerLines inEntry = LinesBelow(entry);
    below.lines += 1 + inEntry.lines;
    below.passes = std::max(below.passes, inEntry.passes);
  }
  ++below.passes;
  return below;
}

// Appends the path a line names, from the game folder, to `text`.
void AppendPath(const std::vector<Record>& records, const Named& named, std::string& text) {
  static const std::string workingFolder = unpack::WorkingFolder();
  switch (named.kind) {
    case Named::Kind::kIndexEntry:
    case Named::Kind::kRecordFile: {
      const RecordLayout& layout = records[named.number].layout;
      if (named.kind == Named::Kind::kIndexEntry) {
        classify::AppendIdxEntryPath(workingFolder, StemOf(layout), layout.number, layout.record,
                                     text);
      } else {
        classify::AppendRecordFilePath(workingFolder, StemOf(layout), layout.number, layout.record,
                                       text);
      }
      return;
    }
    case Named::Kind::kContainer:
      text += named.piece->path;
      return;
    case Named::Kind::kEntryFile:
      text += classify::EntryFilePath(named.piece->path, named.number);
      return;
    case Named::Kind::kText:
    case Named::Kind::kNothing:
      return;
  }
}

std::string PathOf(const std::vector<Record>& records, const Named& named) {
  std::string path;
  AppendPath(records, named, path);
  return path;
}

// The records of `records` that `listed` takes, in the order of a
// stage's list of their files, which are named alike (the index entries
// of packed records, or the record files): the first pair's, in the
// working folder, before the second pair's, one level deeper, and each
// pair's by name. The records of a pair follow one another, in the order
// of their numbers.
template <typename Listed>
std::vector<uint32_t> InListOrder(const std::vector<Record>& records, const Listed& listed) {
  std::vector<uint32_t> order;
  order.reserve(std::count_if(records.begin(), records.end(), listed));
  for (size_t first = 0, end = 0; first < records.size(); first = end) {
    while (end < records.size() && records[end].layout.pair == records[first].layout.pair) ++end;
    ForEachInNameOrder(static_cast<uint32_t>(end - first), [&](uint32_t number) {
      if (listed(records[first + number])) order.push_back(static_cast<uint32_t>(first + number));
    });
  }
  return order;
}

// Whether the derivation vouches for `path` in the game folder `root`.
bool Vouched(const std::string& root, const std::string& path) {
  return root.size() + path.size() <= kLongestPath;
}

// Whether Assemble holds `file`, a file of the tree, as a final file.
bool Holds(FinalFiles made, const Piece& file) {
  return made == FinalFiles::kEvery || !file.written;
}

// How many final files Assemble makes of the files of `records`.
size_t FinalFileCount(const std::vector<Record>& records, FinalFiles made) {
  size_t count = 0;
  for (const Record& record : records) {
    if (!record.layout.hasContent) continue;
    ForEachFile(ContentOf(record.layout), 0,
                [&](const Piece& file, uint64_t) { count += Holds(made, file) ? 1 : 0; });
  }
  return count;
}

// Writes the console and the tree in the staged run's order, the final
// files that `made` names.
class Run {
 public:
  explicit Run(Extraction& result, FinalFiles made = FinalFiles::kEvery)
      : result_(result), made_(made) {}

  void Line(const char* text) {
    std::vector<const char*>& texts = result_.texts;
    const size_t number = std::find(texts.begin(), texts.end(), text) - texts.begin();
    if (number == texts.size()) texts.push_back(text);
    result_.console.push_back({{Named::Kind::kText, static_cast<uint32_t>(number), nullptr}});
  }

  void Banner(const char* stage, const char* heading) {
    Line(stage);
    Line(heading);
  }

  // The line " <path>" of each of `records`, their paths checked.
  void PathLines(std::vector<uint32_t> records) {
    std::string path;
    for (uint32_t r : records) {
      path.clear();
      AppendPath(result_.records, {Named::Kind::kIndexEntry, r}, path);
      Check(path);
    }
    result_.console.AddRecords(Named::Kind::kIndexEntry, std::move(records), false);
  }

  // Stage 3's progress lines over the index entries of `records`, in the
  // stage's order; the empty list's message for none. Their paths are
  // those of the records' lines in stage 1 or 2, checked there.
  void ProcessRecords(std::vector<uint32_t> records) {
    if (records.empty()) Line(kNoFiles);
    result_.console.AddRecords(Named::Kind::kIndexEntry, std::move(records), true);
  }

  // A stage's progress lines over `list`, in the stage's order, calling
  // `act` for each file after its line; the empty list's message when
  // `sayEmpty` is set (stages 5 to 7 print theirs before the pass begins).
  template <typename Act>
  void Process(const std::vector<Listed>& list, bool sayEmpty, Act act) {
    if (list.empty() && sayEmpty) Line(kNoFiles);
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const Listed& listed : list) paths.push_back(PathOf(result_.records, listed.named));
    const std::vector<uint32_t> order = ListOrder(paths);
    const uint32_t count = static_cast<uint32_t>(list.size());
    for (size_t n = 0; n < order.size(); ++n) {
      Check(paths[order[n]]);
      result_.console.push_back({list[order[n]].named, static_cast<uint32_t>(n + 1), count});
      act(list[order[n]]);
    }
  }

  // Stage 8's progress lines over the entry files of the containers of
  // `pass`, in the stage's order, calling `act` for each after its line:
  // the entry folders as a list orders folders, and in each folder its
  // files by the bytes of their names, equal names in the pass's order.
  // The empty list's message for none.
  template <typename Act>
  void ProcessEntries(const PassContainers& pass, Act act) {
    size_t count = 0;
    std::vector<std::string> folders;
    folders.reserve(pass.size());
    for (const Listed& container : pass) {
      count += container.piece->inside->entries.size();
      folders.push_back(unpack::EntryFolder(container.piece->path));
    }
    if (count == 0) Line(kNoFiles);
    const std::vector<uint32_t> order = ListOrder(folders);
    struct InFolder {
      std::string name;
      const Listed* container;
      const Piece* entry;
    };
    std::vector<InFolder> files;
    uint32_t n = 0;
    for (size_t first = 0, end = 0; first < order.size(); first = end) {
      const std::string& folder = folders[order[first]];
      files.clear();
      for (end = first; end < order.size() && folders[order[end]] == folder; ++end) {
        const Listed& container = pass[order[end]];
        for (const Piece& entry : container.piece->inside->entries) {
          files.push_back({unpack::EntryFileName(entry.index), &container, &entry});
        }
      }
      std::stable_sort(files.begin(), files.end(),
                       [](const InFolder& a, const InFolder& b) { return a.name < b.name; });
      for (const InFolder& file : files) {
        Check(folder + file.name);
        const Listed listed = EntryListed(*file.container, *file.entry);
        result_.console.push_back({listed.named, ++n, static_cast<uint32_t>(count)});
        act(listed);
      }
    }
  }

  // A path longer than the derivation vouches for needs the staged run.
  void Check(const std::string& path) {
    if (!Vouched(result_.root, path) && !result_.staged) {
      result_.staged = true;
      result_.reason = result_.root + path + ": longer than the derivation vouches for";
    }
  }

  // A folder made, from its path ending with the separator.
  void Folder(const std::string& path) {
    Check(path);
    result_.folders.push_back(path.substr(0, path.size() - 1));
  }

  // The file of a sorted piece, put in place at `line`: deleted when
  // short, a container until its stage unpacks it, else final.
  void Sorted(const Listed& listed, size_t line) {
    const Piece& piece = *listed.piece;
    if (piece.dropped || IsContainer(piece)) return;
    Check(piece.path);
    if (!Holds(made_, piece)) return;
    result_.files.push_back(
        {piece, listed.offset, Ranges(listed.ranges), listed.record, static_cast<uint32_t>(line)});
  }

  // The last line so far.
  size_t LastLine() const { return result_.console.size() - 1; }

 private:
  Extraction& result_;
  const FinalFiles made_;
};

// Stages 1 and 2: the line of every record read, or the pair's failure.
void SplitPair(Run& run, const Pairs& pairs, const std::vector<Record>& records, size_t pair) {
  if (!pairs[pair].opened) {
    run.Line("Could not open file.");
    return;
  }
  std::vector<uint32_t> ofPair;
  ofPair.reserve(records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    if (records[r].layout.pair == pair) ofPair.push_back(static_cast<uint32_t>(r));
  }
  run.PathLines(std::move(ofPair));
  run.Line("");
}

// The record file of record `r` of `records`, as stage 4 lists it.
Listed RecordFileListed(const std::vector<Record>& records, uint32_t r) {
  return {{Named::Kind::kRecordFile, r}, r, &ContentOf(records[r].layout), 0, {}};
}

Extraction Staged(std::string reason) {
  Extraction result;
  result.staged = true;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

namespace {

// Reads the records of the pair `pair` (0 or 1) from its index, `files`,
// onto `records`.
io::Status ReadPair(const PairFiles& files, size_t pair, std::vector<Record>& records) {
  // The index is read a block of whole records at a time; bytes after the
  // last whole record, or from a block that cannot be read on, are none.
  constexpr uint64_t kBlockRecords = 2048;
  const uint64_t count = files.index.size / unpack::kIdxRecordSize;
  std::vector<char> block(kBlockRecords * unpack::kIdxRecordSize);
  uint32_t number = 0;
  for (uint64_t first = 0; first < count && files.index.read; first += kBlockRecords) {
    const uint64_t inBlock = std::min(kBlockRecords, count - first);
    if (!files.index.read(first * unpack::kIdxRecordSize, block.data(),
                          static_cast<size_t>(inBlock * unpack::kIdxRecordSize))) {
      break;
    }
    for (uint64_t i = 0; i < inBlock; ++i, ++number) {
      Record record;
      record.layout.pair = static_cast<uint8_t>(pair);
      record.layout.number = number;
      record.layout.record = unpack::IdxRecordOf(&block[i * unpack::kIdxRecordSize]);
      io::Status status = unpack::CheckIdxRecord(record.layout.record, number);
      if (!status.ok) return io::Fail(RecordName(record.layout) + ": " + status.message);
      records.push_back(std::move(record));
    }
  }
  return io::Ok();
}

}  // namespace

uint64_t IndexedRecords(const Pairs& pairs) {
  uint64_t count = 0;
  for (const PairFiles& files : pairs) {
    if (files.opened) count += files.index.size / unpack::kIdxRecordSize;
  }
  return count;
}

io::Status ReadRecords(const Pairs& pairs, std::vector<Record>& records) {
  // Room for the records of both indexes at once, as their sizes promise:
  // a record moved as the list grows costs more than reading it, and the
  // move holds the old block and the new. Room that no record fills is
  // never touched; when it cannot be had, the list grows as it is read.
  const uint64_t count = IndexedRecords(pairs);
  if (count <= records.max_size()) {
    try {
      records.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
    }
  }
  for (size_t pair = 0; pair < pairs.size(); ++pair) {
    if (!pairs[pair].opened) continue;
    const io::Status status = ReadPair(pairs[pair], pair, records);
    if (!status.ok) return status;
  }
  return io::Ok();
}

namespace {

// The visitor of the files of `content` for `visits`, both of which
// outlive it.
FileVisitor VisitorOf(const FileVisits& visits, const io::ByteSource& content) {
  return [&visits, &content](const Piece& file, uint64_t start) {
    if (visits.file) visits.file(file, start, content);
  };
}

// Keeps the chunks of `content` in `record`, if it is a ZRC record.
void KeepChunks(const RecordContent& content, Record& record) {
  if (record.layout.record.compression == unpack::kZrcRecord) {
    record.chunks = std::make_unique<const unpack::ZrcOriginal>(content.Chunks());
  }
}

// Derives the record of the opened `content` with its chunks decoded in
// order: exact, whatever the chunks give.
io::Status DeriveInOrder(RecordContent& content, Record& record, const FileVisits& visits) {
  const io::Status status = content.Finish(true);
  if (!status.ok) return status;
  KeepChunks(content, record);
  const io::ByteSource source = content.Source(content.Size());
  return DeriveContent(source, record.layout, VisitorOf(visits, source));
}

// The content of `record` of `bytes`, opened, keeping `kept` bytes of
// decoded chunks.
std::unique_ptr<RecordContent> Opened(const unpack::IdxRecord& record, io::ByteSource bytes,
                                      uint64_t kept, io::Status& status) {
  auto content = std::make_unique<RecordContent>(record, std::move(bytes));
  content->KeepAtMost(kept);
  status = content->Open();
  return content;
}

// Derives the record of `content` on the size its chunks promise and has
// them decoded by `decode`. False when the derivation fails on that size
// or a chunk breaks the promise: the record's result is then not known.
bool DeriveOnPromise(RecordContent& content, uint64_t promised, Record& record,
                     const ChunkDecoder& decode) {
  content.TakePromise();
  std::vector<MetFile> files;
  const io::Status derived =
      DeriveContent(content.Source(promised), record.layout,
                    [&files](const Piece& file, uint64_t start) {
                      files.push_back({file.path, start, file.size});
                    });
  if (!derived.ok) return false;
  if (!decode({content.Bytes(), content.Chunks(), std::move(files), content.KeptChunks()})) {
    return false;
  }
  KeepChunks(content, record);
  return true;
}

}  // namespace

io::Status DeriveRecord(const io::ByteSource& data, Record& record, const FileVisits& visits,
                        uint64_t kept) {
  RecordLayout& layout = record.layout;
  io::ByteSource bytes;
  if (!BytesOf(data, layout.record, bytes)) return io::Fail("Read failure.");
  io::Status status;
  std::unique_ptr<RecordContent> content = Opened(layout.record, std::move(bytes), kept, status);
  layout.hasContent = status.ok && content->HasContent();
  if (!layout.hasContent) return status;
  const std::optional<uint64_t> promised =
      visits.chunks ? content->GuessSize(kept) : std::nullopt;
  if (promised) {
    if (DeriveOnPromise(*content, *promised, record, visits.chunks)) return io::Ok();
    if (visits.forget) visits.forget();
    content = Opened(layout.record, content->Bytes(), kept, status);
    if (!status.ok) return status;
  }
  return DeriveInOrder(*content, record, visits);
}

void Begin(const std::string& root, const Pairs& pairs, Extraction& result) {
  result.root = root;
  Run run(result);
  result.folders.push_back(unpack::kWorkingFolderName);
  if (pairs[1].opened) {
    run.Folder(unpack::PairFolder(unpack::WorkingFolder(), unpack::kPairStems[1]));
  }

  run.Banner("STAGE 1", "Unpacking LINKDATA files...");
  SplitPair(run, pairs, result.records, 0);
  run.Line("");
  run.Banner("STAGE 2", "Unpacking LINKDATA2 files...");
  SplitPair(run, pairs, result.records, 1);
  run.Line("");

  run.Banner("STAGE 3", "Unpacking .ZRC files...");
  run.ProcessRecords(InListOrder(result.records, [](const Record& record) {
    const unpack::IdxRecord& idx = record.layout.record;
    return idx.compression == unpack::kZrcRecord && idx.storedSize != 0;
  }));
  run.Line("");
}

bool BytesInDataFile(const Pairs& pairs, const Record& record) {
  return InDataFile(pairs[record.layout.pair].data.size, record.layout.record);
}

void Assemble(Extraction& result, FinalFiles made) {
  Run run(result, made);
  const std::vector<Record>& records = result.records;
  PassContainers pass;
  // Room for every line and file left at once: each move of them to a
  // larger block touches new memory, and holds both blocks while it lasts.
  size_t lines = 0, passes = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const RecordLayout& layout = records[r].layout;
    if (!layout.hasContent) continue;
    const ContainerLines below = LinesBelow(ContentOf(layout));
    lines += below.lines;
    passes = std::max(passes, below.passes);
    AddContainer(RecordFileListed(records, static_cast<uint32_t>(r)), pass);
  }
  lines += (passes + 1) * kLinesAround;
  std::vector<uint32_t> sorted =
      InListOrder(records, [](const Record& record) { return record.layout.hasContent; });
  result.console.reserve(lines);
  result.files.reserve(result.files.size() + FinalFileCount(records, made));

  run.Banner("STAGE 4", "Processing .BIN files...");
  if (sorted.empty()) run.Line(kNoFiles);
  // Its paths are not checked again: a record file's path is as long as
  // its index entry's, checked on the record's line in stage 1 or 2.
  // The lines follow from `first` on, one for each record in its order.
  const size_t first = result.console.size();
  bool kindFolders[2] = {false, false};
  for (size_t n = 0; n < sorted.size(); ++n) {
    const uint32_t r = sorted[n];
    const Listed listed = RecordFileListed(records, r);
    const size_t pair = records[r].layout.pair;
    if (!listed.piece->dropped && !kindFolders[pair]) {
      kindFolders[pair] = true;
      const std::string folder = unpack::PairFolder(unpack::WorkingFolder(), unpack::kPairStems[pair]);
      for (const char* name : classify::kKindFolders) {
        run.Folder(folder + name + io::PathSeparator());
      }
    }
    run.Sorted(listed, first + n);
  }
  result.console.AddRecords(Named::Kind::kRecordFile, std::move(sorted), true);
  run.Line("");

  static const char* const kStages[3][2] = {{"STAGE 5: 1", "Processing .pk1 files..."},
                                            {"STAGE 6: 1", "Processing .pk2 files..."},
                                            {"STAGE 7: 1", "Processing .pk3 files..."}};
  while (!pass.empty()) {
    std::array<std::vector<Listed>, 3> stages;
    for (size_t format = 0; format < 3; ++format) {
      stages[format] = OfFormat(pass, format);
      if (stages[format].empty()) run.Line(kNoFiles);
    }
    for (size_t format = 0; format < 3; ++format) {
      run.Banner(kStages[format][0], kStages[format][1]);
      run.Process(stages[format], false, [&run](const Listed& listed) {
        run.Folder(unpack::EntryFolder(listed.piece->path));
      });
      run.Line("");
      stages[format] = {};
    }
    run.Banner("STAGE 8: 1", "Processing .BIN files...");
    run.ProcessEntries(pass, [&run](const Listed& listed) { run.Sorted(listed, run.LastLine()); });
    run.Line("");
    pass = NextPass(pass);
  }
  for (int list = 0; list < 3; ++list) run.Line(kNoFiles);
  run.Line("EXTRACTION DONE!!!");
}

void ForgetWritten(const std::string& root, Record& record) {
  if (!record.layout.hasContent) return;
  Piece& content = OwnContent(record.layout);
  bool everyWritten = true;
  ForEachFile(content, 0, [&](Piece& file, uint64_t) {
    if (!file.written) {
      everyWritten = false;
    } else if (Vouched(root, file.path)) {
      std::string().swap(file.path);  // its room freed too
    }
  });
  if (everyWritten) record.chunks.reset();
  // A content that is one file, written, its path freed, reads as any such file.
  if (!IsContainer(content) && content.written && content.path.empty()) {
    FreeWrittenContent(record.layout);
  }
}

void AppendLine(const Extraction& extraction, const Line& line, std::string& text) {
  if (line.named.kind == Named::Kind::kText) {
    text += extraction.texts[line.named.number];
  } else {
    if (line.count == 0) {
      text += ' ';
    } else {
      text += "Processing file ";
      text += std::to_string(line.n);
      text += " of ";
      text += std::to_string(line.count);
      text += ": ";
    }
    text += extraction.root;
    AppendPath(extraction.records, line.named, text);
    if (line.count != 0) text += '.';
  }
  text += '\n';
}

Extraction Derive(const std::string& root, const Pairs& pairs) {
  std::vector<Record> records;
  const io::Status status = ReadRecords(pairs, records);
  if (!status.ok) return Staged(status.message);
  Extraction extraction;
  extraction.records = std::move(records);
  Begin(root, pairs, extraction);
  for (Record& record : extraction.records) {
    const io::Status status = DeriveRecord(pairs[record.layout.pair].data, record);
    if (!status.ok) return Staged(RecordName(record.layout) + ": " + FailureOf(status));
  }
  Assemble(extraction);
  return extraction;
}

std::unique_ptr<RecordContent> OpenContent(const Record& record, const io::ByteSource& data) {
  const unpack::IdxRecord& idx = record.layout.record;
  auto content =
      std::make_unique<RecordContent>(idx, io::RangeOf(data, idx.offset, idx.storedSize));
  if (record.chunks) content->UseChunks(*record.chunks);
  return content;
}

}  // namespace derivation
