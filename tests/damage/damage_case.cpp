// Runs of the real program over damaged game folders, and the rules they
// must keep.
#include "damage/damage_case.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iomanip>
#include <set>
#include <sstream>
#include <thread>

#include "damage/messages.h"
#include "io/path.h"
#include "support/scratch.h"

namespace damage {

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr int kTimeLimitSeconds = 10;

// Where the sorter may move a file: its own folder or a kind folder in it.
const char* const kSortedFolders[] = {"",          "bin/",     "images/", "models/", "sounds/",
                                      "textures/", "unknown/", "wbd/",    "anim/",   "gem/"};

bool InWorkingFolder(const std::string& path) { return path.compare(0, 9, "LINKDATA/") == 0; }

// ---- Traps ----

struct LaidTrap {
  fs::path path;
  Trap::Kind kind;
  fs::perms saved;
};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<LaidTrap> LayTraps(const fs::path& root, const std::vector<Trap>& traps) {
  std::vector<LaidTrap> laid;
  for (const Trap& trap : traps) {
    const fs::path path = root / trap.path;
    const fs::perms saved = fs::status(path).permissions();
    if (trap.kind == Trap::Unreadable) fs::permissions(path, fs::perms::none);
    if (trap.kind == Trap::ReadOnly) {
      fs::permissions(path,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    if (trap.kind == Trap::Immutable) Shell("chattr +i " + Quoted(path));
    laid.push_back({path, trap.kind, saved});
  }
  return laid;
}

void RemoveTraps(const std::vector<LaidTrap>& laid) {
  for (const LaidTrap& trap : laid) {
    if (trap.kind == Trap::Immutable) Shell("chattr -i " + Quoted(trap.path));
    fs::permissions(trap.path, trap.saved);
  }
}

// ---- Runs ----

struct RunResult {
  std::vector<std::string> lines;
  int exitCode = -1;
  bool signaled = false;
  bool timedOut = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Starts the program from another folder, without arguments, killed when
// it overruns the time limit; after `pin` (a taskset command or nothing).
RunResult RunProgram(const fs::path& program, const fs::path& console, const std::string& pin,
                     const std::string& arguments) {
  const std::string command = "cd / && " + pin + "timeout -k 2 " +
                              std::to_string(kTimeLimitSeconds) + " " + Quoted(program) +
                              arguments + " >" +
                              Quoted(console) + " 2>&1";
  const int status = std::system(command.c_str());  // the shell's wait status
  RunResult result;
  result.signaled = (status & 0x7f) != 0;
  result.exitCode = result.signaled ? -1 : (status >> 8) & 0xff;
  result.timedOut = result.exitCode == 124 || result.exitCode == 137;  // timeout's own codes
  result.lines = Lines(ReadFile(console));
  return result;
}

// ---- The console ----

// The path of a progress line relative to the root; empty for other lines.
std::string ProgressPath(const std::string& line, const std::string& root) {
  const std::string start = "Processing file ";
  const size_t colon = line.find(": " + root);
  if (line.compare(0, start.size(), start) != 0 || colon == std::string::npos ||
      line.back() != '.') {
    return std::string();
  }
  const size_t path = colon + 2 + root.size();
  return line.substr(path, line.size() - 1 - path);
}

bool IsConsoleLine(const std::string& line, const std::string& root) {
  return IsDriverLine(line) || IsKnownMessage(line) ||
         line.compare(0, root.size() + 1, " " + root) == 0 || !ProgressPath(line, root).empty();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A run ends with its closing line, a message, or the progress line of a ZRC
// container whose zlib stream was cut short (that failure prints nothing).
bool EndsRun(const std::string& line, const std::string& root) {
  return line == "EXTRACTION DONE!!!" || IsKnownMessage(line) ||
         EndsWith(ProgressPath(line, root), ".zrc");
}

// The file whose operation stopped the run; empty when the run finished.
std::string FailedPath(const std::vector<std::string>& lines, const std::string& root) {
  if (lines.empty() || lines.back() == "EXTRACTION DONE!!!") return std::string();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string path = ProgressPath(*line, root);
    if (!path.empty()) return path;
  }
  return std::string();
}

bool Listed(const std::vector<std::string>& lines, const std::string& root,
            const std::string& path) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return ProgressPath(line, root) == path; });
}

// ---- What the working folder held ----

uint64_t Word(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
  return value;
}

// The bytes that stages 1 and 2 write for the records of one pair, by path;
// a record whose bytes the data file lacks leaves an empty file.
void AddPairEntries(const Files& files, const std::string& stem, const std::string& folder,
                    Files& entries) {
  const auto index = files.find(stem + ".IDX"), data = files.find(stem + ".BIN");
  if (index == files.end() || data == files.end()) return;
  const std::string& bytes = data->second;
  for (size_t at = 0; at + 32 <= index->second.size(); at += 32) {
    const uint64_t offset = Word(index->second, at, 8), stored = Word(index->second, at + 16, 8),
                   compression = Word(index->second, at + 24, 8);
    if (compression > 1 || stored == 0) continue;
    std::ostringstream path;
    path << folder << std::setfill('0') << std::setw(4) << at / 32
         << (compression == 0 ? ".bin" : ".zrc");
    const bool whole = offset <= bytes.size() && stored <= bytes.size() - offset;
    entries[path.str()] = whole ? bytes.substr(offset, stored) : std::string();
  }
}

// The files of the working folder that the run had to keep or account for:
// those there before it and those that its stages 1 and 2 wrote.
Files KnownFiles(const Files& before, const std::vector<std::string>& lines,
                 const std::string& root) {
  Files written, known;
  AddPairEntries(before, "LINKDATA", "LINKDATA/", written);
  AddPairEntries(before, "LINKDATA2", "LINKDATA/LINKDATA2/", written);
  for (const auto& [path, bytes] : before) {
    if (InWorkingFolder(path) && !IsFolder(path)) known[path] = bytes;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, root.size() + 1, " " + root) != 0) continue;
    const auto entry = written.find(lines[i].substr(root.size() + 1));
    const bool created = i + 1 == lines.size() || lines[i + 1] != "Failed to create file.";
    if (entry != written.end() && created) known[entry->first] = entry->second;
  }
  return known;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(uint8_t(c)));
  return text;
}

// The sorter moved the file: its bytes under its title, beside it or in a kind folder.
bool Moved(const Files& after, const std::string& folder, const std::string& title,
           const std::string& bytes) {
  return std::any_of(after.begin(), after.end(), [&](const auto& file) {
    const std::string into = io::GetDirectoryPart(file.first);
    return !IsFolder(file.first) && file.second == bytes && io::GetFileTitle(file.first) == title &&
           std::any_of(std::begin(kSortedFolders), std::end(kSortedFolders),
                       [&](const char* kind) { return into == folder + kind; });
  });
}

// A container of this title was unpacked: its entry folder exists.
bool Unpacked(const Files& after, const std::string& folder, const std::string& title) {
  return std::any_of(std::begin(kSortedFolders), std::end(kSortedFolders), [&](const char* kind) {
    return after.count(folder + kind + title + "/") != 0;
  });
}

// Why the known file `path` is missing or changed; empty when the program
// may have deleted it: a short ".bin" file, a ".bin" file sorted away or
// unpacked, an inflated ".zrc" container, an unpacked PK container.
std::string Loss(const std::string& path, const std::string& bytes, const Files& after,
                 const std::vector<std::string>& lines, const std::string& root) {
  const auto kept = after.find(path);
  if (kept != after.end()) return kept->second == bytes ? "" : "changed";
  if (path == FailedPath(lines, root)) return "deleted although its operation failed";
  const std::string extension = Lower(io::GetExtension(path)), folder = io::GetDirectoryPart(path),
                    title = io::GetFileTitle(path);
  if (extension == ".bin") {
    const bool accounted =
        bytes.size() < 4 || Moved(after, folder, title, bytes) || Unpacked(after, folder, title);
    return accounted ? "" : "lost";
  }
  if (extension == ".zrc") {
    const std::string output = folder + title + ".bin";
    const bool inflated = bytes.size() < 8 || Word(bytes, 4, 4) == 0 || after.count(output) != 0 ||
                          Listed(lines, root, output);
    return inflated ? "" : "deleted without its .bin file";
  }
  if (extension == ".pk1" || extension == ".pk2" || extension == ".pk3") {
    return Unpacked(after, folder, title) ? "" : "deleted without its entry folder";
  }
  return "deleted";
}

std::string CheckRun(const Files& before, const Files& after, const RunResult& result,
                     const std::string& root) {
  std::ostringstream problems;
  if (result.timedOut) problems << " not done within " << kTimeLimitSeconds << " s;";
  if (result.signaled) problems << " ended by a signal;";
  if (!result.timedOut && result.exitCode != 0) problems << " exit code " << result.exitCode << ";";
  for (const auto& [path, bytes] : before) {
    const auto kept = after.find(path);
    if (!InWorkingFolder(path) && (kept == after.end() || kept->second != bytes)) {
      problems << " changed outside the working folder: " << path << ";";
    }
  }
  for (const auto& [path, bytes] : after) {
    if (!InWorkingFolder(path) && before.count(path) == 0) {
      problems << " written outside the working folder: " << path << ";";
    }
  }
  for (const std::string& line : result.lines) {
    if (!IsConsoleLine(line, root)) problems << " unexpected console line: \"" << line << "\";";
  }
  if (result.lines.empty() || !EndsRun(result.lines.back(), root)) problems << " cut-off console;";
  for (const auto& [path, bytes] : KnownFiles(before, result.lines, root)) {
    const std::string loss = Loss(path, bytes, after, result.lines, root);
    if (!loss.empty()) problems << " " << path << " " << loss << ";";
  }
  return problems.str();
}

// The program, or with `stagedOnly` the test build that runs the stages
// alone, as "extractor" in the game folder.
void PlaceProgram(const fs::path& root, bool stagedOnly) {
  const fs::path program = stagedOnly ? PATHS_PROGRAM_PATH : PROGRAM_PATH;
  std::error_code error;
  fs::create_hard_link(program, root / "extractor", error);
  if (error) fs::copy_file(program, root / "extractor");
}

void WriteGame(const fs::path& root, const Case& game) {
  WriteFile(root / "LINKDATA.IDX", game.first.index);
  WriteFile(root / "LINKDATA.BIN", game.first.data);
  if (game.second) {
    WriteFile(root / "LINKDATA2.IDX", game.second->index);
    WriteFile(root / "LINKDATA2.BIN", game.second->data);
  }
  for (const auto& [path, bytes] : game.planted) {
    if (path.back() == '/') {
      fs::create_directories(root / path);
    } else {
      fs::create_directories((root / path).parent_path());
      WriteFile(root / path, bytes);
    }
  }
}

// What the runs of one case gave: the console of each run with the root
// as "<root>/", the tree after the last, and the rules they broke.
struct CaseRuns {
  std::vector<std::string> consoles;
  Files after;
  std::string problems;
};

std::string WithRootMarked(const std::vector<std::string>& lines, const std::string& root) {
  std::string text;
  for (std::string line : lines) {
    for (size_t at; (at = line.find(root)) != std::string::npos;) line.replace(at, root.size(), "<root>/");
    text += line + "\n";
  }
  return text;
}

CaseRuns RunGame(const Case& game, const std::string& pin, bool stagedOnly = false) {
  testing_support::ScratchFolder scratch;
  const fs::path root = scratch.path() / "game";
  fs::create_directory(root);
  PlaceProgram(root, stagedOnly);
  WriteGame(root, game);
  const std::string rootText = fs::canonical(root).string() + "/";
  CaseRuns runs;
  for (int run = 1; run <= game.runs; ++run) {
    const Files before = Snapshot(root);
    const std::vector<LaidTrap> laid = LayTraps(root, game.traps);
    const RunResult result = RunProgram(root / "extractor", scratch.path() / "console.txt", pin,
                                        stagedOnly ? " staged" : "");
    RemoveTraps(laid);
    runs.after = Snapshot(root);
    runs.consoles.push_back(WithRootMarked(result.lines, rootText));
    const std::string broken = CheckRun(before, runs.after, result, rootText);
    if (!broken.empty()) runs.problems += game.name + ", run " + std::to_string(run) + ":" + broken;
  }
  runs.after.erase("extractor");  // the two paths' programs differ
  return runs;
}

// Pins a run to one core, where the program starts no helper; one core
// after another, so that the pinned runs share the machine.
std::string OneCore() {
  static std::atomic<unsigned> next{0};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return "taskset -c " + std::to_string(next++ % cores) + " ";
}

// The rules, and the same console and tree on one core as with helpers.
std::string RunCase(const Case& game) {
  const CaseRuns withHelpers = RunGame(game, "");
  const CaseRuns alone = RunGame(game, OneCore());
  std::string problems = withHelpers.problems;
  for (size_t run = 0; run < withHelpers.consoles.size(); ++run) {
    if (alone.consoles[run] != withHelpers.consoles[run]) {
      problems += game.name + ", run " + std::to_string(run + 1) +
                  ": the console differs on one core:\n" + alone.consoles[run] +
                  "with helpers:\n" + withHelpers.consoles[run];
    }
  }
  if (alone.after != withHelpers.after) {
    problems += game.name + ": the tree differs on one core\n";
  }
  return problems;
}

// A scratch file for the probes of what this machine allows.
struct ProbeFile {
  testing_support::ScratchFolder scratch;
  fs::path path = scratch.path() / "probe";
  ProbeFile() { WriteFile(path, "probe"); }
};

}  // namespace

std::vector<std::string> RunCases(const std::vector<Case>& cases) {
  std::vector<std::string> problems(cases.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      try {
        problems[i] = RunCase(cases[i]);
      } catch (const std::exception& error) {
        problems[i] = cases[i].name + ": the test itself failed: " + error.what();
      }
    }
  };
  std::vector<std::thread> workers(std::max(2u, std::thread::hardware_concurrency()));
  for (std::thread& worker : workers) worker = std::thread(work);
  for (std::thread& worker : workers) worker.join();
  problems.erase(std::remove(problems.begin(), problems.end(), std::string()), problems.end());
  return problems;
}

bool PermissionsHold() {
  ProbeFile probe;
  fs::permissions(probe.path, fs::perms::none);
  const bool held = ReadFile(probe.path).empty();
  fs::permissions(probe.path, fs::perms::owner_all);
  return held;
}

bool ImmutableFilesWork() {
  ProbeFile probe;
  if (!Shell("chattr +i " + Quoted(probe.path) + " 2>/dev/null")) return false;
  Shell("chattr -i " + Quoted(probe.path));
  return true;
}

}  // namespace damage
