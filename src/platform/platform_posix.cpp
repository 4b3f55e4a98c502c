// POSIX implementation of the operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/search_batch.h"
#include "platform/system_writes.h"

namespace platform {

// Does the file-system work through POSIX and Linux calls and reports failures in return values.
// ListFolder and both searches share ReadFolder, which hands each name and kind to a callback that
// filters and collects. Open files are descriptors in a FileHandle, -1 for none; the functions
// that open one first close what the handle held, and its destructor closes the last. ReadAt and
// SystemWriteAt carry their own offset, while SystemWriteAll and range copies go on at the
// target's file position, which is why OpenToAppend and SystemTruncate place it. A file left
// unnamed by SystemCreateUnnamed needs NameCreated before it is closed, or it is gone.
const char kPathSeparator = '/';

bool GetExecutablePath(std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (length < 0) return false;
    // readlink neither ends the text with a zero nor tells that it was cut, so a result that fills
    // the buffer counts as cut. With 256 bytes, a path of 255 is accepted and one of 256 is read
    // again with 512.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      path = buffer;
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  // The size test comes first, since the subtraction below would otherwise wrap. For "Data.BIN"
  // and ".bin" the comparison starts at 8 - 4 = 4; an empty suffix compares two empty strings and
  // matches.
  return name.size() >= suffix.size() &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

// The kind of a directory entry, from its type or, for file systems that
// do not report it, from lstat.
EntryKind KindOf(int dirFd, const dirent& item) {
  // The type in the entry saves a system call for each name; only DT_UNKNOWN leaves the switch for
  // the slower question below.
  switch (item.d_type) {
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_REG:
      return EntryKind::kFile;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kOther;
  }
  struct stat info;
  // An entry that vanished since it was listed ends as kOther too, which the searches then leave
  // out.
  if (fstatat(dirFd, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  return S_ISLNK(info.st_mode) ? EntryKind::kLink : EntryKind::kOther;
}

// Closes the directory stream on every way out.
struct DirCloser {
  // Must not be null: ReadFolder makes the closer only after opendir succeeded.
  DIR* dir;
  ~DirCloser() { closedir(dir); }
};

// Gives the name and kind of every entry of `folder` but "." and ".." to
// `take`. False when the folder cannot be opened or read to its end.
template <typename Take>
bool ReadFolder(const std::string& folder, Take take) {
  // An empty folder means the current one; opendir would fail on an empty path.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  DirCloser closer{dir};
  for (;;) {
    // readdir returns null both at the end and on an error, and sets errno only for the error.
    // KindOf or `take` may have left a value there in the round before, so it is cleared each
    // time.
    errno = 0;
    dirent* item = readdir(dir);
    if (item == nullptr) return errno == 0;  // a read error is not the end of the list
    // Copied, because the next readdir may overwrite the entry.
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const EntryKind kind = KindOf(dirfd(dir), *item);
    take(std::move(name), kind);
  }
}

// Links and special files are never searched.
bool IsFileOrFolder(EntryKind kind) {
  return kind == EntryKind::kFile || kind == EntryKind::kFolder;
}

// Sorts entries in ascending byte order of their names.
template <typename Entry>
void SortByName(std::vector<Entry>& entries) {
  // std::string compares bytes as unsigned values, so "B" comes before "a", and names starting
  // with a non-ASCII UTF-8 byte come after both.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<ListedEntry>& entries) {
  entries.clear();
  const bool read = ReadFolder(folder, [&](std::string name, EntryKind kind) {
    entries.push_back(ListedEntry{std::move(name), kind});
  });
  // After a read error the entries found until then stay in the list, sorted, so only the return
  // value tells whether it is whole.
  SortByName(entries);
  return read;
}

bool SearchFolder(const std::string& folder, const std::string& suffix,
                  std::vector<FolderEntry>& entries) {
  entries.clear();
  const bool read = ReadFolder(folder, [&](std::string name, EntryKind kind) {
    if (IsFileOrFolder(kind) && EndsWithNoCase(name, suffix)) {
      entries.push_back(FolderEntry{std::move(name), kind == EntryKind::kFolder, false});
    }
  });
  // A partial list is dropped here, unlike in ListFolder: false comes with no entries.
  if (!read) entries.clear();
  SortByName(entries);
  return read;
}

const bool kSearchSortsFolders = true;

// Each entry goes where it is wanted as it is read, so that a large folder
// is held a batch at a time, and only its entries that are wanted. The
// first entry a search delivers is the least name of those it matches.
bool SearchFolderFor(const std::string& folder, const std::vector<std::string>& suffixes,
                     size_t batchBytes, const std::function<void(SearchBatch&)>& take,
                     std::vector<bool>& firstIsFile) {
  // A suffix that nothing matches keeps false.
  firstIsFile.assign(suffixes.size(), false);
  std::vector<std::string> least(suffixes.size());  // none while empty: no name is
  BatchFiller batches(suffixes.size(), batchBytes, take);
  const bool read = ReadFolder(folder, [&](std::string name, EntryKind kind) {
    if (!IsFileOrFolder(kind)) return;
    const bool isFolder = kind == EntryKind::kFolder;
    for (size_t i = 0; i < suffixes.size(); ++i) {
      if (!EndsWithNoCase(name, suffixes[i])) continue;
      // Files and folders compete for the least name. If the file "b.txt" is read first and then a
      // folder "a.txt", the folder takes its place and firstIsFile turns from true to false.
      if (least[i].empty() || name < least[i]) {
        least[i] = name;
        firstIsFile[i] = !isFolder;
      }
      // A file goes under every suffix it matches, so the name is passed on without being moved:
      // later rounds still need it.
      if (!isFolder) batches.AddFile(i, name);
    }
    // Outside the loop, so a folder is given once, whether or not it matches a suffix. The name is
    // not needed after this and can be moved.
    if (isFolder) batches.AddFolder(FolderEntry{std::move(name), true, false});
  });
  // After a read error the rest is not handed over, though earlier batches may already have gone
  // to `take`.
  if (read) batches.Finish();
  return read;
}

void CreateFolder(const std::string& path) { mkdir(path.c_str(), 0777); }

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two mean that the flag or the call is not supported. Any other error, such as EEXIST for
  // a name already taken, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system refuses the no-replace rename: link fails on an existing name.
  return link(from.c_str(), to.c_str()) == 0 && unlink(from.c_str()) == 0;
}

bool CreateNewFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool RemoveTree(const std::string& path) {
  struct stat status;
  // A path that is already missing counts as removed.
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  // lstat shows a link as itself, so a link to a folder is unlinked here and its target is not
  // entered.
  if (!S_ISDIR(status.st_mode)) return unlink(path.c_str()) == 0;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return false;
  // The names are gathered and the stream closed before anything is deleted: the folder does not
  // change while it is read, and the recursion does not hold a descriptor open for each level.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  // Results are not looked at here: whatever could not be deleted keeps the folder from being
  // empty, and the rmdir below then fails.
  for (const std::string& name : names) RemoveTree(path + "/" + name);
  return rmdir(path.c_str()) == 0;
}

bool ListsFoldersByName(const std::string&) { return true; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

FileHandle::~FileHandle() { CloseFileHandle(*this); }

bool OpenToRead(const std::string& path, FileHandle& file, std::optional<uint64_t>& length) {
  CloseFileHandle(file);
  length.reset();
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  file.handle = descriptor;
  struct stat info;
  // Opening a folder with O_RDONLY succeeds, so it has to be told apart afterwards.
  if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    CloseFileHandle(file);
    return false;
  }
  if (S_ISREG(info.st_mode)) length = static_cast<uint64_t>(info.st_size);
  return true;
}

RegularOpen OpenRegularToRead(const std::string& path, FileHandle& file, uint64_t& length) {
  CloseFileHandle(file);
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a part of the path above the name is not a folder, so nothing can be
    // there.
    return errno == ENOENT || errno == ENOTDIR ? RegularOpen::kMissing : RegularOpen::kUnreadable;
  }
  if (!S_ISREG(info.st_mode)) return RegularOpen::kNotRegular;  // never opened: a device may act
  // The entry may have been replaced since: the descriptor decides.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) {
    // O_NOFOLLOW fails with ELOOP when a link has taken the file's place since the lstat.
    if (errno == ELOOP) return RegularOpen::kNotRegular;
    return errno == ENOENT ? RegularOpen::kMissing : RegularOpen::kUnreadable;
  }
  file.handle = descriptor;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    CloseFileHandle(file);
    return RegularOpen::kNotRegular;
  }
  length = static_cast<uint64_t>(info.st_size);
  return RegularOpen::kOpened;
}

int64_t ReadAt(const FileHandle& file, uint64_t offset, char* bytes, size_t size) {
  // off_t is signed; a larger offset would turn negative in the cast.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  for (;;) {
    const ssize_t got =
        pread(static_cast<int>(file.handle), bytes, size, static_cast<off_t>(offset));
    // Only an interrupted read is repeated. A short read is returned as it is, so a caller that
    // needs all the bytes must loop, as CopyThroughBuffer does.
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool SystemCreateToCopyTo(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  file.handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return file.handle >= 0;
}

bool SystemCreateUnnamed(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
#ifdef O_TMPFILE
  // Asked once per process. NameCreated may need /proc/self/fd to give the name, so without it no
  // file is made that might stay nameless.
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  const size_t nameAt = path.rfind('/');
  if (canName && nameAt != std::string::npos) {
    // "/a/b" gives "/a"; for "/b" the part before the slash is empty, so the root is named
    // outright. A path without a slash takes the named way below.
    const std::string folder = nameAt == 0 ? "/" : path.substr(0, nameAt);
    file.handle = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    file.unnamed = file.handle >= 0;
    if (file.unnamed) return true;
  }
#endif
  return SystemCreateToCopyTo(path, file);
}

bool NameCreated(FileHandle& file, const std::string& path) {
  if (!file.unnamed) return true;
  const int descriptor = static_cast<int>(file.handle);
  // Through the descriptor itself where the kernel lets its opener, which
  // saves the walk of /proc; older kernels refuse that with ENOENT.
  if (linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
    // Only these errors lead to the second way. EEXIST returns false at once, so an existing entry
    // is left alone.
    if (errno != ENOENT && errno != EPERM) return false;
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  }
  // From here on it is an ordinary named file, and a second call returns true without linking
  // again.
  file.unnamed = false;
  return true;
}

bool SystemWriteAll(const FileHandle& file, const char* bytes, size_t size) {
  const int descriptor = static_cast<int>(file.handle);
  while (size > 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well, or the loop could turn forever without progress.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool SystemWriteAt(const FileHandle& file, uint64_t offset, const char* bytes, size_t size) {
  const int descriptor = static_cast<int>(file.handle);
  while (size > 0) {
    // Tested in every round, because the offset grows with each partial write.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    const ssize_t written = pwrite(descriptor, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    offset += static_cast<uint64_t>(written);
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CloseFileHandle(FileHandle& file) {
  if (file.handle < 0) return true;
  const int result = close(static_cast<int>(file.handle));
  // Reset even when close fails: Linux has released the descriptor by then, and closing the number
  // again could hit a file another thread has just opened.
  file.handle = -1;
  file.unnamed = false;
  return result == 0;
}

CopyResult SystemCopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                           const FileHandle& target) {
  const int from = static_cast<int>(source.handle);
  const int to = static_cast<int>(target.handle);
  if (offset > static_cast<uint64_t>(INT64_MAX)) return CopyResult::kReadFailed;
  while (size > 0) {
    // The source is read at this copy of the offset, leaving its file position alone. The null for
    // the target makes the kernel write at the target's position and advance it, so rounds append.
    // Each asks for at most 1 GiB: 2.5 GiB takes at least three.
    loff_t position = static_cast<loff_t>(offset);
    const ssize_t copied =
        copy_file_range(from, &position, to, nullptr, std::min<uint64_t>(size, 1u << 30), 0);
    // An error or an early end: the plain copy goes on and finds out which.
    if (copied <= 0) break;
    offset += static_cast<uint64_t>(copied);
    size -= static_cast<uint64_t>(copied);
  }
  // With nothing left this returns kCopied at once. Otherwise it resumes where the kernel stopped:
  // after 1 GiB of 3, it copies the remaining 2 from offset + 1 GiB.
  return CopyThroughBuffer(source, offset, size, target);
}

}  // namespace platform

// Console output.
namespace platform {

void PrepareConsole() {}

void ReturnLargeBlocks() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace platform

// ---- Writing files safely, for repack ----

namespace platform {

bool OpenToAppend(const std::string& path, FileHandle& file) {
  CloseFileHandle(file);
  file.handle = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (file.handle < 0) return false;
  // The end is looked up once, not at every write as O_APPEND would do, so a later SystemTruncate
  // can move the place where writing goes on.
  if (lseek(static_cast<int>(file.handle), 0, SEEK_END) >= 0) return true;
  CloseFileHandle(file);
  return false;
}

bool SystemCreateTemporaryFile(const std::string& folder, FileHandle& file) {
  CloseFileHandle(file);
  std::string place = folder;
  if (place.empty()) {
    const char* system = getenv("TMPDIR");
    place = system != nullptr && *system != '\0' ? system : "/tmp";
    if (place.back() != '/') place += '/';
  }
#ifdef O_TMPFILE
  file.handle = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.handle >= 0) return true;
#endif
  // No file without a name on this system or file system: one whose name
  // goes at once.
  std::string name = place + "repack-XXXXXX";
  // mkstemp puts the chosen letters into `name` itself, which the unlink below relies on.
  file.handle = mkstemp(&name[0]);
  if (file.handle < 0) return false;
  // The data stays reachable through the descriptor until that is closed.
  unlink(name.c_str());
  fcntl(static_cast<int>(file.handle), F_SETFD, FD_CLOEXEC);
  return true;
}

bool SystemFlushToDisk(const FileHandle& file) { return fsync(static_cast<int>(file.handle)) == 0; }

bool SystemTruncate(const FileHandle& file, uint64_t length) {
  const int descriptor = static_cast<int>(file.handle);
  // ftruncate leaves the file position where it was. Without the lseek, a file cut from 100 to 40
  // bytes would take its next write at 100, with zeros in between.
  return length <= static_cast<uint64_t>(INT64_MAX) &&
         ftruncate(descriptor, static_cast<off_t>(length)) == 0 &&
         lseek(descriptor, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool SystemRenameReplacing(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename lives in the folder: write the folder through as well.
  const size_t slash = to.find_last_of('/');
  // "a/b" gives "a/"; a bare name lies in the current folder.
  const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // False from here on comes after the rename has taken effect, so it does not mean that `to`
  // still holds the old file.
  const bool flushed = fsync(descriptor) == 0;
  close(descriptor);
  return flushed;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // With an argc of 0 the range starts at 0 and is empty, instead of starting past its end.
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool IsErrorTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform

// ---- Helper threads: the cores to run on and the identity of input files ----

#include <sched.h>

namespace platform {

size_t UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // Also fails when the kernel's mask does not fit in cpu_set_t; one core is then assumed.
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

namespace {

FileStamp StampOfInfo(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.file = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<uint64_t>(info.st_size);
  // Widened before the multiplication, so it is done in 64 bits: 5 s and 7 ns give 5000000007.
  stamp.modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  stamp.links = static_cast<uint64_t>(info.st_nlink);
  return stamp;
}

}  // namespace

bool StampOf(const FileHandle& file, FileStamp& stamp) {
  struct stat info;
  if (fstat(static_cast<int>(file.handle), &info) != 0) return false;
  stamp = StampOfInfo(info);
  return true;
}

bool SetModifiedTime(const std::string& path, int64_t modified) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the time of the last read stays
  // Undoes the sum in StampOfInfo: 5000000007 becomes 5 s and 7 ns.
  times[1].tv_sec = static_cast<time_t>(modified / 1000000000);
  times[1].tv_nsec = static_cast<long>(modified % 1000000000);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool StampOfPath(const std::string& path, FileStamp& stamp) {
  struct stat info;
  // stat follows links as open does, so this stamp can be compared with the one StampOf takes from
  // a file opened by the same path.
  if (stat(path.c_str(), &info) != 0) return false;
  stamp = StampOfInfo(info);
  return true;
}

bool HasOtherNames(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  // Folders are left out of the count, since their own "." and their subfolders' ".." commonly
  // raise it above 1.
  return S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && info.st_nlink > 1);
}

}  // namespace platform
