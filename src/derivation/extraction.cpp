// The staged run replayed over the derived records: each stage's list in
// its order, its lines, and what each stage leaves in the tree.
#include "derivation/extraction.h"

#include <algorithm>
#include <memory>
#include <numeric>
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
  const Piece* piece = nullptr;
  uint64_t offset = 0;  // of its bytes in the record's content
  std::vector<Range> ranges;
};

// The lists of the stages after stage 3: stage 4's, and for each pass of
// the container loop the containers of stages 5 to 7 and the entry files
// of stage 8.
struct StageLists {
  std::vector<Listed> sorted;                                  // stage 4
  std::vector<std::array<std::vector<Listed>, 3>> containers;  // by pass, then PK1, PK2, PK3
  std::vector<std::vector<Listed>> entries;                    // by pass
};

// Adds what the piece of `listed` gives in the container passes from
// `pass` on: a container is listed in that pass, its entry files in its
// stage 8, and the containers among them in the next pass.
void ListContainers(const Listed& listed, size_t pass, StageLists& lists) {
  const Piece& piece = *listed.piece;
  if (!IsContainer(piece)) return;
  if (lists.containers.size() <= pass) {
    lists.containers.resize(pass + 1);
    lists.entries.resize(pass + 1);
  }
  Listed container = listed;
  container.named = {Named::Kind::kContainer, listed.named.record, &piece, nullptr};
  lists.containers[pass][static_cast<size_t>(piece.table.format) - 1].push_back(container);
  for (const Piece& entry : piece.entries) {
    Listed file{{Named::Kind::kEntryFile, listed.named.record, &entry, &piece},
                &entry,
                listed.offset + entry.offset,
                listed.ranges};
    file.ranges.push_back({entry.offset, entry.size});
    lists.entries[pass].push_back(file);
    ListContainers(file, pass + 1, lists);
  }
}

// The path a line names, from the game folder.
std::string PathOf(const std::vector<Record>& records, const Named& named) {
  static const std::string workingFolder = unpack::WorkingFolder();
  const RecordLayout& layout = records[named.record].layout;
  switch (named.kind) {
    case Named::Kind::kIndexEntry:
      return classify::IdxEntryPath(workingFolder, layout.stem, layout.number, layout.record);
    case Named::Kind::kRecordFile:
      return classify::RecordFilePath(workingFolder, layout.stem, layout.number, layout.record);
    case Named::Kind::kContainer:
      return named.piece->path;
    case Named::Kind::kEntryFile:
      return classify::EntryFilePath(named.container->path, named.piece->index);
    case Named::Kind::kNothing:
      break;
  }
  return "";
}

// Writes the console and the tree in the staged run's order.
class Run {
 public:
  explicit Run(Extraction& result) : result_(result) {}

  void Line(const char* text) { result_.console.push_back({text, {}, 0, 0}); }

  void Banner(const char* stage, const char* heading) {
    Line(stage);
    Line(heading);
  }

  // The line " <path>" of `named`.
  void PathLine(const Named& named) {
    Check(PathOf(result_.records, named));
    result_.console.push_back({nullptr, named, 0, 0});
  }

  // A stage's progress lines over `list`, in the stage's order, calling
  // `act` for each file after its line; the empty list's message when
  // `sayEmpty` is set (stages 5 to 7 print theirs before the pass begins).
  // `inOrder`: the list is stage 4's, in its order already. Its paths are
  // not checked again: a record file's path is as long as its index
  // entry's, checked on the record's line in stage 1 or 2.
  template <typename Act>
  void Process(const std::vector<Listed>& list, bool sayEmpty, Act act, bool inOrder = false) {
    if (list.empty() && sayEmpty) Line(kNoFiles);
    std::vector<std::string> paths;
    std::vector<size_t> order(list.size());
    if (inOrder) {
      std::iota(order.begin(), order.end(), size_t{0});
    } else {
      paths.reserve(list.size());
      for (const Listed& listed : list) paths.push_back(PathOf(result_.records, listed.named));
      order = ListOrder(paths);
    }
    const uint32_t count = static_cast<uint32_t>(list.size());
    for (size_t n = 0; n < order.size(); ++n) {
      const Listed& listed = list[order[n]];
      if (!inOrder) Check(paths[order[n]]);
      result_.console.push_back({nullptr, listed.named, static_cast<uint32_t>(n + 1), count});
      act(listed);
    }
  }

  // A path longer than the derivation vouches for needs the staged run.
  void Check(const std::string& path) {
    if (result_.root.size() + path.size() > kLongestPath && !result_.staged) {
      result_.staged = true;
      result_.reason = result_.root + path + ": longer than the derivation vouches for";
    }
  }

  // A folder made, from its path ending with the separator.
  void Folder(const std::string& path) {
    Check(path);
    result_.folders.push_back(path.substr(0, path.size() - 1));
  }

  // The file of a sorted piece: deleted when short, a container until its
  // stage unpacks it, else final.
  void Sorted(const Listed& listed) {
    const Piece& piece = *listed.piece;
    if (piece.dropped || IsContainer(piece)) return;
    Check(piece.path);
    result_.files.push_back({piece.path, piece.size, listed.named.record, listed.offset,
                             listed.ranges, result_.console.size() - 1});
  }

 private:
  Extraction& result_;
};

// Stages 1 and 2: the line of every record read, or the pair's failure.
void SplitPair(Run& run, const Pairs& pairs, const std::vector<Record>& records, size_t pair) {
  if (!pairs[pair].opened) {
    run.Line("Could not open file.");
    return;
  }
  for (size_t r = 0; r < records.size(); ++r) {
    if (records[r].pair == pair) run.PathLine({Named::Kind::kIndexEntry, static_cast<uint32_t>(r)});
  }
  run.Line("");
}

// Stage 4's list of `records`, the record file of each, in their order.
Listed RecordFileListed(const std::vector<Record>& records, size_t r) {
  const RecordLayout& layout = records[r].layout;
  return {{Named::Kind::kRecordFile, static_cast<uint32_t>(r)},
          &layout.content,
          0,
          {{0, layout.content.size}}};
}

Extraction Staged(std::string reason) {
  Extraction result;
  result.staged = true;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

io::Status ReadRecords(const PairFiles& files, size_t pair, std::vector<Record>& records) {
  // The index is read a block of whole records at a time; bytes after the
  // last whole record, or from a block that cannot be read on, are none.
  // Room for the records is made at once, up to a bound, since a record
  // moved as the list grows costs more than reading it.
  constexpr uint64_t kBlockRecords = 2048;
  constexpr uint64_t kRoomAtOnce = 1 << 20;
  const uint64_t count = files.index.size / unpack::kIdxRecordSize;
  std::vector<char> block(kBlockRecords * unpack::kIdxRecordSize);
  records.reserve(records.size() + static_cast<size_t>(std::min(count, kRoomAtOnce)));
  uint32_t number = 0;
  for (uint64_t first = 0; first < count && files.index.read; first += kBlockRecords) {
    const uint64_t inBlock = std::min(kBlockRecords, count - first);
    if (!files.index.read(first * unpack::kIdxRecordSize, block.data(),
                          static_cast<size_t>(inBlock * unpack::kIdxRecordSize))) {
      break;
    }
    for (uint64_t i = 0; i < inBlock; ++i, ++number) {
      Record record;
      record.pair = pair;
      record.layout.stem = unpack::kPairStems[pair];
      record.layout.number = number;
      record.layout.record = unpack::IdxRecordOf(&block[i * unpack::kIdxRecordSize]);
      io::Status status = unpack::CheckIdxRecord(record.layout.record, number);
      if (!status.ok) return io::Fail(RecordName(record.layout) + ": " + status.message);
      records.push_back(std::move(record));
    }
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

// Derives the record of the opened `content` with its chunks decoded in
// order: exact, whatever the chunks give.
io::Status DeriveInOrder(RecordContent& content, Record& record, const FileVisits& visits) {
  const io::Status status = content.Finish(true);
  if (!status.ok) return status;
  record.chunks = content.Chunks();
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
  record.chunks = content.Chunks();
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
  // Room for the lines at once: every record's line in stage 1 or 2 and
  // at most one in stage 3.
  result.console.reserve(2 * result.records.size() + kLinesAround);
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

  std::vector<Listed> packed;
  for (size_t r = 0; r < result.records.size(); ++r) {
    const unpack::IdxRecord& idx = result.records[r].layout.record;
    if (idx.compression == unpack::kZrcRecord && idx.storedSize != 0) {
      packed.emplace_back();
      packed.back().named = {Named::Kind::kIndexEntry, static_cast<uint32_t>(r)};
    }
  }
  run.Banner("STAGE 3", "Unpacking .ZRC files...");
  run.Process(packed, true, [](const Listed&) {});
  run.Line("");

  // Stage 4's order depends on the records' names alone: made here, where
  // it may be made while the records are derived.
  std::vector<std::string> paths;
  paths.reserve(result.records.size());
  for (size_t r = 0; r < result.records.size(); ++r) {
    paths.push_back(PathOf(result.records, {Named::Kind::kRecordFile, static_cast<uint32_t>(r)}));
  }
  const std::vector<size_t> order = ListOrder(paths);
  result.recordFileOrder.assign(order.begin(), order.end());
}

bool BytesInDataFile(const Pairs& pairs, const Record& record) {
  return InDataFile(pairs[record.pair].data.size, record.layout.record);
}

void Assemble(Extraction& result) {
  Run run(result);
  const std::vector<Record>& records = result.records;
  StageLists lists;
  for (size_t r = 0; r < records.size(); ++r) {
    const RecordLayout& layout = records[r].layout;
    if (layout.hasContent && IsContainer(layout.content)) {
      ListContainers(RecordFileListed(records, r), 0, lists);
    }
  }
  // The records without content leave the order of the others as it is.
  lists.sorted.reserve(records.size());
  for (uint32_t r : result.recordFileOrder) {
    if (records[r].layout.hasContent) lists.sorted.push_back(RecordFileListed(records, r));
  }

  run.Banner("STAGE 4", "Processing .BIN files...");
  // Room for the lines and files of the list at once: each move of them
  // to a larger block touches new memory, which costs more than the move.
  result.console.reserve(result.console.size() + lists.sorted.size() + kLinesAround);
  result.files.reserve(result.files.size() + lists.sorted.size());
  bool kindFolders[2] = {false, false};
  run.Process(lists.sorted, true, [&](const Listed& listed) {
    const size_t pair = records[listed.named.record].pair;
    if (!listed.piece->dropped && !kindFolders[pair]) {
      kindFolders[pair] = true;
      const std::string folder = unpack::PairFolder(unpack::WorkingFolder(), unpack::kPairStems[pair]);
      for (const char* name : classify::kKindFolders) {
        run.Folder(folder + name + io::PathSeparator());
      }
    }
    run.Sorted(listed);
  }, /*inOrder=*/true);
  lists.sorted = {};
  run.Line("");

  static const char* const kStages[3][2] = {{"STAGE 5: 1", "Processing .pk1 files..."},
                                            {"STAGE 6: 1", "Processing .pk2 files..."},
                                            {"STAGE 7: 1", "Processing .pk3 files..."}};
  for (size_t pass = 0; pass < lists.containers.size(); ++pass) {
    for (const std::vector<Listed>& list : lists.containers[pass]) {
      if (list.empty()) run.Line(kNoFiles);
    }
    for (size_t format = 0; format < 3; ++format) {
      run.Banner(kStages[format][0], kStages[format][1]);
      run.Process(lists.containers[pass][format], false, [&run](const Listed& listed) {
        run.Folder(unpack::EntryFolder(listed.piece->path));
      });
      run.Line("");
    }
    lists.containers[pass] = {};
    run.Banner("STAGE 8: 1", "Processing .BIN files...");
    run.Process(lists.entries[pass], true, [&run](const Listed& listed) { run.Sorted(listed); });
    lists.entries[pass] = {};
    run.Line("");
  }
  for (int list = 0; list < 3; ++list) run.Line(kNoFiles);
  run.Line("EXTRACTION DONE!!!");
}

void AppendLine(const Extraction& extraction, const Line& line, std::string& text) {
  if (line.text != nullptr) {
    text += line.text;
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
    text += PathOf(extraction.records, line.named);
    if (line.count != 0) text += '.';
  }
  text += '\n';
}

Extraction Derive(const std::string& root, const Pairs& pairs) {
  std::vector<Record> records;
  for (size_t pair = 0; pair < pairs.size(); ++pair) {
    if (!pairs[pair].opened) continue;
    const io::Status status = ReadRecords(pairs[pair], pair, records);
    if (!status.ok) return Staged(status.message);
  }
  Extraction extraction;
  extraction.records = std::move(records);
  Begin(root, pairs, extraction);
  for (Record& record : extraction.records) {
    const io::Status status = DeriveRecord(pairs[record.pair].data, record);
    if (!status.ok) return Staged(RecordName(record.layout) + ": " + FailureOf(status));
  }
  Assemble(extraction);
  return extraction;
}

std::unique_ptr<RecordContent> OpenContent(const Record& record, const io::ByteSource& data) {
  const unpack::IdxRecord& idx = record.layout.record;
  auto content =
      std::make_unique<RecordContent>(idx, io::RangeOf(data, idx.offset, idx.storedSize));
  if (idx.compression == unpack::kZrcRecord) content->UseChunks(record.chunks);
  return content;
}

}  // namespace derivation
