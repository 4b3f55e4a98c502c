// The patterns of --only, as a table: what each matches, what it may match
// inside a folder, and which patterns are refused.
#include "io/path_pattern.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of pattern and path through io::MatchesPattern and io::MayMatchInside, and compares
// the text io::PatternProblem returns for a pattern. Each row of the first two tables is tried
// twice, with case compared and with case ignored, so it carries two expected answers that differ
// only where letter case alone decides. Both functions share one signature, which lets a single
// helper take either as a pointer.
struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
  bool foldedMatches;  // without regard to case
};

// `test` over `cases`, with case compared and without regard to it.
template <size_t N>
void ExpectWithAndWithoutCase(bool (*test)(const std::string&, const std::string&, bool),
                              const MatchCase (&cases)[N]) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(test(c.pattern, c.path, false), c.matches) << c.pattern << " " << c.path;
    EXPECT_EQ(test(c.pattern, c.path, true), c.foldedMatches) << c.pattern << " " << c.path;
  }
}

TEST(PathPattern, MatchesWholePathsPartByPart) {
  const MatchCase cases[] = {
      {"textures/*", "textures/0086.g1t", true, true},
      {"textures/*", "textures/0086/000.g1t", false, false},  // '*' stays in one part
      {"textures/*", "textures", false, false},
      {"**/*.g1t", "textures/0086.g1t", true, true},
      {"**/*.g1t", "anim/0005/000/001.g1t", true, true},
      {"**/*.g1t", "0086.g1t", true, true},  // '**' takes no part too
      {"**/*.g1t", "textures/0086.g1m", false, false},
      {"anim/0005/**", "anim/0005/000/000/001.gem", true, true},
      {"anim/0005/**", "anim/0005/001.ktf", true, true},
      {"anim/0005/**", "anim/00051/001.ktf", false, false},
      {"anim/**/001.*", "anim/0005/000/001.kps", true, true},
      {"a/**/**/b", "a/b", true, true},
      {"?", "a", true, true},
      {"?", "ab", false, false},
      {"0??6.g1t", "textures/0086.g1t", false, false},
      {"*/0??6.g1t", "textures/0086.g1t", true, true},
      {"*", "0086.g1t", true, true},
      {"*a*b*c", "xaxxbxxxc", true, true},
      {"*a*b*c", "xaxxcxxxb", false, false},
      {"Textures/*.G1T", "textures/0086.g1t", false, true},
      {"LINKDATA2/**", "LINKDATA2/models/0000.g1m", true, true},
      {"linkdata2/**", "LINKDATA2/models/0000.g1m", false, true},
      {"**", "any/depth/of/file", true, true},
  };
  ExpectWithAndWithoutCase(io::MatchesPattern, cases);
}

TEST(PathPattern, TellsWhetherAFolderMayHoldAMatch) {
  const MatchCase cases[] = {
      {"anim/0005/**", "anim", true, true},
      {"anim/0005/**", "anim/0005", true, true},
      {"anim/0005/**", "anim/0006", false, false},
      {"anim/0005/**", "textures", false, false},
      {"textures/*", "textures", true, true},
      {"textures/*", "textures/0086", false, false},  // its files lie one level deeper
      {"**/*.g1t", "anim/0005/000", true, true},
      {"*/0005/*", "gem/0005", true, true},
      {"ANIM/*", "anim", false, true},
  };
  ExpectWithAndWithoutCase(io::MayMatchInside, cases);
}

TEST(PathPattern, RefusesPatternsThatNameNoPathInATree) {
  // An empty problem means the pattern is accepted. "..g1t" is accepted because only a part that
  // is exactly ".." is refused, not one that begins with two periods.
  const std::pair<const char*, const char*> cases[] = {
      {"", "is empty"},
      {"/textures/*", "starts with '/'; patterns are relative to LINKDATA/"},
      {"textures//*", "has an empty part (a '/' doubled or at the end)"},
      {"textures/", "has an empty part (a '/' doubled or at the end)"},
      {"../x", "has a part '..'"},
      {"a/./b", "has a part '.'"},
      {"textures/*", ""},
      {"**/*.g1t", ""},
      {"..g1t", ""},
  };
  for (const auto& [pattern, problem] : cases) {
    EXPECT_EQ(io::PatternProblem(pattern), problem) << pattern;
  }
}

}  // namespace
