// Index records and the names of pairs and entry files.
#include "unpack/linkdata.h"

#include <sstream>

#include "io/big_endian.h"
#include "io/path.h"

namespace unpack {

namespace {

// The fields of a record, in the order the index holds them, 8 bytes each.
constexpr uint64_t IdxRecord::*kIdxFields[] = {&IdxRecord::offset, &IdxRecord::unpackedSize,
                                               &IdxRecord::storedSize, &IdxRecord::compression};
constexpr size_t kIdxFieldSize = 8;
// The alignment search starts here and only halves, so it has to stay a power of two.
constexpr uint64_t kLargestRecordAlignment = 16;

}  // namespace

std::string WorkingFolder(const std::string& gameFolder) {
  return gameFolder + kWorkingFolderName + io::PathSeparator();
}

std::string IndexFileName(const std::string& stem) { return stem + ".IDX"; }

std::string DataFileName(const std::string& stem) { return stem + ".BIN"; }

// A record cut short by the end of the stream gives false just as a clean end does, and `record`
// is then left untouched.
bool ReadIdxRecord(std::istream& index, IdxRecord& record) {
  char bytes[kIdxRecordSize];
  if (!index.read(bytes, kIdxRecordSize)) return false;
  record = IdxRecordOf(bytes);
  return true;
}

IdxRecord IdxRecordOf(const char* bytes) {
  IdxRecord record;
  size_t at = 0;
  // IdxRecordBytes walks the same table, so a record read here and written there keeps its field
  // order.
  for (uint64_t IdxRecord::*field : kIdxFields) {
    record.*field = io::LoadBigEndian(bytes + at, kIdxFieldSize);
    at += kIdxFieldSize;
  }
  return record;
}

std::string IdxRecordBytes(const IdxRecord& record) {
  std::string bytes(kIdxRecordSize, '\0');
  size_t at = 0;
  for (uint64_t IdxRecord::*field : kIdxFields) {
    io::StoreBigEndian(&bytes[at], record.*field, kIdxFieldSize);
    at += kIdxFieldSize;
  }
  return bytes;
}

// Overwrites exactly one record's length, so the records after it stay where they are. `number`
// counts from 0 and must be of a record the index already holds.
void PatchIdxRecord(std::string& index, uint32_t number, const IdxRecord& record) {
  index.replace(static_cast<size_t>(kIdxRecordSize * number), kIdxRecordSize,
                IdxRecordBytes(record));
}

// The largest power of two, up to 16, that divides the offset of each record with stored bytes.
// Offsets 0x20 and 0x48 give 8: 0x48 % 16 is 8, so 16 is halved once. The halving ends at 1 at the
// latest, and no records give 16.
uint64_t RecordAlignment(const std::vector<IdxRecord>& records) {
  uint64_t alignment = kLargestRecordAlignment;
  for (const IdxRecord& record : records) {
    if (record.storedSize == 0) continue;
    while (record.offset % alignment != 0) alignment /= 2;
  }
  return alignment;
}

// Rounds `end` up to a multiple of `alignment`, which must not be 0: 0x4A with 8 gives 0x50, while
// 0x50 stays.
uint64_t AppendedRecordOffset(uint64_t end, uint64_t alignment) {
  return (end + alignment - 1) / alignment * alignment;
}

io::Status CheckIdxRecord(const IdxRecord& record, uint32_t number) {
  if (record.compression == kStoredRecord && record.unpackedSize != record.storedSize) {
    std::ostringstream message;
    // The offset named is where the record ends, hence `number` + 1; widening first keeps the sum
    // from wrapping at 32 bits.
    message << "IDX file lengths do not match at offset 0x" << std::hex
            << kIdxRecordSize * (uint64_t{number} + 1) << ".";
    return io::Fail(message.str());
  }
  if (record.compression > kZrcRecord) return io::Fail("Unknown IDX file type.");
  return io::Ok();
}

std::string IdxEntryName(uint32_t number, const IdxRecord& record) {
  return io::ZeroPadded(number, 4) + (record.compression == kStoredRecord ? ".bin" : ".zrc");
}

void AppendPairFolder(const std::string& workingFolder, const std::string& stem,
                      std::string& path) {
  path += workingFolder;
  // The first pair's files lie directly in the working folder; other pairs get a subfolder named
  // by their stem.
  if (stem == kPairStems[0]) return;
  path += stem;
  path += io::PathSeparator();
}

std::string PairFolder(const std::string& workingFolder, const std::string& stem) {
  std::string folder;
  AppendPairFolder(workingFolder, stem, folder);
  return folder;
}

}  // namespace unpack
