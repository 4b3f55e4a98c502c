// The sorter in two parts: the probe, which only reads the file, and the
// act, which deletes, creates kind folders and moves, so that the probe can
// run ahead on a helper thread and the act stays with the driver.
#pragma once

#include <cstdint>
#include <string>

#include "classify/content_type.h"
#include "io/status.h"

namespace pipeline {

struct BinProbe {
  uint64_t size = 0;
  classify::ContentType type = classify::ContentType::Unknown;  // not read under 4 bytes
};

// Opens the file, takes its length and, from 4 bytes on, its content kind.
// Fails with "Could not open file." or "Seek failure.".
io::Status ProbeBinFile(const std::string& path, BinProbe& probe);

// Deletes a file under 4 bytes; else renames it after its kind, into a
// kind folder beside it when `useKindFolders` is set. The kind folders of
// the folder `lastFolder` names were made before, in this stage, and are
// not made again; it then names the folder of `path`. Without it every
// file makes them. The stage's list gives each folder's files together, so
// that the last folder alone spares every mkdir a set of them would.
void ActOnProbe(const std::string& path, const BinProbe& probe, bool useKindFolders,
                std::string* lastFolder = nullptr);

}  // namespace pipeline
