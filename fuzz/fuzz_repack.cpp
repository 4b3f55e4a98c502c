// Fuzzes the derivation and the rebuilds: the input is a record's content
// and a list of edits of the files it gives. The record is derived, rebuilt
// around the edits and checked; unless the check refuses, the rebuilt
// record decodes to every edited file and every other file, except those
// that a warning names (and the entries of a container it names).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "repack/check.h"
#include "repack/layout.h"
#include "repack/rebuild.h"
#include "unpack/pk.h"

namespace {

using repack::Piece;

struct File {
  std::string path;
  std::string bytes;
};

std::vector<File> FilesOf(const repack::RecordLayout& layout, const std::string& content) {
  std::vector<File> files;
  if (!layout.hasContent) return files;
  repack::ForEachFile(layout.content, 0, [&](const Piece& piece, uint64_t start) {
    files.push_back({piece.path, content.substr(start, piece.size)});
  });
  return files;
}

// Takes the next byte of the edit list; 0 when it is used up.
uint8_t Next(const std::string& edits, size_t& at) {
  return at < edits.size() ? uint8_t(edits[at++]) : 0;
}

// One byte per file says what becomes of it: kept, cut, grown, one byte
// flipped, or replaced by bytes of the edit list.
repack::EditedFiles Edit(const std::vector<File>& files, const std::string& edits) {
  repack::EditedFiles edited;
  size_t at = 0;
  for (const File& file : files) {
    const uint8_t op = Next(edits, at);
    std::string bytes = file.bytes;
    switch (op % 5) {
      case 0:
        continue;
      case 1:
        bytes.resize(bytes.size() * Next(edits, at) / 256);
        break;
      case 2:
        bytes.append(Next(edits, at), char(op));
        break;
      case 3:
        bytes[Next(edits, at) % bytes.size()] ^= char(op | 1);
        break;
      case 4:
        bytes = edits.substr(std::min(at, edits.size()), Next(edits, at));
        break;
    }
    if (bytes != file.bytes) edited[file.path] = bytes;
  }
  return edited;
}

// True when a warning names `path` or a container that holds it.
bool IsWarned(const std::vector<std::string>& warnings, const std::string& path) {
  for (const std::string& warning : warnings) {
    const std::string named = warning.substr(0, warning.find(": "));
    const std::string folder = unpack::EntryFolder(named);
    if (path == named || path.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content, edits;
  fixtures::SplitInput(fuzz::Bytes(data, size), content, edits);
  // The first edit byte chooses a stored record or a ZRC record and its chunk length.
  size_t at = 0;
  const uint8_t form = Next(edits, at);
  edits = edits.substr(at);
  repack::RecordLayout layout;
  layout.stem = "LINKDATA";
  std::string bytes = content;
  if (form & 1) {
    repack::ZrcShape shape;
    shape.chunkLength = 16u << (form % 8);
    bytes = repack::EncodeZrc(content, shape);
  }
  layout.record = {0, bytes.size(), bytes.size(), uint64_t(form & 1)};
  std::string decoded, message;
  if (!repack::DeriveRecord(bytes, layout, decoded, message)) return 0;  // refused: cannot decode
  fuzz::Check(decoded == content, "a record decodes to its content");

  const std::vector<File> files = FilesOf(layout, decoded);
  repack::EditedFiles edited = Edit(files, edits);
  if (!repack::MarkEdits(layout.content, edited)) return 0;
  repack::Findings findings;
  std::string rebuilt;
  if (!repack::RebuildContent(layout, decoded, edited, rebuilt, findings)) {
    fuzz::Check(!findings.errors.empty(), "a rebuild that fails says why");
    return 0;
  }
  unpack::IdxRecord record;
  const std::string newBytes = repack::EncodeRecord(layout, rebuilt, 4096, record);
  repack::CheckRecord(layout, decoded, edited, newBytes, record, findings);
  if (!findings.errors.empty()) return 0;  // refused cleanly

  repack::RecordLayout again;
  again.stem = layout.stem;
  again.record = record;
  std::string newContent;
  fuzz::Check(repack::DeriveRecord(newBytes, again, newContent, message),
              "a checked record decodes");
  std::map<std::string, std::string> now;
  for (const File& file : FilesOf(again, newContent)) now[file.path] = file.bytes;
  for (const File& file : files) {
    if (IsWarned(findings.warnings, file.path)) continue;
    const auto edit = edited.find(file.path);
    const std::string& expected = edit == edited.end() ? file.bytes : edit->second;
    fuzz::Check(now.count(file.path) == 1 && now[file.path] == expected,
                "every file that no warning names comes back");
  }
  return 0;
}
