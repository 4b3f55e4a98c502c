// The operating-system layer: the few file-system calls the extractor needs,
// with one implementation per platform (POSIX and Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/separator.h"

namespace platform {

// Full path of the running executable. Returns false when it cannot be had.
bool GetExecutablePath(std::string& path);

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real directory (never a link to one on POSIX)
  bool isSystem = false;  // the Windows system attribute; always false on POSIX
};

// Lists the entries of `folder` (ending with a separator) whose names end
// with `suffix`, compared ASCII case-insensitively; an empty suffix matches
// every name (Win32 may also match a name by its short 8.3 form, so callers
// test the names they need exactly). "." and ".." are never listed. Win32 delivers the entries in
// its own search order, POSIX in ascending byte order of their names and
// only real directories and regular files. Returns false when the folder
// cannot be searched (missing, unreadable, not a folder); a folder without
// a matching entry gives true and no entries.
bool SearchFolder(const std::string& folder, const std::string& suffix,
                  std::vector<FolderEntry>& entries);

// What an entry of a folder is, as the entry itself shows it: a link is
// never followed.
enum class EntryKind {
  kFile,    // a regular file
  kFolder,  // a real directory
  kLink,    // a symbolic link; on Win32 also a junction or any other reparse point
  kOther,   // a FIFO, a socket, a device, or what cannot be told
};

struct ListedEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};

// Lists every entry of `folder` (ending with a separator) but "." and "..",
// each with its kind, in the order SearchFolder gives (POSIX: ascending byte
// order of the names; Win32: its own search order). Nothing is opened or
// followed: POSIX takes the kind from the directory entry or lstat, Win32
// from the search's attributes (a reparse point is kLink, a device kOther).
// Returns false when the folder cannot be searched, as SearchFolder.
bool ListFolder(const std::string& folder, std::vector<ListedEntry>& entries);

// A part of what a folder's search for several suffixes gives.
struct SearchBatch {
  // Folders among what SearchFolder gives with no suffix.
  std::vector<FolderEntry> folders;
  // names[i]: files among what SearchFolder gives with suffixes[i], each
  // name ended by a zero byte.
  std::vector<std::string> names;
  // The bytes of the names held, folders' and files', zero bytes included.
  size_t bytes = 0;
};

// Searches `folder` once for several suffixes and hands what it finds to
// `take` in batches, keeping no other entry: a batch as soon as it holds
// `batchBytes` bytes of names or more, and one more at the end with the
// rest, which may be empty. Together the batches give each folder and each
// matching file once, in no order that callers may rely on for the files;
// the folders come in SearchFolder's order on Win32 and in no order on
// POSIX (see kSearchSortsFolders). firstIsFile[i] tells, at the end,
// whether the first entry the search for suffixes[i] delivers is a file.
// POSIX takes everything from one listing; Win32 runs a pattern search for
// each suffix, which may also match short names, and a pattern search that
// fails matches nothing. False, as SearchFolder, when the folder cannot be
// searched; the batches given before then are not the whole folder.
bool SearchFolderFor(const std::string& folder, const std::vector<std::string>& suffixes,
                     size_t batchBytes, const std::function<void(SearchBatch&)>& take,
                     std::vector<bool>& firstIsFile);

// True when SearchFolder orders the folders it gives by bytes, so that a
// caller of SearchFolderFor sorts them to walk them in that order (POSIX);
// false when the order is the system's own (Win32).
extern const bool kSearchSortsFolders;

// Creates one folder whose parent exists; an existing folder or a failure
// is not reported.
void CreateFolder(const std::string& path);

// Renames or moves a file or a folder; never replaces an existing entry of
// the new name. Returns true when it was moved; a failure leaves it where
// it was.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// Creates one folder whose parent exists. Returns true when it was
// created; false when an entry of that name exists or it cannot be made.
bool CreateNewFolder(const std::string& path);

// True when an entry of any kind is at `path`: a file, a folder, or a link,
// which is not followed (a link to nothing counts).
bool Exists(const std::string& path);

// Deletes the folder `path` and everything in it, never following a link:
// a link inside is deleted as a link. Returns true when nothing is left at
// `path`.
bool RemoveTree(const std::string& path);

// True when a search of the folders on the volume of `folder` lists their
// entries in the order of their names: always on POSIX, whose SearchFolder
// sorts them; on Win32 for the NTFS and ReFS file systems only, and false
// when the file system cannot be told.
bool ListsFoldersByName(const std::string& folder);

// Deletes a file. Returns true when it was deleted.
bool RemoveFile(const std::string& path);

// Deletes an empty folder (its path may end with the separator). Returns
// true when it was deleted.
bool RemoveFolder(const std::string& path);

// An open file for reads at an offset and byte-range copies: a descriptor
// on POSIX, a handle on Win32. It is closed when the holder goes.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  intptr_t handle = -1;  // -1: not open
  bool unnamed = false;  // made by CreateUnnamed without a name, until NameCreated
};

// Opens an existing file for reading. False, with `file` not open, when it
// cannot be opened or is a folder. `length` receives the length of a
// regular file; a pipe or a device has none and cannot be read at an offset.
bool OpenToRead(const std::string& path, FileHandle& file, std::optional<uint64_t>& length);

enum class RegularOpen { kOpened, kMissing, kNotRegular, kUnreadable };

// Opens the regular file at `path` for reading, never through a link at
// `path` itself and never waiting: kOpened with `length` set; kMissing when
// nothing is there; kNotRegular, with nothing opened through it, for a
// link (on Win32 also any reparse point), a folder, a FIFO, a device or a
// socket; kUnreadable for a regular file that cannot be opened. POSIX
// checks lstat first, then opens with O_NOFOLLOW | O_NONBLOCK and checks
// the descriptor is a regular file; Win32 checks the attributes, opens
// with FILE_FLAG_OPEN_REPARSE_POINT and checks that the handle is a disk
// file that is neither a folder nor a reparse point. Links in the folders
// above the file are followed: callers look at those folders with
// ListFolder.
RegularOpen OpenRegularToRead(const std::string& path, FileHandle& file, uint64_t& length);

// Reads up to `size` bytes at `offset` of `file`, without a file position of
// its own. Returns the number of bytes read (fewer near the end, 0 at or past
// the end), or -1 when the file cannot be read there.
int64_t ReadAt(const FileHandle& file, uint64_t offset, char* bytes, size_t size);

// Creates a file for writing, or truncates an existing one. False when it
// cannot be created.
bool CreateToCopyTo(const std::string& path, FileHandle& file);

// Creates a file for writing that shows at `path` only once NameCreated
// names it, so that its creation holds the folder of `path` for less time:
// on Linux, where the file system makes it and /proc/self/fd is there, a
// file without a name in that folder (O_TMPFILE), `file.unnamed` set, that
// is gone when it is closed unnamed; elsewhere, or when that fails, a file
// created at `path` at once as CreateToCopyTo does. False when neither can
// be created.
bool CreateUnnamed(const std::string& path, FileHandle& file);

// Gives a file made by CreateUnnamed for `path` that name, never replacing
// an entry there (linkat through the descriptor, or through /proc/self/fd
// where the kernel refuses that). True when the file has
// the name: at once for a file created with it, which is left as it is.
bool NameCreated(FileHandle& file, const std::string& path);

// Writes all `size` bytes at the current end of a file made by
// CreateToCopyTo or CreateUnnamed. False when the file cannot take them.
bool WriteAll(const FileHandle& file, const char* bytes, size_t size);

// Writes all `size` bytes at `offset` of a file made by CreateToCopyTo,
// without a file position of its own (pwrite on POSIX, WriteFile with an
// OVERLAPPED offset on Win32), so that several threads may write parts of
// one file at once; a write past the end leaves a gap of zero bytes before
// it until that is written. False when the file cannot take them there.
bool WriteAt(const FileHandle& file, uint64_t offset, const char* bytes, size_t size);

// Closes `file`. False when the system reports that written bytes were lost.
bool CloseFileHandle(FileHandle& file);

enum class CopyResult { kCopied, kReadFailed, kWriteFailed };

// Appends the `size` bytes at `offset` of `source` to `target`, inside the
// kernel where the system offers it (copy_file_range on Linux), else
// through a 128 KiB buffer. kReadFailed when `source` ends before them or
// cannot be read, kWriteFailed when `target` cannot take them; the bytes
// copied before a failure stay in `target`.
CopyResult CopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                     const FileHandle& target);

// The same copy through a 128 KiB buffer, with ReadAt and WriteAll: for
// systems or file pairs that have no kernel copy, and to tell a read
// failure from a write failure.
CopyResult CopyThroughBuffer(const FileHandle& source, uint64_t offset, uint64_t size,
                             const FileHandle& target);

}  // namespace platform

// Console output.
namespace platform {

// Prepares standard output and standard error; main() calls it before
// anything is printed. On Windows, std::cout when standard output is a
// console, and std::cerr when standard error is one, then write their text
// through the console's wide call, the UTF-8 text converted to UTF-16, so
// that every name shows whatever the console's code page (which is never
// changed). Each stream writes a line whole on its '\n', and what it holds
// on each flush, so a line redrawn after '\r' shows as it is drawn; std::cerr
// then no longer flushes after every insertion.
// A stream redirected to a file or a pipe keeps its UTF-8 bytes unchanged.
// Does nothing on POSIX, where names are bytes.
void PrepareConsole();

// Makes the C library give every block of 256 KiB or more back to the
// system when it is freed, so that the memory of threads that decode and
// free large blocks stays near what they hold at once. POSIX with glibc:
// a fixed threshold for blocks of their own (else it grows with the blocks
// freed, and they stay in each thread's heap), and a heap's free top given
// back once it passes 1 MiB (the fixed threshold would else keep the
// default of 128 KiB, and the heap would shrink and grow at every turn);
// elsewhere, and on Windows, whose heap does so already, it does nothing.
void ReturnLargeBlocks();

// The program's arguments after its name, in UTF-8: on Windows read from
// the command line as the system keeps it (UTF-16), whatever the code page
// the C runtime read `argv` in; elsewhere `argv` from 1 to `argc`, as given.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace platform

// ---- Writing files safely, for repack ----

namespace platform {

// Opens an existing file for writing, placed at its end; nothing is cut.
// False when it cannot be opened.
bool OpenToAppend(const std::string& path, FileHandle& file);

// Creates a file in `folder` (ending with the separator; empty: the
// system's folder for temporary files) for WriteAll, which appends to it,
// and ReadAt. It has no name (POSIX: made without one, or its name removed
// at once) or a new name of its own that the system removes with the file
// when it is closed, also when the process ends (Win32). False when it
// cannot be created.
bool CreateTemporaryFile(const std::string& folder, FileHandle& file);

// Writes the file's data through to the disk. False when that fails.
bool FlushToDisk(const FileHandle& file);

// Cuts the open file to `length` bytes and places its position there.
// False when that fails.
bool Truncate(const FileHandle& file, uint64_t length);

// Renames `from` to `to` in one step, replacing a file of that name, and
// writes the rename through to the disk. False when it fails.
bool RenameReplacing(const std::string& from, const std::string& to);

// True when the standard error stream goes to a terminal or console.
bool IsErrorTerminal();

}  // namespace platform

// ---- Helper threads: the cores to run on and the identity of input files ----

namespace platform {

// The number of cores this process may run on (its CPU affinity, not the
// machine's count); at least 1.
size_t UsableCores();

// What tells whether a file is still the one that was read: the file
// itself (device and inode on POSIX, volume and file index on Win32), its
// size, the time of its last change in nanoseconds (100 ns steps on
// Win32) and its number of hard links.
struct FileStamp {
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  uint64_t links = 0;

  bool operator==(const FileStamp& other) const {
    return device == other.device && file == other.file && size == other.size &&
           modified == other.modified && links == other.links;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of an open file. False when the system does not give it.
bool StampOf(const FileHandle& file, FileStamp& stamp);

// The stamp of the file at `path`, through symbolic links, as a file opened
// there would have it. False when there is no such file or it gives none.
bool StampOfPath(const std::string& path, FileStamp& stamp);

// Sets the time of the last change of the file at `path` to `modified`,
// in the units of FileStamp. False when that fails.
bool SetModifiedTime(const std::string& path, int64_t modified);

// True when `path` is a symbolic link, or a file with more than one hard
// link: writing it changes a file that other names show too. False when
// nothing is there.
bool HasOtherNames(const std::string& path);

}  // namespace platform

// ---- The durable writes, recorded for tests ----

namespace platform {

// A file created, a write to it, a truncation, a flush to disk or a rename,
// and the file it was done to (device and file of its stamp).
struct WriteEvent {
  enum class Kind { kCreate, kWrite, kTruncate, kFlush, kRename };
  Kind kind;
  uint64_t device = 0;
  uint64_t file = 0;
  std::string path;  // of a rename, the new name
};

// From now on calls `record` for every successful CreateToCopyTo,
// CreateUnnamed and CreateTemporaryFile, every
// WriteAll, WriteAt, CopyRange (its target) and Truncate, every successful
// FlushToDisk and RenameReplacing; a null one stops that. For the tests of
// the order of durable writes.
void RecordWritesForTests(std::function<void(const WriteEvent&)> record);

}  // namespace platform
