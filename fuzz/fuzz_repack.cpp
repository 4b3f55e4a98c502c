// Fuzzes the derivation and the rebuilds: the input is a record's content
// and a list of edits of the files it gives. The record, stored or packed
// into ZRC chunks, is held to the laws of the rebuild (rebuild_laws.h):
// unchanged files rebuild its bytes, edits in place change only their own,
// and whatever the check lets pass extracts again to the edited files.
#include <cstdint>
#include <string>

#include "fixtures/fixture_writer.h"
#include "fixtures/seeds.h"
#include "fuzz_support.h"
#include "repack/rebuild_laws.h"

namespace {

// Takes the next byte of the edit list; 0 when it is used up.
uint8_t Next(const std::string& edits, size_t& at) {
  return at < edits.size() ? uint8_t(edits[at++]) : 0;
}

// One byte per file says what becomes of it: kept, cut, grown, one byte
// flipped, or replaced by bytes of the edit list.
std::string Edit(const std::string& bytes, const std::string& edits, size_t& at) {
  const uint8_t op = Next(edits, at);
  std::string edited = bytes;
  switch (op % 5) {
    case 1:
      edited.resize(edited.size() * Next(edits, at) / 256);
      break;
    case 2:
      edited.append(Next(edits, at), char(op));
      break;
    case 3:
      if (!edited.empty()) edited[Next(edits, at) % edited.size()] ^= char(op | 1);
      break;
    case 4:
      edited = edits.substr(std::min(at, edits.size()), Next(edits, at));
      break;
  }
  return edited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content, edits;
  fixtures::SplitInput(fuzz::Bytes(data, size), content, edits);
  // The first edit byte chooses a stored record or a ZRC record and its chunk length.
  size_t at = 0;
  const uint8_t form = Next(edits, at);
  repack_laws::Record record{{0, content.size(), content.size(), 0}, content};
  if (form & 1) {
    record.bytes = fixtures::PackZrc(content, size_t{16} << (form % 8));
    record.record = {0, content.size(), record.bytes.size(), 1};
  }
  const repack_laws::Outcome outcome = repack_laws::CheckLaws(
      record, [&](const std::string&, const std::string& bytes) { return Edit(bytes, edits, at); });
  for (const std::string& broken : outcome.broken) fuzz::Check(false, broken.c_str());
  return 0;
}
