// Text from outside (names in a mod folder, lines of its manifest) made
// safe to print: nothing in it can move the cursor, clear the screen or
// stretch a line without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace io {

// The most bytes of escaped text that Printable gives before its mark.
constexpr size_t kMostPrinted = 160;

// `text` with every control character (bytes below 0x20, 0x7F, and the
// UTF-8 characters U+0080 to U+009F) and every byte that is not part of a
// well-formed UTF-8 character written as \xNN, byte by byte; the rest as it
// is. When that passes kMostPrinted bytes, its start, cut before the
// character that would pass them, and "...[cut]".
std::string Printable(std::string_view text);

}  // namespace io
