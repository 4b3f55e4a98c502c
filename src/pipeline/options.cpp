// Option parsing of the extractor.
#include "pipeline/options.h"

#include "console/command_line.h"
#include "io/path.h"
#include "io/path_pattern.h"
#include "platform/separator.h"

namespace pipeline {

// Turns the extractor's command line into an Options value and holds the usage text. ParseOptions
// walks the arguments once, storing flags and folders directly and passing each --only value
// through TakePattern, which brings it to one form relative to LINKDATA/ and checks it. Rules that
// join two options are tested after the walk. The first problem ends parsing with false and a
// message in `error`, leaving in `options` whatever was stored before it.
const char kUsage[] =
    "Usage: extractor                              (extract the game beside this program)\n"
    "       extractor [--game FOLDER] --list [--json] [--only PATTERN]...\n"
    "       extractor [--game FOLDER] [--only PATTERN]... [--output FOLDER]\n"
    "\n"
    "Unpacks the game's LINKDATA and LINKDATA2 index/data pairs into the folder\n"
    "LINKDATA, or lists what it would write.\n"
    "\n"
    "  --game FOLDER    the folder of the pairs (default: the folder of this program)\n"
    "  --list           print the files of the whole extraction, one a line, tab-separated\n"
    "                   (path, size, kind, pair, record) under a header line; write nothing\n"
    "  --json           with --list: one JSON object a line\n"
    "  --only PATTERN   write (or list) only the files whose path in LINKDATA/ matches;\n"
    "                   may be given more than once. '*' is any run of characters within\n"
    "                   a folder or file name, '?' one character, '**' any number of\n"
    "                   folders: 'textures/*', '**/*.g1t', 'anim/0005/**'. A leading\n"
    "                   'LINKDATA/' may be given too, so a path from --list is a pattern.\n"
    "                   Case is ignored on Windows. A pattern that matches no file is\n"
    "                   refused, and nothing is written.\n"
    "  --output FOLDER  write FOLDER/LINKDATA instead of LINKDATA beside the pairs;\n"
    "                   refused when FOLDER/LINKDATA exists\n"
    "  --help           print this text\n"
    "\n"
    "Paths are printed with '/' between their parts, as repack names files.\n"
    "With options, a game whose records cannot all be read is refused with the\n"
    "record at fault; the program alone, without options, then runs its stages.\n"
    "A tree written with --only or --output is a mod folder as it stands:\n"
    "edit its files and put them back with 'repack --apply FOLDER'.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (nothing written), 2 usage error.\n";

namespace {

// The closing slash keeps a name such as 'LINKDATA2/a' from being taken for this prefix.
const char kWorkingPrefix[] = "LINKDATA/";

// The pattern relative to LINKDATA/, with '/' between its parts; false,
// with `error`, for one that chooses no path of a tree.
bool TakePattern(std::string pattern, std::vector<std::string>& patterns, std::string& error) {
  pattern = io::WithSlashes(pattern);
  // One less than the array's size leaves out the terminating zero, giving 9.
  const size_t prefix = sizeof kWorkingPrefix - 1;
  if (pattern.size() > prefix &&
      io::MatchesPattern(kWorkingPrefix, pattern.substr(0, prefix), FoldsCase())) {
    pattern.erase(0, prefix);
  }
  // Checked after the rewriting, so the message quotes the pattern with slashes and without its
  // prefix.
  const std::string problem = io::PatternProblem(pattern);
  if (!problem.empty()) {
    error = "--only '" + pattern + "' " + problem;
    return false;
  }
  patterns.push_back(pattern);
  return true;
}

}  // namespace

bool FoldsCase() { return platform::kPathSeparator == '\\'; }

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Starts at 0 because the program name is not among these arguments.
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (argument == "--help") {
      // Parsing goes on after --help, so a later unknown option is still a usage error.
      options.help = true;
    } else if (argument == "--game" || argument == "--output") {
      // An empty folder is refused because an empty field in Options means that the option was not
      // given. A repeated option replaces the earlier folder, whereas --only adds up.
      if (!console::TakeValue(argc, argv, i, "a folder", false, value, error)) return false;
      (argument == "--game" ? options.game : options.output) = io::AsFolder(value);
    } else if (argument == "--only") {
      // An empty pattern is taken, to be refused for what it is.
      if (!console::TakeValue(argc, argv, i, "a pattern", true, value, error) ||
          !TakePattern(value, options.only, error)) {
        return false;
      }
    } else if (argument == "--list") {
      options.list = true;
    } else if (argument == "--json") {
      options.json = true;
    } else {
      // A bare word that follows no option expecting a value ends here too.
      error = "unknown option " + argument;
      return false;
    }
  }
  // Tested after the loop so that '--json --list' is as good as '--list --json'.
  if (options.json && !options.list) {
    error = "--json goes with --list";
    return false;
  }
  if (options.list && !options.output.empty()) {
    error = "--list writes nothing: it takes no --output";
    return false;
  }
  return true;
}

}  // namespace pipeline
