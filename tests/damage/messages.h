// Every failure message the program can print, for the damage test and the
// fuzz targets that check what reaches the console.
#pragma once

#include <set>
#include <string>

namespace damage {

// Expects one line without its line end. A message whose wording changes in the program must
// change here too, or the checks take it for an unknown line.
inline bool IsKnownMessage(const std::string& line) {
  static const std::set<std::string> messages = {
      "Could not open file.",
      "Seek failure.",
      "Read failure.",
      "Write failure.",
      "Tell failure.",
      "Out of memory.",
      "Failed to create file.",
      "Unknown IDX file type.",
      "Invalid ZRC file.",
      "Failed to create output file.",
      "Invalid PK1 file.",
      "Invalid PK2 file.",
      "Invalid PK3 file.",
      "Failed to create BIN file.",
      "Could not delete file.",
      "Could not build wildcard path.",
      "No files found in current directory or subdirectories.",
      "No files found in root directory or subdirectories.",
      "Unexpected number of ZLIB bytes to read.",
      "std::ifstream not open.",
      "std::ofstream not open.",
      "Failed to retrieve std::ifstream position.",
      "ZLIB initialization failed.",
      "ZLIB need dictionary error.",
      "ZLIB data error.",
      "ZLIB memory error.",
      "ZLIB stream error.",
      "ZLIB error writing data.",
  };
  // The one message with a varying part, so only its start and its final full stop are compared;
  // what stands between them is not checked. The last character is looked at only after the start
  // has matched, so an empty line never reaches back().
  static const std::string mismatch = "IDX file lengths do not match at offset 0x";
  return messages.count(line) != 0 ||
         (line.compare(0, mismatch.size(), mismatch) == 0 && line.back() == '.');
}

// The lines the stage driver prints itself: banners, headings, the empty
// line that ends a stage, and the closing line.
inline bool IsDriverLine(const std::string& line) {
  // Lines are compared whole: "STAGE 5: 1" is known, "STAGE 5: 2" is not. Lines that carry a path
  // or a file name cannot be listed here, so a caller has to match those itself, as IsCleanRun
  // does with "Processing file ".
  static const std::set<std::string> lines = {"STAGE 1",
                                              "STAGE 2",
                                              "STAGE 3",
                                              "STAGE 4",
                                              "STAGE 5: 1",
                                              "STAGE 6: 1",
                                              "STAGE 7: 1",
                                              "STAGE 8: 1",
                                              "Unpacking LINKDATA files...",
                                              "Unpacking LINKDATA2 files...",
                                              "Unpacking .ZRC files...",
                                              "Processing .BIN files...",
                                              "Processing .pk1 files...",
                                              "Processing .pk2 files...",
                                              "Processing .pk3 files...",
                                              "",
                                              "EXTRACTION DONE!!!"};
  return lines.count(line) != 0;
}

}  // namespace damage
