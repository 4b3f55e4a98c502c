// Program runs through the C runtime's pipe to a command shell.
#include "support/run_program.h"

#include <cstdio>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace testing_support {

namespace {

#ifdef _WIN32
FILE* OpenPipe(const std::string& command) { return _popen(command.c_str(), "rb"); }
int ClosePipe(FILE* pipe) { return _pclose(pipe); }
std::string Quote(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }
const char* const kChangeFolder = "cd /d ";
int ExitCodeOf(int status) { return status; }
#else
FILE* OpenPipe(const std::string& command) { return popen(command.c_str(), "r"); }
int ClosePipe(FILE* pipe) { return pclose(pipe); }
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
const char* const kChangeFolder = "cd ";
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingFolder) {
  return RunProgram(program, workingFolder, {});
}

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingFolder,
                      const std::vector<std::string>& arguments, const std::string& launcher) {
  ProgramRun run;
  std::string command = kChangeFolder + Quote(workingFolder) + " && " +
                        (launcher.empty() ? "" : launcher + " ") + Quote(program);
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " 2>&1";
  FILE* pipe = OpenPipe(command);
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, got);
  run.status = ClosePipe(pipe);
  run.exitCode = ExitCodeOf(run.status);
  return run;
}

}  // namespace testing_support
