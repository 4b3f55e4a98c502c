// The listing of a derived extraction.
#include "pipeline/listing.h"

#include <cstdio>
#include <cstring>

#include "io/path.h"
#include "unpack/linkdata.h"

namespace pipeline {

namespace {

// The extension of the file's name, without its point; empty for none.
std::string KindOf(const std::string& path) {
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, the start of the path. Only
  // '/' is looked for, so the path must already have its separators turned.
  const size_t name = path.find_last_of('/') + 1;
  const size_t point = path.find_last_of('.');
  // A point before the name belongs to a folder: in "a.b/c" the point is at 1 and the name at 4,
  // so the kind is empty.
  return point == std::string::npos || point < name ? "" : path.substr(point + 1);
}

}  // namespace

std::string ListedPath(const derivation::FinalFile& file) {
  return io::WithSlashes(file.piece.path);
}

std::string PathInTree(const derivation::FinalFile& file) { return PathInTree(file.piece.path); }

std::string PathInTree(const std::string& path) {
  // The prefix is cut by length without being compared, so the path must start with the working
  // folder's name and a separator; substr throws on a path shorter than both.
  return io::WithSlashes(path).substr(std::strlen(unpack::kWorkingFolderName) + 1);
}

std::string ListingHeader() { return "path\tsize\tkind\tpair\trecord"; }

std::string ListingLine(const derivation::Extraction& extraction,
                        const derivation::FinalFile& file, bool json) {
  // file.record is an index into this extraction's records, so the file must come from the same
  // extraction.
  const derivation::RecordLayout& layout = extraction.records[file.record].layout;
  const std::string path = ListedPath(file);
  const std::string size = std::to_string(file.piece.size);
  const std::string number = std::to_string(layout.number);
  if (!json) {
    // The order of the fields must stay that of ListingHeader.
    return path + "\t" + size + "\t" + KindOf(path) + "\t" + derivation::StemOf(layout) + "\t" +
           number;
  }
  return "{\"path\":" + JsonString(path) + ",\"size\":" + size +
         ",\"kind\":" + JsonString(KindOf(path)) +
         ",\"pair\":" + JsonString(derivation::StemOf(layout)) + ",\"record\":" + number + "}";
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace pipeline
