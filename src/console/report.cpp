// The console report.
#include "console/report.h"

#include <iostream>

namespace console {

bool PrintError(const std::string& message) {
  // The flush puts the message out before later steps run, even if one ends the program abruptly.
  std::cout << message << std::endl;
  return false;
}

bool Report(const io::Status& status) {
  if (!status.ok && !status.message.empty()) PrintError(status.message);
  return status.ok;
}

}  // namespace console
