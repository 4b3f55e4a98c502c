// Which records a set of patterns may reach before any of their bytes are
// read: a record is ruled out only when no name its kinds could give it,
// nor any path below a container's entry folder, can match.
#include "classify/destination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> patterns;
  const char* stem;
  uint32_t number;
  bool packed;
  bool foldCase;
  bool reached;
};

TEST(RecordMayMatchTest, RulesOutOnlyTheRecordsNoPatternCanReach) {
  const std::vector<Case> cases = {
      // A kind folder: every record may be of that kind, but only under its extensions.
      {{"textures/*"}, "LINKDATA", 5, false, false, true},
      {{"textures/*.png"}, "LINKDATA", 5, false, false, false},
      {{"textures/*"}, "LINKDATA2", 5, false, false, false},
      {{"**/*.g1t"}, "LINKDATA2", 5, true, false, true},
      {{"unknown/0005.unk"}, "LINKDATA", 5, false, false, true},
      // The entry folder of a container kind, and of a kind that holds none.
      {{"anim/0005/**"}, "LINKDATA", 5, false, false, true},
      {{"anim/0005/**"}, "LINKDATA", 6, false, false, false},
      {{"anim/0005/**"}, "LINKDATA2", 5, false, false, false},
      {{"wbd/0005/003/001.g1m"}, "LINKDATA", 5, false, false, true},
      {{"bin/0005/000.g1m"}, "LINKDATA", 5, false, false, false},
      {{"LINKDATA2/gem/0005/*"}, "LINKDATA2", 5, false, false, true},
      // An exact path names one record; a packed one sorts as its output.
      {{"models/0007.g1m"}, "LINKDATA", 7, true, false, true},
      {{"models/0007.g1m"}, "LINKDATA", 70, false, false, false},
      {{"models/10000.g1m"}, "LINKDATA", 10000, false, false, true},
      {{"models/0007.bin"}, "LINKDATA", 7, true, false, false},
      // The folder's own path is no file, and the top level holds none.
      {{"anim/0005"}, "LINKDATA", 5, false, false, false},
      {{"*"}, "LINKDATA", 5, false, false, false},
      {{"**"}, "LINKDATA2", 5, true, false, true},
      // Any one pattern of several reaches it.
      {{"sounds/0001.wav", "images/0005.png"}, "LINKDATA", 5, false, false, true},
      {{"sounds/0001.wav", "images/0006.png"}, "LINKDATA", 5, false, false, false},
      // Letters compared without regard to case where the system does so.
      {{"TEXTURES/0005.G1T"}, "LINKDATA", 5, false, true, true},
      {{"TEXTURES/0005.G1T"}, "LINKDATA", 5, false, false, false},
      {{"Anim/0005/**"}, "LINKDATA", 5, false, true, true},
  };
  for (const Case& c : cases) {
    unpack::IdxRecord record;
    record.storedSize = 64;
    record.compression = c.packed ? unpack::kZrcRecord : unpack::kStoredRecord;
    EXPECT_EQ(classify::RecordMayMatch(c.patterns, c.stem, c.number, record, c.foldCase), c.reached)
        << c.patterns[0] << " against " << c.stem << " record " << c.number;
  }
}

}  // namespace
