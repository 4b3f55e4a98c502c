// The build without a faster decoder: every stream goes to zlib.
#include "io/fast_inflate.h"

namespace io {

bool FastInflate(const char*, uint32_t, const char*&, size_t&) { return false; }

}  // namespace io
