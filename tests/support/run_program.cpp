// Program runs through the C runtime's pipe to a command shell.
#include "support/run_program.h"

#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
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

#ifdef _WIN32
bool RunAndKill(const std::filesystem::path&, const std::filesystem::path&,
                const std::filesystem::path&, const std::function<bool()>&) {
  return false;
}
#else
bool RunAndKill(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                const std::filesystem::path& console, const std::function<bool()>& kill) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int output = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || chdir(workingFolder.c_str()) != 0) _exit(127);
    dup2(output, 1);
    dup2(output, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (kill()) {
      ::kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
  }
  return true;
}
#endif

}  // namespace testing_support
