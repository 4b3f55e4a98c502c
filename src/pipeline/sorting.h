// The sorter in two parts: the probe, which only reads the file, and the
// act, which deletes, creates kind folders and moves, so that the probe can
// run ahead on a helper thread and the act stays with the driver.
#pragma once

#include <cstdint>
#include <set>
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
// kind folder beside it when `useKindFolders` is set. The kind folders of a
// folder that `madeFolders` holds were made before, in this stage, and are
// not made again; without a set every file makes them.
void ActOnProbe(const std::string& path, const BinProbe& probe, bool useKindFolders,
                std::set<std::string>* madeFolders = nullptr);

}  // namespace pipeline
