// The laws of rebuilding a record around edits of its files, checked on any
// record: with every file as it was, the record rebuilds to its original
// bytes; with files edited in place, only their bytes change (and a ZRC
// record keeps every chunk they do not touch); and whatever the rebuild's
// check lets pass extracts again to the edited files, with their padding,
// and keeps every entry folder that no warning names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "unpack/linkdata.h"

namespace repack_laws {

// A record as a game holds it.
struct Record {
  unpack::IdxRecord record;
  std::string bytes;
};

// The new bytes of a file of `path`, given its bytes; its own bytes leave
// it as it is.
using EditFile = std::function<std::string(const std::string& path, const std::string& bytes)>;

struct Outcome {
  bool decoded = false;             // the record decodes and derives: the laws apply
  size_t files = 0;                 // the files it gives
  size_t edited = 0;                // of them, those the edit changed
  std::vector<std::string> broken;  // laws broken, a line each
  std::vector<std::string> errors;  // why the rebuild or its check refused
  std::vector<std::string> warnings;
};

// The laws for `record` with its files edited by `edit`.
Outcome CheckLaws(const Record& record, const EditFile& edit);

// The records of an index/data pair.
std::vector<Record> RecordsOf(const std::string& index, const std::string& data);

}  // namespace repack_laws
