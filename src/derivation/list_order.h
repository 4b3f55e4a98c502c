// The order of a stage's list of files: folder by folder breadth-first,
// the subfolders of a folder in the order the system lists them, and the
// files of a folder by the bytes of their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace derivation {

// The positions of `paths` (from one folder, each folder ended by a
// separator) in the order in which a stage lists them from a volume that
// lists folders by name: the POSIX build sorts them by bytes, NTFS, ReFS
// and Wine list them by name in upper case. For the names of a fresh tree
// the two agree: its kind folders are lower case, its entry folders digits,
// and LINKDATA2, the one name in upper case, never meets a kind folder in a
// list, since the files of the second pair lie one level deeper than those
// of the first in every stage.
// At most 2^32 paths, as a console's lines are numbered.
std::vector<uint32_t> ListOrder(const std::vector<std::string>& paths);

// Calls `visit` for each number below `count` in the order of the bytes
// of its name, as the files of one pair's records are named: the number
// zero-padded to four digits, then the extension, the same for every file
// of a stage's list ("0999" before "1000", which comes before "10000",
// which comes before "1001").
void ForEachInNameOrder(uint32_t count, const std::function<void(uint32_t)>& visit);

}  // namespace derivation
