// The console of an extraction, line by line, held in little room: the
// lines that name records one after another (stages 1 to 4, one for every
// record) as the list of those records, or its first record alone when
// they follow in index order (stages 1 and 2), the others one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "derivation/layout.h"

namespace derivation {

// What a console line names, found again in the records when it is printed.
struct Named {
  enum class Kind : uint8_t {
    kNothing,
    kText,        // a fixed text
    kIndexEntry,  // the record's file in the working folder, as stages 1 to 3 name it
    kRecordFile,  // its content's file, as stage 4 names it
    kContainer,   // `piece`, a container
    kEntryFile,   // the entry `number` of the container `piece`, as stage 8 names it
  };
  Kind kind = Kind::kNothing;
  // kIndexEntry, kRecordFile: the record, in Extraction::records;
  // kEntryFile: the entry's index in its container; kText: the text's, in
  // the fixed texts.
  uint32_t number = 0;
  const Piece* piece = nullptr;
};

// A console line, made when it is printed: a fixed text, " <path>", or
// "Processing file <n> of <count>: <path>.", the path in the game folder.
struct Line {
  Named named;
  uint32_t n = 0;
  uint32_t count = 0;  // 0: " <path>"
};

// The lines in order. A line is made again each time it is read.
class Console {
 public:
  class Iterator {
   public:
    Iterator(const Console& console, size_t line) : console_(&console), line_(line) {}
    Line operator*() const { return (*console_)[line_]; }
    Iterator& operator++() {
      ++line_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return line_ != other.line_; }

   private:
    const Console* console_;
    size_t line_;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Line operator[](size_t line) const;
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size_}; }

  // Room for `lines` more lines added one by one.
  void reserve(size_t lines) { held_.reserve(held_.size() + lines); }
  void push_back(const Line& line);
  // A line naming each of `records` (in Extraction::records) as `kind`, in
  // their order: " <path>", or numbered "<n> of <count>" when `numbered`.
  void AddRecords(Named::Kind kind, std::vector<uint32_t> records, bool numbered);
  void clear() { *this = Console(); }

 private:
  // Lines that follow one another: held one by one, or made from a list
  // of records.
  struct Run {
    size_t first = 0;  // the run's first line
    size_t held = 0;   // held lines: where the run's first lies in held_
    bool isHeld = true;
    Named::Kind kind = Named::Kind::kNothing;  // records: how each is named
    bool numbered = false;
    size_t count = 0;               // records: how many
    uint32_t firstRecord = 0;       // records that follow one another: the first
    std::vector<uint32_t> records;  // the others: each, in order
  };

  std::vector<Line> held_;
  std::vector<Run> runs_;
  size_t size_ = 0;
};

}  // namespace derivation
