// Runs a program the way a user starts it from a console and captures what
// it prints.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  std::string output;  // standard output and error, as they reached the pipe
  int status = -1;     // 0 when the program ended with exit code 0
  int exitCode = -1;   // the program's exit code; -1 when it did not end by itself
};

// Starts `program` without arguments from `workingFolder`.
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingFolder);

// Starts `program` from `workingFolder` with `arguments`, each quoted for
// the shell, through the shell command `launcher` when one is given
// ("taskset -c 0").
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingFolder,
                      const std::vector<std::string>& arguments, const std::string& launcher = "");

// Starts `program` without arguments from `workingFolder`, its output into
// the file `console`, and kills it (SIGKILL) as soon as `kill()` holds,
// which is asked over and over while it runs. False where programs cannot
// be killed so (Windows).
bool RunAndKill(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                const std::filesystem::path& console, const std::function<bool()>& kill);

}  // namespace testing_support
