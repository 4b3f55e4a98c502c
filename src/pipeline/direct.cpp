// The direct extraction: derivation on every core, then helpers that each
// write whole files, and the driver that prints the console in order.
#include "pipeline/direct.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "derivation/extraction.h"
#include "disk/files.h"
#include "disk/input_file.h"
#include "io/binary_read.h"
#include "parallel/threads.h"
#include "parallel/work_ahead.h"
#include "pipeline/chunk_runs.h"
#include "platform/platform.h"
#include "unpack/linkdata.h"

namespace pipeline {

const char kPartialFolderName[] = "LINKDATA.partial";

namespace {

using derivation::Extraction;
using derivation::FinalFile;

// Each writer reads and writes through a block of this size, and keeps
// this much of a record's decoded chunks; a thread that derives keeps
// more, so that the records of no more output are decoded once, files
// written and all.
constexpr size_t kBlockSize = 256 * 1024;
constexpr uint64_t kWriterKept = 2 * 1024 * 1024;
constexpr uint64_t kDeriverKept = 4 * 1024 * 1024;
// A writer takes the files of one record that follow in the staged order,
// up to this many bytes at once, so that it decodes their chunks once.
constexpr uint64_t kBatchBytes = 8 * 1024 * 1024;

size_t CoresWithin(uint64_t eachHolds) {
  const uint64_t fit = std::max<uint64_t>(1, parallel::WorkAheadBudget() / eachHolds);
  return static_cast<size_t>(std::min<uint64_t>(platform::UsableCores(), fit));
}

}  // namespace

void Open(const std::string& root, OpenPairs& open) {
  for (size_t pair = 0; pair < open.pairs.size(); ++pair) {
    const std::string stem = unpack::kPairStems[pair];
    std::optional<uint64_t> index, data;
    if (platform::OpenToRead(root + unpack::IndexFileName(stem), open.files[pair][0], index) &&
        index &&
        platform::OpenToRead(root + unpack::DataFileName(stem), open.files[pair][1], data) &&
        data) {
      open.pairs[pair] = {true, disk::FileSource(open.files[pair][0], *index),
                          disk::FileSource(open.files[pair][1], *data)};
    }
  }
}

namespace {

enum class Failure { kNone, kCreate, kWrite, kOther };

// Whether files are made without a name first when `threads` threads
// create them at once: from eight on, the lock of the folder they share
// costs more than making and naming each file, which with fewer costs more.
bool MakesUnnamed(size_t threads) { return threads >= 8; }

// Creates a file for writing at `path`, without a name until it is named
// when `unnamed`.
bool CreateFinal(const std::string& path, bool unnamed, platform::FileHandle& file) {
  return unnamed ? platform::CreateUnnamed(path, file) : platform::CreateToCopyTo(path, file);
}

// Names the file made by CreateFinal for `path` and closes it. When either
// fails, nothing is left at `path`, so that the file may be written again
// there.
Failure NameAndClose(platform::FileHandle& file, const std::string& path) {
  if (!platform::NameCreated(file, path)) return Failure::kCreate;
  if (platform::CloseFileHandle(file)) return Failure::kNone;
  platform::RemoveFile(path);
  return Failure::kWrite;
}

// Writes the `size` bytes at `offset` of the content of `record` into a
// new file at `path`, made `unnamed` or not (see CreateFinal): a stored
// record's copied in the kernel out of the data file, a ZRC record's read
// from `content` through `block`.
Failure WriteFinal(const std::string& path, bool unnamed, const derivation::Record& record,
                   const OpenPairs& open, const io::ByteSource& content, uint64_t offset,
                   uint64_t size, std::vector<char>& block) {
  platform::FileHandle output;
  if (!CreateFinal(path, unnamed, output)) return Failure::kCreate;
  const unpack::IdxRecord& idx = record.layout.record;
  if (idx.compression == unpack::kStoredRecord) {
    // A stored record's bytes lie in the data file as they are.
    const io::Status copied =
        disk::CopyRange(open.files[record.layout.pair][1], idx.offset + offset, size, output);
    if (!copied.ok) return copied.message == "Write failure." ? Failure::kWrite : Failure::kOther;
  } else {
    for (uint64_t done = 0; done < size;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
      if (!content.read(offset + done, block.data(), count)) return Failure::kOther;
      if (!platform::WriteAll(output, block.data(), count)) return Failure::kWrite;
      done += count;
    }
  }
  return NameAndClose(output, path);
}

}  // namespace

// The files written while the records are derived, each as its record's
// derivation meets it with its bytes at hand, and the folders made for
// them. A file that fails here is written again, after the derivation;
// the files of a record derived again are removed.
class EarlyFiles {
 public:
  // The paths of the files of one record met so far, kept by the thread
  // that derives it until its pieces are final; cleared for the next
  // record, its room kept.
  struct Met {
    std::vector<std::string> created;
    std::vector<std::string> written;  // whole

    void Clear() {
      created.clear();
      written.clear();
    }
  };

  // Writes the files that `writes` takes, all without it.
  explicit EarlyFiles(const std::string& partial, FileFilter writes = {})
      : partial_(partial), writes_(std::move(writes)) {}

  // The files are written by `threads` threads at once.
  void Expect(size_t threads) { unnamed_ = MakesUnnamed(threads); }

  // The partial folder's path of `path`, from the game folder.
  std::string PathOf(const std::string& path) const {
    std::string partial;
    partial.reserve(partial_.size() + path.size());
    return partial.append(partial_).append(path, std::strlen(unpack::kWorkingFolderName));
  }

  // Writes `file` of `record`, its bytes at `start` of `content`.
  void Write(const derivation::Record& record, const derivation::Piece& file, uint64_t start,
             const io::ByteSource& content, const OpenPairs& open, std::vector<char>& block,
             Met& met) {
    std::string path;
    if (!Place(file.path, path)) return;
    met.created.push_back(file.path);
    if (WriteFinal(path, unnamed_, record, open, content, start, file.size, block) ==
        Failure::kNone) {
      met.written.push_back(file.path);
    }
  }

  // Creates the files that `promised` met and this writes, and has `runs`
  // write their bytes as the record's chunks are decoded; notes them
  // written when every write did. False when a chunk broke its promise.
  bool WriteByChunks(const derivation::PromisedRecord& promised, ChunkRuns& runs, Met& met) {
    const std::vector<derivation::MetFile>& files = promised.files;
    std::vector<platform::FileHandle> handles(files.size());
    std::vector<ChunkTarget> targets;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string path;
      if (!Place(files[i].path, path) || !CreateFinal(path, unnamed_, handles[i])) continue;
      met.created.push_back(files[i].path);
      targets.push_back({&handles[i], files[i].start, files[i].size});
    }
    bool writeFailed = false;
    const bool kept = runs.Decode(promised, targets, writeFailed);
    // Each file is named only when every write did; a file not noted is
    // written again after the derivation, where its failure is told in order.
    std::vector<std::string> named;
    for (size_t i = 0; i < files.size() && kept && !writeFailed; ++i) {
      if (handles[i].handle != -1 &&
          NameAndClose(handles[i], PathOf(files[i].path)) == Failure::kNone) {
        named.push_back(files[i].path);
      }
    }
    met.written = std::move(named);
    return kept;
  }

  // Removes the files met: they are not the record's own.
  void Forget(Met& met) {
    for (const std::string& path : met.created) platform::RemoveFile(PathOf(path));
    met.Clear();
  }

  // Marks the pieces of `record`, derived, whose files were written whole.
  // A record without content has no piece of its own, and no file.
  void Keep(derivation::Record& record, Met& met) {
    std::sort(met.written.begin(), met.written.end());
    if (record.layout.hasContent) {
      derivation::Piece& content = derivation::OwnContent(record.layout);
      derivation::ForEachFile(content, 0, [&](derivation::Piece& file, uint64_t) {
        if (std::binary_search(met.written.begin(), met.written.end(), file.path)) {
          file.written = true;
        }
      });
    }
    met.Clear();
  }

  // Removes the folders made for files that were forgotten, which the
  // tree does not hold, each before the folder that holds it.
  void RemoveStrays(const Extraction& extraction) {
    std::set<std::string> tree;
    for (const std::string& folder : extraction.folders) tree.insert(PathOf(folder));
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      if (tree.count(*made) == 0) platform::RemoveFolder(*made);
    }
  }

  // Makes the folder at `path` (in the partial folder) unless it was made.
  bool MakeFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return MakeFolderLocked(path);
  }

 private:
  // The partial folder's `path` of a file (from the game folder) that this
  // writes, with the folders that hold it made. False for a file it does
  // not write, or whose folders cannot be made.
  bool Place(const std::string& file, std::string& path) {
    if (writes_ && !writes_(file)) return false;
    path = PathOf(file);
    return MakeParents(path);
  }

  // The folders that hold `path`, below the partial folder. A folder is
  // made only in one made before, so when the innermost is made, all are.
  bool MakeParents(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t innermost = path.rfind(platform::kPathSeparator);
    if (made_.count(std::string_view(path).substr(0, innermost)) != 0) return true;
    for (size_t at = path.find(platform::kPathSeparator, partial_.size() + 1);
         at != std::string::npos; at = path.find(platform::kPathSeparator, at + 1)) {
      if (!MakeFolderLocked(path.substr(0, at))) return false;
    }
    return true;
  }

  bool MakeFolderLocked(const std::string& path) {
    if (made_.count(path) != 0) return true;
    if (!platform::CreateNewFolder(path)) return false;
    made_.insert(path);
    return true;
  }

  const std::string partial_;
  const FileFilter writes_;
  bool unnamed_ = false;  // files made without a name first
  std::mutex mutex_;      // guards made_
  std::set<std::string, std::less<>> made_;
};

void Printer::PrintTo(const Extraction& extraction, size_t line) {
  constexpr size_t kFlushAt = 64 * 1024;
  for (; shown_ < line; ++shown_) {
    derivation::AppendLine(extraction, extraction.console[shown_], buffer_);
    if (buffer_.size() >= kFlushAt) Flush();
  }
}

void Printer::PrintMessage(const char* message) {
  buffer_ += message;
  buffer_ += '\n';
  Flush();
}

void Printer::Flush() {
  if (buffer_.empty()) return;
  std::cout << buffer_ << std::flush;
  buffer_.clear();
}

namespace {

// Waits on `wakes` until `ready`, calling `waiting` (the printer's flush)
// before each wait. The workers wake it only when they end or fail, so
// that the printer does not wake for every file: it looks again every
// fiftieth of a second, and a user watching sees the lines as the work
// reaches them.
template <typename Ready, typename Waiting>
void WaitFlushing(std::unique_lock<std::mutex>& lock, std::condition_variable& wakes, Ready ready,
                  Waiting waiting) {
  while (!ready()) {
    lock.unlock();
    waiting();
    lock.lock();
    wakes.wait_for(lock, std::chrono::milliseconds(20), ready);
  }
}

// Which records are derived, for the printer of stage 3's lines.
class Derived {
 public:
  Derived(size_t records, size_t threads) : derived_(records, false), running_(threads) {}

  void Done(size_t r) {
    std::lock_guard<std::mutex> lock(mutex_);
    derived_[r] = true;
  }

  // A deriving thread ends.
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    wakes_.notify_one();
  }

  // Whether record `r` is derived, waiting until it is or no thread
  // derives any more; `waiting` is called before each wait.
  template <typename Waiting>
  bool WaitFor(size_t r, Waiting waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFlushing(lock, wakes_, [&] { return derived_[r] || running_ == 0; }, waiting);
    return derived_[r];
  }

 private:
  std::mutex mutex_;
  std::condition_variable wakes_;
  std::vector<bool> derived_;
  size_t running_;
};

// Prints the lines of `extraction` (those of stages 1 to 3) as the
// records that stage 3's lines name are derived, while they are.
void PrintWhileDeriving(const Extraction& extraction, Derived& derived, Printer& printer) {
  const derivation::Console& console = extraction.console;
  for (size_t line = 0; line < console.size(); ++line) {
    const derivation::Line at = console[line];
    const bool unpacks = at.named.kind == derivation::Named::Kind::kIndexEntry && at.count != 0;
    if (unpacks && !derived.WaitFor(at.named.number, [&] { printer.Flush(); })) break;
    printer.PrintTo(extraction, line + 1);
  }
  printer.Flush();
}

// Whether `record` gives more output than a deriving thread keeps.
bool IsLarge(const derivation::Record& record) {
  return record.layout.record.unpackedSize > kDeriverKept;
}

// The order in which the records are derived: the large ones first, the
// largest first, as the chunks of each mostly write into one file and
// take long whatever the cores, so that the others are derived meanwhile;
// then the others in index order. Only the large ones are listed, the
// others are met in passing.
class DerivingOrder {
 public:
  explicit DerivingOrder(const std::vector<derivation::Record>& records) : records_(records) {
    for (size_t r = 0; r < records.size(); ++r) {
      if (IsLarge(records[r])) large_.push_back(static_cast<uint32_t>(r));
    }
    std::stable_sort(large_.begin(), large_.end(), [&records](uint32_t a, uint32_t b) {
      return records[a].layout.record.unpackedSize > records[b].layout.record.unpackedSize;
    });
  }

  // The next record to derive, for any of the deriving threads; SIZE_MAX
  // when none is left.
  size_t Take() {
    for (size_t n = next_++; n < large_.size() + records_.size(); n = next_++) {
      if (n < large_.size()) return large_[n];
      if (!IsLarge(records_[n - large_.size()])) return n - large_.size();
    }
    return SIZE_MAX;
  }

 private:
  const std::vector<derivation::Record>& records_;
  std::vector<uint32_t> large_;
  std::atomic<size_t> next_{0};
};

bool AllBytesInDataFiles(const Extraction& extraction, const derivation::Pairs& pairs) {
  for (const derivation::Record& record : extraction.records) {
    if (!derivation::BytesInDataFile(pairs, record)) return false;
  }
  return true;
}

}  // namespace

uint64_t HeldBytes(uint64_t records, uint64_t pieces) {
  // Counts that would pass any budget stay past it, never wrapping round.
  constexpr uint64_t kHalf = UINT64_MAX / 2;
  if (records > kHalf / kRecordHeldBytes || pieces > kHalf / kPieceHeldBytes) return UINT64_MAX;
  return records * kRecordHeldBytes + pieces * kPieceHeldBytes;
}

Extraction DeriveOnCores(const std::string& root, const OpenPairs& open, EarlyFiles* early,
                         const RecordFilter& derives, Printer* printer, derivation::FinalFiles made,
                         uint64_t mostHeld) {
  const derivation::Pairs& pairs = open.pairs;
  Extraction staged;
  staged.staged = true;
  const char kTooLarge[] = "the game holds more than the derivation may";
  const uint64_t indexed = derivation::IndexedRecords(pairs);
  if (HeldBytes(indexed, 0) > mostHeld) {
    staged.reason = kTooLarge;
    return staged;
  }
  Extraction extraction;
  std::vector<derivation::Record>& records = extraction.records;
  const io::Status status = derivation::ReadRecords(pairs, records);
  if (!status.ok) {
    staged.reason = status.message;
    return staged;
  }
  std::mutex mutex;  // guards the first failure's reason
  std::atomic<size_t> firstFailed{SIZE_MAX};  // none while SIZE_MAX
  // The pieces the records derived keep; past the most, no more is derived.
  std::atomic<uint64_t> heldPieces{0};
  std::atomic<bool> tooLarge{false};
  const size_t cores = CoresWithin(kDeriverKept + kBlockSize);
  if (early != nullptr) early->Expect(cores);
  {
    // What the deriving threads share lasts as long as they do.
    Derived derived(records.size(), cores);
    ChunkRuns runs(cores);
    DerivingOrder order(records);
    // The chunks of records posted by other threads go first.
    const auto take = [&] {
      runs.Serve();
      return order.Take();
    };
    parallel::Threads deriving(cores, [&] {
      std::vector<char> block(kBlockSize);
      EarlyFiles::Met met;
      for (size_t r = take(); r < records.size(); r = take()) {
        derivation::Record& record = records[r];
        // After a failure only the records before it are derived, so that
        // the first in index order that fails is the one named.
        if (r > firstFailed || tooLarge || (derives && !derives(record))) continue;
        derivation::FileVisits visits;
        visits.chunks = [&](const derivation::PromisedRecord& promised) {
          bool writeFailed = false;
          return early != nullptr ? early->WriteByChunks(promised, runs, met)
                                  : runs.Decode(promised, {}, writeFailed);
        };
        if (early != nullptr) {
          visits.file = [&](const derivation::Piece& file, uint64_t start,
                            const io::ByteSource& content) {
            early->Write(record, file, start, content, open, block, met);
          };
          visits.forget = [&] { early->Forget(met); };
        }
        io::Status status = io::Fail(io::kOutOfMemory);  // also when it throws
        parallel::PrepareGuarded([&] {
          status = derivation::DeriveRecord(pairs[record.layout.pair].data, record, visits,
                                            kDeriverKept);
          return true;
        });
        if (status.ok) {
          if (early != nullptr) {
            early->Keep(record, met);
            if (made == derivation::FinalFiles::kNotWritten) {
              derivation::ForgetWritten(root, record);
            }
          }
          const uint64_t pieces = heldPieces += derivation::HeldPieces(record.layout);
          if (HeldBytes(records.size(), pieces) > mostHeld) tooLarge = true;
          derived.Done(r);
          continue;
        }
        met.Clear();
        std::lock_guard<std::mutex> lock(mutex);
        // Records begun before the failure still finish: the first in index
        // order that fails is the one named, whatever the cores and order.
        if (r < firstFailed) {
          firstFailed = r;
          staged.reason =
              derivation::RecordName(record.layout) + ": " + derivation::FailureOf(status);
        }
      }
      runs.Retire();
      derived.Ended();
    });
    // The console of the first stages is made while the records are derived.
    derivation::Begin(root, pairs, extraction);
    if (printer != nullptr && !extraction.staged && AllBytesInDataFiles(extraction, pairs)) {
      PrintWhileDeriving(extraction, derived, *printer);
    }
  }
  if (tooLarge) staged.reason = kTooLarge;
  if (firstFailed != SIZE_MAX || tooLarge) return staged;
  derivation::Assemble(extraction, made);
  if (early != nullptr && !extraction.staged) early->RemoveStrays(extraction);
  return extraction;
}

namespace {

// The helpers' side: whole files written, batch by batch, and how far the
// files written in the staged order reach. The files written early are
// done already.
class TreeWriter {
 public:
  // The files are written by `threads` threads at once.
  TreeWriter(const EarlyFiles& early, const Extraction& extraction, const OpenPairs& open,
             size_t giveUpAfter, size_t threads)
      : early_(early),
        extraction_(extraction),
        open_(open),
        giveUpAfter_(giveUpAfter),
        unnamed_(MakesUnnamed(threads)),
        written_(extraction.files.size(), false) {
    const std::vector<FinalFile>& files = extraction.files;
    uint64_t bytes = 0;
    for (size_t file = 0; file < files.size(); ++file) {
      if (files[file].piece.written) {
        written_[file] = true;
        continue;
      }
      if (batches_.empty() || files[batches_.back().back()].record != files[file].record ||
          bytes + files[file].piece.size > kBatchBytes) {
        batches_.emplace_back();
        bytes = 0;
      }
      batches_.back().push_back(file);
      bytes += files[file].piece.size;
    }
    while (prefix_ < written_.size() && written_[prefix_]) ++prefix_;
  }

  // A helper's work: batches until none is left or a file fails.
  void Write() {
    Reader reader;
    std::vector<char> block;  // made for the first batch: most runs leave none
    for (size_t batch = nextBatch_++; batch < batches_.size() && !stopping_; batch = nextBatch_++) {
      block.resize(kBlockSize);
      for (size_t file : batches_[batch]) {
        Failure failure = Failure::kOther;  // also when it throws
        parallel::PrepareGuarded([&] {
          failure = WriteFile(extraction_.files[file], reader, block);
          return true;
        });
        if (!Written(file, failure)) return;
      }
    }
  }

  // Waits until the first `count` files of the staged order are written,
  // calling `waiting` before each wait; false when a file failed first.
  template <typename Waiting>
  bool WaitFor(size_t count, Waiting waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFlushing(
        lock, driverWakes_, [&] { return prefix_ >= count || failure_ != Failure::kNone; },
        waiting);
    return failure_ == Failure::kNone;
  }

  Failure failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  // A record's content, open for the files of the record that follow.
  struct Reader {
    size_t record = SIZE_MAX;
    std::unique_ptr<derivation::RecordContent> content;
    io::ByteSource source;
  };

  Failure WriteFile(const FinalFile& file, Reader& reader, std::vector<char>& block) {
    const derivation::Record& record = extraction_.records[file.record];
    if (record.layout.record.compression != unpack::kStoredRecord &&
        reader.record != file.record) {
      reader.content = derivation::OpenContent(record, open_.pairs[record.layout.pair].data);
      reader.content->KeepAtMost(kWriterKept);
      reader.source = reader.content->Source(reader.content->Size());
      reader.record = file.record;
    }
    return WriteFinal(early_.PathOf(file.piece.path), unnamed_, record, open_, reader.source,
                      file.offset, file.piece.size, block);
  }

  // Notes how `file` ended; false when the writers stop.
  bool Written(size_t file, Failure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure == Failure::kNone && ++count_ >= giveUpAfter_) failure = Failure::kOther;
    if (failure != Failure::kNone) {
      if (failure_ == Failure::kNone) failure_ = failure;
      stopping_ = true;
    } else {
      written_[file] = true;
      while (prefix_ < written_.size() && written_[prefix_]) ++prefix_;
    }
    if (prefix_ == written_.size() || stopping_) driverWakes_.notify_one();
    return !stopping_;
  }

  const EarlyFiles& early_;
  const Extraction& extraction_;
  const OpenPairs& open_;
  const size_t giveUpAfter_;
  const bool unnamed_;  // files made without a name first
  std::vector<std::vector<size_t>> batches_;  // the files left, in batches of one record
  std::atomic<size_t> nextBatch_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards what follows
  std::condition_variable driverWakes_;
  std::vector<bool> written_;
  size_t prefix_ = 0;  // the files before it are all written
  size_t count_ = 0;
  Failure failure_ = Failure::kNone;
};

// The folders inside the direct run's own folder, each after its parent:
// those that no early file needed.
bool MakeFolders(EarlyFiles& early, const Extraction& extraction) {
  for (size_t i = 1; i < extraction.folders.size(); ++i) {
    if (!early.MakeFolder(early.PathOf(extraction.folders[i]))) return false;
  }
  return true;
}

// Shows how many of the files are written, on one line of the error
// stream, while the helpers write.
void ShowProgress(TreeWriter& writer, size_t files) {
  constexpr size_t kSteps = 100;
  for (size_t step = 1; step <= kSteps; ++step) {
    if (!writer.WaitFor(files * step / kSteps, [] {})) break;
    std::cerr << "\rWriting files: " << files * step / kSteps << " of " << files << std::flush;
  }
  std::cerr << "\n";
}

// What is left of a run that stops before the tree is in place: after
// lines are printed, the staged run goes on from them.
DirectRun Stopped(const Printer& printer) {
  DirectRun run;
  if (printer.shown() != 0) run.end = DirectRun::End::kGaveUp;
  run.shown = printer.shown();
  return run;
}

// Prints the lines before the last as the files before each are written,
// while the helpers write, after making the folders no early file needed;
// then puts the tree in place at `final` and prints the last. Without a
// console, a progress line on the error stream when that is a terminal.
// When the folders cannot be made, the partial folder is removed: kNotTaken
// unless `printer` printed lines.
DirectRun WriteTree(const std::string& final, const std::string& partial, EarlyFiles& early,
                    const Extraction& extraction, const OpenPairs& open, size_t giveUpAfter,
                    Printer& printer) {
  if (!MakeFolders(early, extraction)) {
    platform::RemoveTree(partial);
    return Stopped(printer);
  }
  DirectRun run;
  const size_t threads = CoresWithin(kWriterKept + kBlockSize);
  TreeWriter writer(early, extraction, open, giveUpAfter, threads);
  const derivation::Console& console = extraction.console;
  const std::vector<FinalFile>& files = extraction.files;
  // The lines before the first file need none: printed before any file is
  // begun, so that a failure always comes after a line.
  size_t line = printer.shown();
  while (line + 1 < console.size() && (files.empty() || line <= files[0].line)) ++line;
  printer.PrintTo(extraction, line);
  printer.Flush();
  {
    parallel::Threads helpers(threads, [&writer] { writer.Write(); });
    for (size_t file = 0; line + 1 < console.size(); ++line) {
      while (file < files.size() && files[file].line < line) ++file;
      if (!writer.WaitFor(file, [&printer] { printer.Flush(); })) break;
      printer.PrintTo(extraction, line + 1);
    }
    printer.Flush();
    if (console.empty() && platform::IsErrorTerminal()) ShowProgress(writer, files.size());
    writer.WaitFor(files.size(), [] {});
  }
  run.shown = printer.shown();
  const Failure failure = writer.failure();
  if (failure == Failure::kNone && platform::MoveFileNoReplace(partial, final)) {
    printer.PrintTo(extraction, console.size());
    printer.Flush();
    run.end = DirectRun::End::kDone;
    run.shown = console.size();
    return run;
  }
  platform::RemoveTree(partial);
  if (failure == Failure::kCreate || failure == Failure::kWrite) {
    const char* message = failure == Failure::kCreate ? "Failed to create file." : "Write failure.";
    if (console.empty()) std::cerr << "extractor: " << message << "\n";
    else printer.PrintMessage(message);
    run.end = DirectRun::End::kFailed;
  } else {
    run.end = DirectRun::End::kGaveUp;
  }
  return run;
}

}  // namespace

void RemoveLeftover(const std::string& root) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::SearchFolder(root, kPartialFolderName, entries)) return;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.isFolder && entry.name == kPartialFolderName) {
      platform::RemoveTree(root + kPartialFolderName);
    }
  }
}

DirectRun ExtractDirect(const std::string& root, size_t giveUpAfter, uint64_t mostHeld) {
  if (platform::Exists(root + unpack::kWorkingFolderName) ||
      !platform::ListsFoldersByName(root)) {
    return {};
  }
  const std::string partial = root + kPartialFolderName;
  // The name may be taken by a file, which stays.
  if (!platform::CreateNewFolder(partial)) return {};
  OpenPairs open;
  Open(root, open);
  EarlyFiles early(partial);
  Printer printer;
  // A run that is to give up writes every file after the derivation, where
  // it gives up. The files written early need nothing more of the run.
  const Extraction extraction =
      DeriveOnCores(root, open, giveUpAfter == SIZE_MAX ? &early : nullptr, {}, &printer,
                    derivation::FinalFiles::kNotWritten, mostHeld);
  if (extraction.staged) {
    platform::RemoveTree(partial);
    return Stopped(printer);
  }
  return WriteTree(root + unpack::kWorkingFolderName, partial, early, extraction, open,
                   giveUpAfter, printer);
}

DirectRun WriteChosen(const std::string& target, const OpenPairs& open,
                      const RecordFilter& derives, const FileFilter& writes,
                      const Choice& choose) {
  const std::string partial = target + kPartialFolderName;
  // The name may be taken by a file, which stays.
  if (!platform::CreateNewFolder(partial)) return {};
  EarlyFiles early(partial, writes);
  Extraction extraction = DeriveOnCores(target, open, &early, derives);
  if (!choose(extraction)) {
    platform::RemoveTree(partial);
    return {DirectRun::End::kFailed};
  }
  // Folders made for files of a record derived again that the choice
  // does not hold.
  early.RemoveStrays(extraction);
  Printer printer;
  return WriteTree(target + unpack::kWorkingFolderName, partial, early, extraction, open,
                   SIZE_MAX, printer);
}

}  // namespace pipeline
