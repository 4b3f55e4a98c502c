// The console report.
#include "io/report.h"

#include <iostream>

namespace io {

// Prints failure lines to standard output and returns the outcome, so that a caller can report and
// fail in one statement.
bool PrintError(const std::string& message) {
  std::cout << message << std::endl;
  return false;
}

bool Report(const Status& status) {
  if (!status.ok && !status.message.empty()) PrintError(status.message);
  return status.ok;
}

}  // namespace io
