// Recognition of a file's content kind from its signature or the shape of
// a container's entry table.
#pragma once

#include <cstdint>
#include <istream>

namespace classify {

enum class ContentType : uint8_t {
  Unknown = 0,
  G1t0050 = 1,
  G1t0060 = 2,
  G1c = 3,
  Gfx = 4,
  G1m = 5,
  Gem = 6,
  Slo = 7,
  Wbd = 8,
  Wbh = 9,
  Ksh = 10,
  Kps = 11,
  Png = 12,
  G1a = 13,
  G2a = 14,
  Ktf = 15,
  Wav = 16,
  Lx13 = 17,
  Lx14 = 18,
  Ost = 21,
  O2o = 22,
  Clk = 23,
  Pk1 = 24,
  Pk2 = 25,
  Pk3 = 26,
  Gvs = 27,
};

// The kind of the file open in `stream`. Moves the read position; leaves
// the stream failed only when the file itself cannot be read.
ContentType DetectContentType(std::istream& stream);

// Structural probes, tried in this order when no signature matched. A probe
// that runs past the end of the file fails and leaves the stream failed.
bool LooksLikePk1(std::istream& stream);
bool LooksLikePk2(std::istream& stream);
bool LooksLikePk3(std::istream& stream);

}  // namespace classify
