// The files of a derived extraction as the options name and print them:
// paths from the game folder with '/' between their parts, as repack names
// files, and one line a file, tab-separated or JSON.
#pragma once

#include <string>

#include "derivation/extraction.h"

namespace pipeline {

// The path of `file` from the game folder with '/' between its parts:
// "LINKDATA/textures/0086.g1t".
std::string ListedPath(const derivation::FinalFile& file);

// The same from the working folder, as patterns take it: "textures/0086.g1t".
std::string PathInTree(const derivation::FinalFile& file);

// The path from the working folder, as patterns take it, of a file at
// `path` from the game folder.
std::string PathInTree(const std::string& path);

// The header line of the tab-separated listing.
std::string ListingHeader();

// The line of `file` of `extraction`: path, size, kind (its extension),
// pair and record number, tab-separated, or one JSON object.
std::string ListingLine(const derivation::Extraction& extraction,
                        const derivation::FinalFile& file, bool json);

// `text` as a JSON string, quotes included: control characters, quotes and
// backslashes escaped, bytes of 128 and up as they are.
std::string JsonString(const std::string& text);

}  // namespace pipeline
