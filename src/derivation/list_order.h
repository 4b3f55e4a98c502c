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

// The same for `count` paths, each appended to a text by `append` when
// asked for its position: their sorting keys are held in one block, and
// the paths never each in a string of its own.
std::vector<uint32_t> ListOrder(size_t count,
                                const std::function<void(size_t, std::string&)>& append);

}  // namespace derivation
