// The check before writing: a rebuilt record decoded again must give back
// every file of the tree, edited or not, under the same name.
#pragma once

#include <cstdint>

#include "io/byte_source.h"
#include "io/splice.h"
#include "repack/derivation.h"
#include "repack/rebuild.h"
#include "unpack/linkdata.h"

namespace repack {

// Derives the rebuilt record (`bytes`, a splice over `sources`, those of
// the record, the first two over the original record `original`: its
// content and its bytes; with the index fields `record`) as the extraction
// would, and compares it byte for byte with what the tree
// holds now: the original content with the edited files, and their
// padding. Chunks the record keeps from the original are not decoded again.
// A file that would get another name (its kind changed, or a container's
// table no longer passes its shape test) or be left out (under 4 bytes)
// gives a warning; anything else that does not come back gives an error.
void CheckRecord(const RecordLayout& layout, RecordContent& original, const Edits& edits,
                 const Sources& sources, const io::Splice& bytes, const unpack::IdxRecord& record,
                 Findings& findings);

}  // namespace repack
