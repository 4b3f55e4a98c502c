// Tests of the ZRC unpacker's stored chunks larger than its copy piece of
// 16 MiB: copied whole in pieces, or not at all when the container ends
// inside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/fixture_writer.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureStdout;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Both tests size their chunks from this, so it has to match the unpacker's own piece; with a
// larger piece there, they would still pass but no longer cross a piece boundary.
constexpr size_t kPiece = 16 * 1024 * 1024;

TEST(ZrcStoredChunkTest, ChunksLargerThanAPieceAreCopiedWhole) {
  ScratchFolder scratch;
  // Two full pieces and a remainder of 100 bytes; the tail chunk then shows that reading resumes
  // at the right place.
  const std::string large = fixtures::NoiseBytes(2 * kPiece + 100, 3);
  const std::string tail = fixtures::NoiseBytes(1000, 4);
  WriteFile(scratch.path() / "0001.zrc", fixtures::MakeZrc({large, tail}));
  CaptureStdout capture;
  EXPECT_TRUE(Extractor::UnpackZrc(scratch.folder() + "0001.zrc"));
  EXPECT_EQ(capture.text(), "");
  // Compared inside EXPECT_TRUE so that a mismatch does not print some 32 MiB of noise.
  EXPECT_TRUE(ReadFile(scratch.path() / "0001.bin") == large + tail);
  EXPECT_FALSE(fs::exists(scratch.path() / "0001.zrc"));
}

TEST(ZrcStoredChunkTest, AChunkCutOffByTheEndCopiesNothingOfIt) {
  ScratchFolder scratch;
  const std::string head = fixtures::NoiseBytes(1000, 5);
  std::string zrc = fixtures::MakeZrc({head, fixtures::NoiseBytes(kPiece + 10, 6)});
  // The second chunk keeps kPiece + 9 of its kPiece + 10 bytes, so its first piece is still
  // complete and could be copied before the shortage shows.
  zrc.resize(zrc.size() - 1);
  WriteFile(scratch.path() / "0001.zrc", zrc);
  CaptureStdout capture;
  EXPECT_FALSE(Extractor::UnpackZrc(scratch.folder() + "0001.zrc"));
  EXPECT_EQ(capture.text(), "Read failure.\n");
  EXPECT_EQ(ReadFile(scratch.path() / "0001.bin"), head);
  EXPECT_TRUE(ReadFile(scratch.path() / "0001.zrc") == zrc);
}

}  // namespace
