// Runs a program the way a user starts it from a console and captures what
// it prints.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Starts `program` with `arguments` from `workingFolder`, its output into
// the file `console`, under a limit of `bytes` bytes on every file it
// writes: the system kills it (SIGXFSZ) as it writes past that, so that the
// kill lands at that byte of its output whatever the timing. True when it
// was killed so; false when it ended otherwise, and where no such limit
// exists (Windows).
bool RunKilledAtFileSize(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder,
                         const std::filesystem::path& console, uint64_t bytes,
                         const std::vector<std::string>& arguments = {});

// The same limit, with the signal ignored: the write that passes it fails,
// as on a full disk, and the program goes on. True when it ended by itself
// with exit code 0; false when not, and where no such limit exists (Windows).
bool RunWithFileSizeLimit(const std::filesystem::path& program,
                          const std::filesystem::path& workingFolder,
                          const std::filesystem::path& console, uint64_t bytes);

}  // namespace testing_support
