// The stages whose files helpers read and decode ahead of the driver: the
// driver alone creates, writes, moves and deletes, in list order, and runs
// the serial operation on a file whenever the helper's result cannot be
// used as it is. (The container stages gain nothing from it: their time is
// the driver's file creations and kernel copies.)
#pragma once

#include <functional>
#include <string>

#include "pipeline/file_list.h"

namespace pipeline {

// Stage 3: inflates every listed ".zrc" container into its ".bin" file and
// deletes it. False at the first failure, after its message.
bool UnpackZrcList(const FileList& list);

// Makes every reading of a container's head in stage 3, on a helper or on
// the driver, end with `pause(path)` (none: nothing), so that a test can
// change the input between the read and the driver's use of it.
void SetPauseAfterReadForTests(std::function<void(const std::string& path)> pause);

// Stages 4 and 8: deletes or renames every listed ".bin" file after its kind.
bool SortBinList(const FileList& list, bool useKindFolders);

}  // namespace pipeline
