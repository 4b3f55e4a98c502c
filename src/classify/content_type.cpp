// Signature table and the three container-table probes.
#include "classify/content_type.h"

#include "io/binary_read.h"
#include "unpack/pk.h"

namespace classify {

namespace {

constexpr uint32_t kAnyVersion = 0;

// The probes take a PK1 or PK3 whose first entry lies below this only.
constexpr uint64_t kFirstOffsetLimit = 0xFFFF;

struct Signature {
  uint32_t magic;
  uint32_t version;  // kAnyVersion: the version word is not looked at
  ContentType type;
};

// Each word holds its first character in the top byte. A row with a version needs both words:
// "G1TG" followed by "0070" matches neither row and goes on to the probes.
constexpr Signature kSignatures[] = {
    {0x47315447, 0x30303530, ContentType::G1t0050},  // "G1TG" "0050"
    {0x47315447, 0x30303630, ContentType::G1t0060},  // "G1TG" "0060"
    {0x47314354, kAnyVersion, ContentType::G1c},     // "G1CT"
    {0x47314658, kAnyVersion, ContentType::Gfx},     // "G1FX"
    {0x47314D5F, 0x30303334, ContentType::G1m},      // "G1M_" "0034"
    {0x4731454D, kAnyVersion, ContentType::Gem},     // "G1EM"
    {0x534C4F5F, kAnyVersion, ContentType::Slo},     // "SLO_"
    {0x5742445F, kAnyVersion, ContentType::Wbd},     // "WBD_"
    {0x5742485F, kAnyVersion, ContentType::Wbh},     // "WBH_"
    {0x4B53484C, kAnyVersion, ContentType::Ksh},     // "KSHL"
    {0x4B50535F, kAnyVersion, ContentType::Kps},     // "KPS_"
    {0x89504E47, kAnyVersion, ContentType::Png},     // "\x89PNG"
    {0x4731415F, kAnyVersion, ContentType::G1a},     // "G1A_"
    {0x4732415F, kAnyVersion, ContentType::G2a},     // "G2A_"
    {0x4B54464B, kAnyVersion, ContentType::Ktf},     // "KTFK"
    {0x52494646, kAnyVersion, ContentType::Wav},     // "RIFF"
    {0x4C580013, kAnyVersion, ContentType::Lx13},    // "LX\0\x13"
    {0x4C580014, kAnyVersion, ContentType::Lx14},    // "LX\0\x14"
    {0x4F535447, kAnyVersion, ContentType::Ost},     // "OSTG"
    {0x4F324F42, kAnyVersion, ContentType::O2o},     // "O2OB"
    {0x434F4C4B, kAnyVersion, ContentType::Clk},     // "COLK"
    {0x47315653, kAnyVersion, ContentType::Gvs},     // "G1VS"
};

// First words that no container table can start with.
bool IsNeverATable(uint32_t word) {
  // These words all exceed the first-word limits of the PK1 and PK3 probes (0xFFFF and 255), so
  // the list matters only to the PK2 probe, which would read them as a count.
  return word == 0x11111111 || word == 0x22222222 || word == 0x33333333 || word == 0x44444444 ||
         (word >> 16) == 0x0005 || (word >> 16) == 0x0080;
}

uint64_t StreamSize(std::istream& stream) {
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0, std::ios::beg);
  // After a failed seek tellg gives -1, which counts as size 0, so callers treat the file as too
  // short.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Rewinds the stream and takes the file size; false for files below 16 bytes.
bool StartProbe(std::istream& stream, uint64_t& size) {
  stream.seekg(0, std::ios::beg);
  if (stream.fail()) return false;
  size = StreamSize(stream);
  return size >= 16;
}

bool ReadWord(std::istream& stream, uint64_t& word) {
  // Widened to 64 bits so that offset plus length cannot wrap: 0xFFFFFFFF + 1 gives 0x100000000,
  // not 0.
  word = io::ReadUInt32(stream);
  return !stream.fail();
}

enum class Verdict { Fails, Holds, GoesOn };

// Reads the next offset/size pair of a table whose entries follow each
// other with at most 15 bytes between them; `end` is the previous entry's end.
Verdict NextPair(std::istream& stream, uint64_t size, uint64_t& end) {
  uint64_t offset, length;
  // With a previous end of 100, offsets 100 to 115 pass, 99 overlaps and 116 is too far. The
  // comparison with end must come before the subtraction, which would wrap for a smaller offset.
  if (!ReadWord(stream, offset) || offset == 0 || offset >= size || offset < end ||
      offset - end >= 16) {
    return Verdict::Fails;
  }
  if (!ReadWord(stream, length) || length == 0) return Verdict::Fails;
  end = offset + length;
  if (end >= size) return end == size ? Verdict::Holds : Verdict::Fails;
  // In a file of 1000 bytes, an entry ending at 985 to 1000 closes the table, while 984 asks for
  // another pair.
  return size - end < 16 ? Verdict::Holds : Verdict::GoesOn;
}

// Runs a probe; a probe that only ran past the end leaves the stream usable.
bool Probe(std::istream& stream, bool (*probe)(std::istream&)) {
  const bool holds = probe(stream);
  // Without the clear, the next probe would fail at its rewind, and FindContentType would report a
  // file of unknown kind as a seek failure.
  if (!stream.bad()) stream.clear();
  return holds;
}

}  // namespace

bool LooksLikePk1(std::istream& stream) {
  uint64_t size, offset, length;
  if (!StartProbe(stream, size)) return false;
  if (!ReadWord(stream, offset) || offset >= kFirstOffsetLimit || offset >= size) return false;
  if (!ReadWord(stream, length) || length == 0) return false;
  uint64_t end = offset + length;
  // The table has no count, so a lone entry must fill the file exactly: 100 bytes with offset 8
  // and length 92.
  if (offset == 8 && end == size) return true;
  if (end >= size) return false;
  for (;;) {
    const Verdict verdict = NextPair(stream, size, end);
    if (verdict != Verdict::GoesOn) return verdict == Verdict::Holds;
  }
}

bool LooksLikePk2(std::istream& stream) {
  uint64_t size, count;
  if (!StartProbe(stream, size)) return false;
  if (!ReadWord(stream, count) || count == 0 || count >= unpack::kPkCountLimit) return false;
  const uint32_t records = static_cast<uint32_t>(count);
  // Checked before the sizes are read, so a count too large for the file never reaches the table
  // read.
  if (size < unpack::PkTableEnd(unpack::PkFormat::kPk2, records)) return false;
  std::shared_ptr<uint32_t[]> sizes;
  if (!io::ReadUInt32Table(stream, records, sizes) || stream.fail()) return false;
  const uint64_t header = unpack::Pk2DataStart(records);
  if (header > size) return false;
  const uint64_t avail = size - header;
  const uint64_t alignment = unpack::kPk2DataAlignment;
  // Only the first entry has to be non-empty; the loop below accepts later sizes of 0.
  if (sizes[0] == 0 || sizes[0] > avail || sizes[0] % alignment != 0) return false;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (sizes[i] % alignment != 0 || sizes[i] > avail) return false;
    sum += sizes[i];
  }
  // The table gives sizes without offsets, so the entries must fill the data area to its last
  // byte.
  return sum == avail;
}

bool LooksLikePk3(std::istream& stream) {
  uint64_t size, count, offset, length;
  if (!StartProbe(stream, size)) return false;
  if (!ReadWord(stream, count) || count == 0 || count >= 255) return false;
  if (!ReadWord(stream, offset) || offset >= kFirstOffsetLimit || offset >= size) return false;
  if (!ReadWord(stream, length) || length == 0) return false;
  uint64_t end = offset + length;
  // 12 is the count word plus one pair. In a file of 100 bytes, lengths 73 to 88 hold, leaving at
  // most 15 spare bytes.
  if (count == 1 && offset == 12) return end == size || (end < size && size - end < 16);
  if (end >= size || count == 1) return false;
  for (uint64_t i = 1; i < count; ++i) {
    const Verdict verdict = NextPair(stream, size, end);
    // A pair that ends near the file end settles it, even before the count is used up; a count
    // used up earlier fails below.
    if (verdict != Verdict::GoesOn) return verdict == Verdict::Holds;
  }
  return false;
}

ContentType DetectContentType(std::istream& stream) {
  if (StreamSize(stream) < 16) return ContentType::Unknown;
  const uint32_t magic = io::ReadUInt32(stream);
  if (stream.fail()) return ContentType::Unknown;
  const uint32_t version = io::ReadUInt32(stream);
  if (stream.fail()) return ContentType::Unknown;
  for (const Signature& signature : kSignatures) {
    if (signature.magic == magic &&
        (signature.version == kAnyVersion || signature.version == version)) {
      return signature.type;
    }
  }
  if (IsNeverATable(magic)) return ContentType::Unknown;
  // The first probe to hold wins, so the order decides when a file fits several shapes.
  if (Probe(stream, LooksLikePk1)) return ContentType::Pk1;
  if (Probe(stream, LooksLikePk2)) return ContentType::Pk2;
  if (Probe(stream, LooksLikePk3)) return ContentType::Pk3;
  return ContentType::Unknown;
}

}  // namespace classify
