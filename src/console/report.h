// The one-line report of the extractor: every message it prints goes out
// here, whole, on standard output.
#pragma once

#include <string>

#include "io/status.h"

namespace console {

// Prints `message` and a line end on standard output, flushes it and
// returns false, so that reporting and failing are one step.
bool PrintError(const std::string& message);

// Prints the message of a failed `status` (none for a silent failure) and
// returns whether it succeeded.
bool Report(const io::Status& status);

}  // namespace console
