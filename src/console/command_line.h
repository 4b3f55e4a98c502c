// What both programs do with their options: take each option's value, and
// run as an ordinary command-line tool (the usage on a usage error, --help,
// out of memory reported as a failure).
#pragma once

#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace console {

// The argument after the option at `argv[i]`, which `i` then names. False,
// with `error` "<option> needs <what>", when there is none, or when it is
// empty and `mayBeEmpty` is not set.
bool TakeValue(int argc, const char* const* argv, int& i, const char* what, bool mayBeEmpty,
               std::string& value, std::string& error);

// Parses `arguments` (those after the program name) with `parse` and runs
// `run` on the options. A usage error prints "<name>: <error>" and the
// usage on the error stream (exit code 2); --help prints the usage (0);
// running out of memory prints that it stopped (1).
template <typename Options>
int RunCommand(const char* name, const char* usage, const std::vector<std::string>& arguments,
               bool (*parse)(int, const char* const*, Options&, std::string&),
               int (*run)(const Options&)) {
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  Options options;
  std::string error;
  if (!parse(static_cast<int>(words.size()), words.data(), options, error)) {
    std::cerr << name << ": " << error << "\n" << usage;
    return 2;
  }
  if (options.help) {
    std::cout << usage;
    return 0;
  }
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    std::cerr << name << ": out of memory; stopped\n";
    return 1;
  }
}

}  // namespace console
