// The order of a stage's list of files: folder by folder breadth-first,
// the subfolders of a folder in the order the system lists them, and the
// files of a folder by the bytes of their names.
#pragma once

#include <cstddef>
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
// Each path is made into its sorting key in place, so that a caller that
// needs the paths no more moves them in and they are not held twice.
std::vector<size_t> ListOrder(std::vector<std::string> paths);

}  // namespace derivation
