// What the sorter makes of each content kind: its kind folder and the
// extension its files get.
#pragma once

#include <vector>

#include "classify/content_type.h"

namespace classify {

struct Kind {
  ContentType type;
  const char* folder;
  const char* extension;  // with its period, lower case
};

// The kind folders, in the order in which they are created.
constexpr const char* kKindFolders[] = {"bin",     "images", "models", "sounds", "textures",
                                        "unknown", "wbd",    "anim",   "gem"};

// The kind of `type`; the unknown kind for a code without one.
const Kind& KindOf(ContentType type);

// Every kind the sorter can give a file, the unknown kind last.
const std::vector<Kind>& EveryKind();

// Whether files of `type` are containers, which the extraction unpacks
// into an entry folder: PK1, PK2 and PK3.
bool HoldsEntries(ContentType type);

}  // namespace classify
