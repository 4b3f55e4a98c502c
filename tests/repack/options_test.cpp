// The command line of repack: every option, and what is refused.
#include "repack/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using repack::Mode;

// One command line and what it must give. The fields after `valid` are compared only for a command
// line that is accepted; in the refused rows they are fillers.
struct Case {
  std::vector<const char*> arguments;
  bool valid;
  Mode mode;
  // `output` also holds the folder of --export; the mode tells which is meant.
  std::string game, output;
  // The default lets rows without --apply leave this out.
  std::vector<std::string> apply = {};
};

TEST(RepackOptions, Table) {
  // A folder without a separator at its end gets the platform's, while one that has a slash stays
  // as typed: "g" becomes "g" + sep, and "g/" stays "g/".
  const std::string sep(1, platform::kPathSeparator);
  const Case cases[] = {
      {{}, true, Mode::kOutput, "", ""},
      {{"--game", "g"}, true, Mode::kOutput, "g" + sep, ""},
      {{"--game", "g/"}, true, Mode::kOutput, "g/", ""},
      {{"--output", "out", "--game", "g"}, true, Mode::kOutput, "g" + sep, "out" + sep},
      {{"--in-place"}, true, Mode::kInPlace, "", ""},
      {{"--dry-run"}, true, Mode::kDryRun, "", ""},
      {{"--restore", "--game", "g"}, true, Mode::kRestore, "g" + sep, ""},
      {{"--output"}, false, Mode::kOutput, "", ""},
      {{"--game", ""}, false, Mode::kOutput, "", ""},
      {{"--in-place", "--restore"}, false, Mode::kOutput, "", ""},
      {{"--dry-run", "--output", "x"}, false, Mode::kOutput, "", ""},
      {{"-x"}, false, Mode::kOutput, "", ""},
      {{"--apply", "a", "--apply", "b/", "--in-place"},
       true,
       Mode::kInPlace,
       "",
       "",
       {"a" + sep, "b/"}},
      {{"--apply", "a", "--output", "o"}, true, Mode::kOutput, "", "o" + sep, {"a" + sep}},
      {{"--export", "m", "--game", "g"}, true, Mode::kExport, "g" + sep, "m" + sep},
      {{"--apply"}, false, Mode::kOutput, "", ""},
      {{"--apply", "a", "--restore"}, false, Mode::kOutput, "", ""},
      {{"--apply", "a", "--export", "m"}, false, Mode::kOutput, "", ""},
      {{"--export", "m", "--in-place"}, false, Mode::kOutput, "", ""},
      // The same mod folder twice: which of its places would win is unclear.
      {{"--apply", "a", "--apply", "b", "--apply", "a/"}, false, Mode::kOutput, "", ""},
      {{"--apply", "a", "--apply", "a"}, false, Mode::kOutput, "", ""},
  };
  for (const Case& entry : cases) {
    repack::Options options;
    std::string error;
    // The arguments come without the program's name, so an empty list is a valid call with the
    // defaults.
    const bool valid = repack::ParseOptions(static_cast<int>(entry.arguments.size()),
                                            entry.arguments.data(), options, error);
    EXPECT_EQ(valid, entry.valid) << error;
    // An error text must be there exactly when the command line is refused.
    EXPECT_EQ(valid, error.empty());
    if (!valid) continue;
    EXPECT_EQ(options.mode, entry.mode);
    EXPECT_EQ(options.game, entry.game);
    EXPECT_EQ(options.output, entry.output);
    // Compared in order, because the last folder wins a conflict.
    EXPECT_EQ(options.apply, entry.apply);
  }
}

// Asking for help counts as a valid command line, and the usage text must mention each option
// listed here; a new option needs adding to the list.
TEST(RepackOptions, Help) {
  const char* arguments[] = {"--help"};
  repack::Options options;
  std::string error;
  EXPECT_TRUE(repack::ParseOptions(1, arguments, options, error));
  EXPECT_TRUE(options.help);
  for (const char* option :
       {"--game", "--output", "--in-place", "--dry-run", "--restore", "--apply", "--export"}) {
    EXPECT_NE(std::string(repack::kUsage).find(option), std::string::npos) << option;
  }
}

}  // namespace
