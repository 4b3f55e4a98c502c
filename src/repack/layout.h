// Where every piece of a record ends up in the extracted tree, derived from
// the record's bytes with the extractor's own readers and naming rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/content_type.h"
#include "unpack/linkdata.h"

namespace repack {

// One piece of a record: a file of the extracted tree, or a container that
// the extraction unpacks into an entry folder.
struct Piece {
  std::string path;  // from the game folder; a container's own name (".../0007.pk1")
  classify::ContentType type = classify::ContentType::Unknown;
  uint32_t index = 0;   // entry index in its container
  uint64_t offset = 0;  // where its bytes lie in its container's bytes
  uint64_t size = 0;
  bool dropped = false;        // under 4 bytes: the extraction deletes it
  bool changed = false;        // it, or an entry of it, is edited (MarkEdits)
  std::vector<Piece> entries;  // a container's non-empty entries, in table order
};

bool IsContainer(const Piece& piece);

// What a ZRC record's header says, for its rebuild.
struct ZrcFacts {
  uint32_t firstWord = 0;
  uint32_t thirdWord = 0;
  uint32_t chunkCount = 0;
  uint64_t firstChunkLength = 0;  // output length of the first chunk
};

// One record of a pair and what it became.
struct RecordLayout {
  std::string stem;  // "LINKDATA" or "LINKDATA2"
  uint32_t number = 0;
  unpack::IdxRecord record;
  ZrcFacts zrc;              // for a ZRC record with chunks
  bool hasContent = false;   // false: no bytes, or a ZRC container without chunks
  Piece content;             // the record's content, at offset 0
};

// The content of a record as the extraction unpacks it: a stored record's
// bytes (moved into `content`), or a ZRC container's output. Records that give no file leave
// `hasContent` false. False with the reader's message when it cannot be
// decoded.
bool DecodeRecord(std::string bytes, RecordLayout& layout, std::string& content,
                  std::string& message);

// Derives what `content` becomes: its kind, its path, and for containers
// every entry, down to the last level. False with the reader's message.
bool DeriveContent(std::string_view content, RecordLayout& layout, std::string& message);

// DecodeRecord and DeriveContent in one.
bool DeriveRecord(std::string bytes, RecordLayout& layout, std::string& content,
                  std::string& message);

// Calls `visit` for every piece that is a file of the tree (not dropped,
// not a container), with its bytes' offset in the record's content.
void ForEachFile(const Piece& piece, uint64_t start,
                 const std::function<void(const Piece&, uint64_t)>& visit);

// The pair's folder from the game folder: "LINKDATA/" or "LINKDATA/LINKDATA2/".
std::string PairFolder(const std::string& stem);

// "LINKDATA record 7", for messages.
std::string RecordName(const RecordLayout& layout);

}  // namespace repack
