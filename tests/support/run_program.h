// Runs a program the way a user starts it from a console and captures what
// it prints.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct ProgramRun {
  std::string output;  // standard output and error, as they reached the pipe
  int status = -1;     // 0 when the program ended with exit code 0
};

// Starts `program` without arguments from `workingFolder`, through the
// shell command `launcher` when one is given ("taskset -c 0").
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingFolder,
                      const std::string& launcher = "");

}  // namespace testing_support
