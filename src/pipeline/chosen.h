// The extractor given options: it lists the files of the whole extraction,
// or writes those chosen, through the direct extraction, into the game
// folder or another one.
#pragma once

#include "pipeline/options.h"

namespace pipeline {

// Runs the extractor as `options` say; prints what went wrong on the error
// stream. The exit code: 0 done, 1 refused or failed, nothing left written.
int RunChosen(const Options& options);

}  // namespace pipeline
