// The records of a LINKDATA index and the names of their entry files, for
// the unpacker and for anyone who needs to know where a record went.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace unpack {

struct IdxRecord {
  uint64_t offset = 0;
  uint64_t unpackedSize = 0;
  uint64_t storedSize = 0;
  uint64_t compression = 0;  // 0 stored, 1 a ZRC container
};

// Reads one 32-byte record; false at the end of the index, also inside a
// record.
bool ReadIdxRecord(std::istream& index, IdxRecord& record);

// Checks a record whose last byte ends at `positionAfter` in the index.
// False after "IDX file lengths do not match at offset 0x..." or "Unknown
// IDX file type.".
bool CheckIdxRecord(const IdxRecord& record, uint64_t positionAfter);

// The entry file of record `number`: "0007.bin" when stored, "0007.zrc"
// when packed.
std::string IdxEntryName(uint32_t number, const IdxRecord& record);

// The folder that the pair `stem` unpacks into: the working folder for
// "LINKDATA", a folder of its own inside it for any other stem, so that
// equal record numbers never collide.
std::string PairFolder(const std::string& workingFolder, const std::string& stem);

}  // namespace unpack
