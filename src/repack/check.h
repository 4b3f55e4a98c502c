// The check before writing: a rebuilt record decoded again must give back
// every file of the tree, edited or not, under the same name.
#pragma once

#include <string>
#include <string_view>

#include "repack/layout.h"
#include "repack/rebuild.h"

namespace repack {

// Derives the rebuilt record (`bytes`, with the index fields `record`) as
// the extraction would, and compares it with what the tree holds now: the
// original content with the edited files. A file that would get another
// name (its kind changed, or a container's table no longer passes its shape
// test) or that would be left out (under 4 bytes) gives a warning; anything
// else that does not come back byte for byte gives an error.
void CheckRecord(const RecordLayout& original, std::string_view originalContent,
                 const EditedFiles& edited, const std::string& bytes,
                 const unpack::IdxRecord& record, Findings& findings);

}  // namespace repack
