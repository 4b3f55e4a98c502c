// Option parsing of repack.
#include "repack/options.h"

#include <algorithm>

#include "console/command_line.h"
#include "io/path.h"

namespace repack {

// Turns the command line into an Options value in one pass from left to right, then refuses
// combinations that can only be judged once every argument has been seen. The loop stores folders
// and the mode as it meets them, and keeps two local facts, how many mode options came and whether
// --output did, for the checks after it. When parsing fails, the options may already be partly
// filled, so they are only usable after a true result.
const char kUsage[] =
    "Usage: repack [--game FOLDER] [--apply MOD]... [--output FOLDER | --in-place | --dry-run]\n"
    "       repack [--game FOLDER] --export MOD\n"
    "       repack [--game FOLDER] --restore\n"
    "\n"
    "Puts the files edited in the extracted LINKDATA folder, or the files of mod\n"
    "folders, back into the game's LINKDATA and LINKDATA2 index/data pairs.\n"
    "\n"
    "  --game FOLDER    the game folder (default: the folder of this program)\n"
    "  --output FOLDER  write the new pairs there (default: repacked/ in the game folder)\n"
    "  --in-place       change the game's own pairs; the first run keeps LINKDATA.IDX.orig,\n"
    "                   and every run keeps the edits now in the game as the mod folder\n"
    "                   repack-edits/\n"
    "  --dry-run        check everything and print what would change; write nothing\n"
    "  --apply MOD      take the files of the mod folder MOD instead of an extracted tree;\n"
    "                   may be given more than once, later folders win\n"
    "  --export MOD     check the edited files of the tree as --dry-run does, and write them\n"
    "                   into the new mod folder MOD\n"
    "  --restore        put back the pairs that --in-place kept, byte for byte\n"
    "  --help           print this text\n"
    "\n"
    "Exit codes: 0 done, 1 refused (nothing written), 2 usage error.\n";

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Counts occurrences, not distinct modes, so --dry-run given twice makes 2 and is refused as
  // well.
  int modes = 0;
  // --output leaves the mode at its default, kOutput, so it needs a flag of its own to clash with
  // the other modes. Given twice, it is no error: the last folder stays.
  bool outputGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool takesFolder = argument == "--game" || argument == "--output" ||
                             argument == "--apply" || argument == "--export";
    std::string folder;
    if (takesFolder) {
      if (!console::TakeValue(argc, argv, i, "a folder", false, folder, error)) return false;
      folder = io::AsFolder(folder);
    }
    // Parsing goes on after --help, so a bad argument behind it is still a usage error.
    if (argument == "--help") {
      options.help = true;
    } else if (argument == "--game") {
      options.game = folder;
    } else if (argument == "--output") {
      options.output = folder;
      outputGiven = true;
    } else if (argument == "--apply") {
      // Compared with native separators, so spellings that differ only in their slashes count as
      // one folder. Taken twice, a folder would be reported by ReadModFolders as in conflict with
      // itself.
      if (std::find_if(options.apply.begin(), options.apply.end(), [&](const std::string& given) {
            return io::WithNativeSeparators(given) == io::WithNativeSeparators(folder);
          }) != options.apply.end()) {
        error = "--apply " + folder + " is given twice; give each mod folder once";
        return false;
      }
      options.apply.push_back(folder);
    } else if (argument == "--export") {
      // Shares the field with --output; the check after the loop refuses the two together, so
      // neither overwrites the other unnoticed.
      options.output = folder;
      options.mode = Mode::kExport, ++modes;
    } else if (argument == "--in-place") {
      options.mode = Mode::kInPlace, ++modes;
    } else if (argument == "--restore") {
      options.mode = Mode::kRestore, ++modes;
    } else if (argument == "--dry-run") {
      options.mode = Mode::kDryRun, ++modes;
    } else {
      error = "unknown option " + argument;
      return false;
    }
  }
  // For example, --output X alone leaves modes at 0 and passes, while --output X --dry-run gives 1
  // with outputGiven set and is refused.
  if (modes > 1 || (modes == 1 && outputGiven)) {
    error = "--output, --in-place, --dry-run, --export and --restore exclude each other";
    return false;
  }
  const bool applies = !options.apply.empty();
  if (applies && (options.mode == Mode::kRestore || options.mode == Mode::kExport)) {
    error = "--apply goes with --output, --in-place or --dry-run";
    return false;
  }
  return true;
}

}  // namespace repack
