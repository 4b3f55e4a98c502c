// The index/data pairs of a game: their names, the 32-byte records of an
// index, read and written by one description of their fields, and the names
// of the entry files the records unpack into.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "io/status.h"

namespace unpack {

// The pairs, in the order the extractor splits them.
constexpr const char* kPairStems[] = {"LINKDATA", "LINKDATA2"};

// The folder in the game folder that every pair unpacks into.
constexpr const char kWorkingFolderName[] = "LINKDATA";

// The working folder in `gameFolder` (ending with the separator; empty: as
// a path from the game folder), ending with the separator.
std::string WorkingFolder(const std::string& gameFolder = std::string());

std::string IndexFileName(const std::string& stem);  // "LINKDATA.IDX"
std::string DataFileName(const std::string& stem);   // "LINKDATA.BIN"

// The compression codes of a record.
constexpr uint64_t kStoredRecord = 0;  // its bytes are its content
constexpr uint64_t kZrcRecord = 1;     // its bytes are a ZRC container

// One record: four big-endian 64-bit fields in this order.
struct IdxRecord {
  uint64_t offset = 0;        // of the entry's bytes in the data file
  uint64_t unpackedSize = 0;  // must equal storedSize when stored
  uint64_t storedSize = 0;    // the entry's bytes in the data file
  uint64_t compression = 0;   // kStoredRecord or kZrcRecord
};

constexpr uint64_t kIdxRecordSize = 32;

// Reads one record; false at the end of the index, also inside a record.
bool ReadIdxRecord(std::istream& index, IdxRecord& record);

// The record in the kIdxRecordSize bytes at `bytes`, as an index holds it.
IdxRecord IdxRecordOf(const char* bytes);

// The 32 bytes of `record`, as an index holds them.
std::string IdxRecordBytes(const IdxRecord& record);

// Writes `record` over record `number` of the index bytes `index`, which
// hold it.
void PatchIdxRecord(std::string& index, uint32_t number, const IdxRecord& record);

// The alignment of the records of a data file: the largest, up to 16, that
// the offset of every record with bytes follows. Records appended to the
// file keep it.
uint64_t RecordAlignment(const std::vector<IdxRecord>& records);

// Where a record appended behind the `end` bytes of a data file whose
// records have `alignment` begins.
uint64_t AppendedRecordOffset(uint64_t end, uint64_t alignment);

// Checks record `number`. Fails with "IDX file lengths do not match at
// offset 0x..." (the position just past the record) or "Unknown IDX file
// type.".
io::Status CheckIdxRecord(const IdxRecord& record, uint32_t number);

// The entry file of record `number`: "0007.bin" when stored, "0007.zrc"
// when packed.
std::string IdxEntryName(uint32_t number, const IdxRecord& record);

// The folder that the pair `stem` unpacks into: the working folder (ending
// with the separator) for "LINKDATA", a folder of its own inside it for any
// other stem, so that equal record numbers never collide.
std::string PairFolder(const std::string& workingFolder, const std::string& stem);

// Appends PairFolder(workingFolder, stem) to `path`.
void AppendPairFolder(const std::string& workingFolder, const std::string& stem,
                      std::string& path);

}  // namespace unpack
