// Text from outside as it is printed: control characters and broken UTF-8
// escaped, long text cut with a mark.
#include "io/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTest, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"LINKDATA/textures/0086.g1t", "LINKDATA/textures/0086.g1t"},
      {"", ""},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {"line\r\nnext\ttab\x7f", "line\\x0D\\x0Anext\\x09tab\\x7F"},
      {"ゲーム/Мария/é", "ゲーム/Мария/é"},          // well-formed UTF-8 stays
      {"\u009b31m", "\\xC2\\x9B31m"},                // U+009B, a C1 control
      {"\xff\xfe", "\\xFF\\xFE"},                    // no UTF-8 at all
      {"\xe3\x82", "\\xE3\\x82"},                    // a character cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},    // an emoji
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io::Printable(c.text), c.shown) << c.shown;
  }
}

TEST(PrintableTest, LongTextIsCutBeforeTheCharacterThatPassesTheLimit) {
  const std::string limit(io::kMostPrinted, 'a');
  EXPECT_EQ(io::Printable(limit), limit);
  EXPECT_EQ(io::Printable(limit + "b"), limit + "...[cut]");
  // An escape or a character is never cut in two.
  const std::string almost(io::kMostPrinted - 2, 'a');
  EXPECT_EQ(io::Printable(almost + '\x1b' + "b"), almost + "...[cut]");
  EXPECT_EQ(io::Printable(almost + "ゲ"), almost + "...[cut]");
  EXPECT_EQ(io::Printable(almost + "é"), almost + "é");
  // A huge text gives a short line, without a byte below 0x20.
  const std::string shown = io::Printable(std::string(1 << 20, '\0'));
  EXPECT_LE(shown.size(), io::kMostPrinted + 8);
  for (const char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

}  // namespace
