// Program runs through the C runtime's pipe to a command shell.
#include "support/run_program.h"

#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

#ifdef _WIN32
FILE* OpenPipe(const std::string& command) { return _popen(command.c_str(), "rb"); }
int ClosePipe(FILE* pipe) { return _pclose(pipe); }
std::string Quote(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }
// An argument in quotes as a program's C runtime reads it back: backslashes
// before the closing quote doubled, so that they do not escape it. Its
// bytes go as they are, never through a path's conversion of narrow text.
std::string QuoteArgument(const std::string& argument) {
  const size_t kept = argument.find_last_not_of('\\') + 1;
  return "\"" + argument + std::string(argument.size() - kept, '\\') + "\"";
}
const char* const kChangeFolder = "cd /d ";
int ExitCodeOf(int status) { return status; }
#else
FILE* OpenPipe(const std::string& command) { return popen(command.c_str(), "r"); }
int ClosePipe(FILE* pipe) { return pclose(pipe); }
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
std::string QuoteArgument(const std::string& argument) { return Quote(argument); }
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
  for (const std::string& argument : arguments) command += " " + QuoteArgument(argument);
  command += " 2>&1";
  // Starting the shell can fail for a moment on a loaded machine (seen
  // under Wine): that is no run of the program, so it is tried again.
  FILE* pipe = nullptr;
  for (int attempt = 0; attempt < 3 && pipe == nullptr; ++attempt) pipe = OpenPipe(command);
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, got);
  run.status = ClosePipe(pipe);
  run.exitCode = ExitCodeOf(run.status);
  return run;
}

#ifdef _WIN32
bool RunKilledAtFileSize(const std::filesystem::path&, const std::filesystem::path&,
                         const std::filesystem::path&, uint64_t, const std::vector<std::string>&) {
  return false;
}

bool RunWithFileSizeLimit(const std::filesystem::path&, const std::filesystem::path&,
                          const std::filesystem::path&, uint64_t) {
  return false;
}
#else
namespace {

// Runs `program` with `arguments` under the file size limit `bytes`, its
// output into `console`; SIGXFSZ kills it when `kill` is set, else it is
// ignored and the write that passes the limit fails. The wait status, or
// -1 when the program could not be started.
int RunUnderFileSizeLimit(const std::filesystem::path& program,
                          const std::filesystem::path& workingFolder,
                          const std::filesystem::path& console, uint64_t bytes,
                          const std::vector<std::string>& arguments, bool kill) {
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // No core file either; the signal's own action kills, whatever the
    // parent's was.
    const rlimit size{bytes, bytes}, core{0, 0};
    const int output = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || chdir(workingFolder.c_str()) != 0 || setrlimit(RLIMIT_CORE, &core) != 0 ||
        setrlimit(RLIMIT_FSIZE, &size) != 0 ||
        signal(SIGXFSZ, kill ? SIG_DFL : SIG_IGN) == SIG_ERR) {
      _exit(127);
    }
    dup2(output, 1);
    dup2(output, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status;
  return waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace

bool RunKilledAtFileSize(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder,
                         const std::filesystem::path& console, uint64_t bytes,
                         const std::vector<std::string>& arguments) {
  const int status = RunUnderFileSizeLimit(program, workingFolder, console, bytes, arguments, true);
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

bool RunWithFileSizeLimit(const std::filesystem::path& program,
                          const std::filesystem::path& workingFolder,
                          const std::filesystem::path& console, uint64_t bytes) {
  const int status = RunUnderFileSizeLimit(program, workingFolder, console, bytes, {}, false);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace testing_support
