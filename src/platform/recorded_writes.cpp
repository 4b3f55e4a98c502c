// The creations, writes, truncations, flushes and renames of both systems,
// each told to the recorder that a test may set before it is done.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/system_writes.h"

namespace platform {

namespace {

// Guards `recorder`. `recording` repeats whether one is set, so that without a recorder a write
// costs one atomic load, with no lock and no query of the file's identity.
std::mutex recorderMutex;
std::shared_ptr<const std::function<void(const WriteEvent&)>> recorder;
std::atomic<bool> recording{false};

// Copies the pointer under the lock but calls it outside: the recorder may then call
// RecordWritesForTests itself without deadlock, and one replaced meanwhile lives until its call
// returns.
void Tell(WriteEvent event) {
  std::shared_ptr<const std::function<void(const WriteEvent&)>> record;
  {
    std::lock_guard<std::mutex> lock(recorderMutex);
    record = recorder;
  }
  if (record) (*record)(event);
}

void Tell(WriteEvent::Kind kind, const FileHandle& file) {
  if (!recording) return;
  FileStamp stamp;
  StampOf(file, stamp);
  Tell({kind, stamp.device, stamp.file, ""});
}

}  // namespace

// An empty `record` turns recording off. Flag and pointer change under one lock, so that two
// callers cannot leave them disagreeing.
void RecordWritesForTests(std::function<void(const WriteEvent&)> record) {
  std::lock_guard<std::mutex> lock(recorderMutex);
  recorder =
      record ? std::make_shared<const std::function<void(const WriteEvent&)>>(record) : nullptr;
  recording = recorder != nullptr;
}

bool CreateToCopyTo(const std::string& path, FileHandle& file) {
  const bool created = SystemCreateToCopyTo(path, file);
  // Told after the creation, since the event's identity is read from the open handle.
  if (created) Tell(WriteEvent::Kind::kCreate, file);
  return created;
}

bool CreateUnnamed(const std::string& path, FileHandle& file) {
  const bool created = SystemCreateUnnamed(path, file);
  if (created) Tell(WriteEvent::Kind::kCreate, file);
  return created;
}

bool CreateTemporaryFile(const std::string& folder, FileHandle& file) {
  const bool created = SystemCreateTemporaryFile(folder, file);
  if (created) Tell(WriteEvent::Kind::kCreate, file);
  return created;
}

bool WriteAll(const FileHandle& file, const char* bytes, size_t size) {
  // Told before the write, so a failed write is reported too, and once a call, however many pieces
  // the system layer splits it into.
  Tell(WriteEvent::Kind::kWrite, file);
  return SystemWriteAll(file, bytes, size);
}

bool WriteAt(const FileHandle& file, uint64_t offset, const char* bytes, size_t size) {
  Tell(WriteEvent::Kind::kWrite, file);
  return SystemWriteAt(file, offset, bytes, size);
}

CopyResult CopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                     const FileHandle& target) {
  Tell(WriteEvent::Kind::kWrite, target);
  return SystemCopyRange(source, offset, size, target);
}

bool FlushToDisk(const FileHandle& file) {
  const bool flushed = SystemFlushToDisk(file);
  // Unlike a write, a flush is told only once it has succeeded.
  if (flushed) Tell(WriteEvent::Kind::kFlush, file);
  return flushed;
}

bool Truncate(const FileHandle& file, uint64_t length) {
  Tell(WriteEvent::Kind::kTruncate, file);
  return SystemTruncate(file, length);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  FileStamp stamp;
  // The stamp is taken first, because after the rename `from` no longer leads to the file.
  const bool known = recording && StampOfPath(from, stamp);
  const bool renamed = SystemRenameReplacing(from, to);
  if (renamed && known) Tell({WriteEvent::Kind::kRename, stamp.device, stamp.file, to});
  return renamed;
}

}  // namespace platform
