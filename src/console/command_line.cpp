// The options' values, taken alike by both programs.
#include "console/command_line.h"

namespace console {

bool TakeValue(int argc, const char* const* argv, int& i, const char* what, bool mayBeEmpty,
               std::string& value, std::string& error) {
  const std::string option = argv[i];
  if (i + 1 == argc || (!mayBeEmpty && argv[i + 1][0] == '\0')) {
    error = option + " needs " + what;
    return false;
  }
  value = argv[++i];
  return true;
}

}  // namespace console
