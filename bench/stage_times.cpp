// Times the stages of an extractor run from its console output: reads the
// program's lines on standard input as they come and prints, at the end,
// the seconds between one stage banner and the next, summed over the
// container passes.
//
//   extractor | stage_times
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// "STAGE 5: 1" and "STAGE 5: 2" count as the same stage.
std::string StageOf(const std::string& line) {
  if (line.rfind("STAGE ", 0) == 0) return line.substr(0, line.find(':'));
  if (line == "EXTRACTION DONE!!!") return "done";
  return "";
}

}  // namespace

int main() {
  const Clock::time_point start = Clock::now();
  std::map<std::string, double> seconds;
  std::string current;
  Clock::time_point since = start;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string stage = StageOf(line);
    if (stage.empty()) continue;
    const Clock::time_point now = Clock::now();
    if (!current.empty()) seconds[current] += std::chrono::duration<double>(now - since).count();
    current = stage;
    since = now;
  }
  const Clock::time_point end = Clock::now();
  if (!current.empty() && current != "done") {
    seconds[current] += std::chrono::duration<double>(end - since).count();
  }
  for (const auto& [stage, time] : seconds) std::printf("%s %.2f s\n", stage.c_str(), time);
  std::printf("total %.2f s\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
