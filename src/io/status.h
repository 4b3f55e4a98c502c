// What a reader met: success, or a failure with the line the extractor
// prints for it. Readers return it instead of printing, so that they can
// run anywhere (on a helper thread, inside repack) and the caller decides
// whether and when the line is shown.
#pragma once

#include <string>
#include <utility>

namespace io {

struct [[nodiscard]] Status {
  bool ok = true;
  // A failure's message, with its full stop. Empty for the one failure the
  // extractor passes over in silence (a zlib stream cut short).
  std::string message;
};

inline Status Ok() { return {}; }
inline Status Fail(std::string message) { return {false, std::move(message)}; }
inline Status FailSilently() { return {false, {}}; }

}  // namespace io
