// Escaping of text from outside.
#include "io/printable.h"

namespace io {

namespace {

// Walks the text from the front one UTF-8 character at a time and builds the escaped copy.
// CharacterLength says how many bytes belong together, IsControl whether they need escaping, and
// Printable appends each finished piece whole or stops.
constexpr char kCutMark[] = "...[cut]";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at the start of `text`
// (1 to 4), or 0 when none starts there.
size_t CharacterLength(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty; the loop in Printable sees to
  // that.
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A character cut short by the end of the text counts as malformed; the test also guards the
  // reads below.
  if (text.size() < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

bool IsControl(std::string_view character) {
  const unsigned char first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return first < 0x20 || first == 0x7F;
  return first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;  // U+0080..U+009F
}

void AppendEscaped(std::string_view bytes, std::string& to) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    to += "\\x";
    to += kDigits[byte >> 4];
    to += kDigits[byte & 0xF];
  }
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const size_t length = CharacterLength(text);
    // A malformed start takes one byte only, so the loop moves on and the next byte gets its own
    // try: E2 82 41 becomes \xE2\x82A.
    const std::string_view character = text.substr(0, length == 0 ? 1 : length);
    std::string piece;
    if (length == 0 || IsControl(character)) {
      AppendEscaped(character, piece);
    } else {
      piece = std::string(character);
    }
    // Tested before appending, so no escape or character is split; the mark comes on top, for 168
    // bytes at most.
    if (shown.size() + piece.size() > kMostPrinted) return shown + kCutMark;
    shown += piece;
    text.remove_prefix(character.size());
  }
  return shown;
}

}  // namespace io
