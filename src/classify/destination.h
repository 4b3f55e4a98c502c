// Where the extraction puts a file: the one rule that the extractor's
// sorter follows on disk and that repack follows to find every file again.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "classify/content_type.h"
#include "io/status.h"
#include "unpack/linkdata.h"

namespace classify {

// Whether the sorter deletes a file of `size` bytes: it does below 4, and
// looks at nothing in it.
bool IsDropped(uint64_t size);

// The kind that the sorter finds in the `size` bytes open in `input`: none
// is looked for in bytes it drops, which stay of unknown kind. Fails with
// "Seek failure." when the bytes cannot be read.
io::Status FindContentType(std::istream& input, uint64_t size, ContentType& type);

// What becomes of a file: deleted for being shorter than 4 bytes, or
// renamed to `path`.
struct Destination {
  bool dropped = false;
  std::string path;
};

// The sorter's rule for a file of `size` bytes of kind `type` at `path`:
// its title with the kind's extension, in its own folder, or in the kind
// folder there when `useKindFolders` is set.
Destination SortedDestination(const std::string& path, uint64_t size, ContentType type,
                              bool useKindFolders);

// The entry file that stage 1 or 2 writes for the record `number` of the
// pair `stem`: "0007.bin", or "0007.zrc" when packed, in the pair's folder
// of `workingFolder`.
std::string IdxEntryPath(const std::string& workingFolder, const std::string& stem, uint32_t number,
                         const unpack::IdxRecord& record);
// The same appended to `text`.
void AppendIdxEntryPath(const std::string& workingFolder, const std::string& stem, uint32_t number,
                        const unpack::IdxRecord& record, std::string& text);

// The file that the sorter meets for that record: its entry file, or the
// ".bin" file that a packed one is inflated into.
std::string RecordFilePath(const std::string& workingFolder, const std::string& stem,
                           uint32_t number, const unpack::IdxRecord& record);
// The same appended to `text`.
void AppendRecordFilePath(const std::string& workingFolder, const std::string& stem,
                          uint32_t number, const unpack::IdxRecord& record, std::string& text);

// The file that the entry `index` of the container now at `containerPath`
// is written to: "007.bin" in the container's entry folder.
std::string EntryFilePath(const std::string& containerPath, uint32_t index);

// The file that the record `number` of the pair `stem` becomes, with
// content of `size` bytes and kind `type`: its entry file in the pair's
// folder of `workingFolder`, inflated to ".bin" when packed, sorted into
// its kind folder.
Destination RecordDestination(const std::string& workingFolder, const std::string& stem,
                              uint32_t number, const unpack::IdxRecord& record, uint64_t size,
                              ContentType type);

// The file that entry `index` of the container now at `containerPath`
// becomes: its entry file in the container's entry folder, renamed after
// its kind there.
Destination EntryDestination(const std::string& containerPath, uint32_t index, uint64_t size,
                             ContentType type);

// Whether a file that the record `number` of the pair `stem` becomes may
// match one of `patterns` (see io::MatchesPattern; paths from the working
// folder, parts separated by '/'): its own file, in whichever kind folder
// and under whichever extension its kind would give it, or, for a container
// kind, any file below its entry folder. False only when none can. It reads
// nothing of the record's bytes, so that a record it rules out need not be
// decoded.
bool RecordMayMatch(const std::vector<std::string>& patterns, const std::string& stem,
                    uint32_t number, const unpack::IdxRecord& record, bool foldCase);

// The record whose files lie at `path` (from the game folder, as
// RecordDestination and EntryDestination name them): the pair's stem and
// the record's number. False for a path no record gives.
bool RecordOfPath(const std::string& path, std::string& stem, uint32_t& number);

}  // namespace classify
