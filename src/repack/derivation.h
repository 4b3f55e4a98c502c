// The derivation of what each record becomes, which lies below both
// programs, by the names repack's own code uses.
#pragma once

#include "derivation/content.h"
#include "derivation/layout.h"

namespace repack {

using derivation::ContentOf;
using derivation::DeriveContent;
using derivation::EntriesOf;
using derivation::FailureOf;
using derivation::FileVisitor;
using derivation::ForEachFile;
using derivation::IsContainer;
using derivation::OwnContent;
using derivation::Piece;
using derivation::RecordContent;
using derivation::RecordLayout;
using derivation::RecordName;

}  // namespace repack
