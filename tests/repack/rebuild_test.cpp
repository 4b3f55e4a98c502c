// The new chunks of a rebuilt ZRC record that pass what it may hold are
// kept in a temporary file, and the record reads back whole.
#include "repack/rebuild.h"

#include <gtest/gtest.h>

#include "fixtures/fixture_writer.h"
#include "repack/derivation.h"
#include "support/scratch.h"

namespace {

TEST(RebuildTest, NewChunksPastWhatARecordMayHoldAreKeptInATemporaryFile) {
  // Content that does not compress, in chunks of 64 KiB: 1 MiB of new
  // chunks, of which 256 KiB may be held.
  constexpr uint64_t kMostHeld = 256 * 1024;
  const std::string bytes = fixtures::NoiseBytes(1024 * 1024, 5);
  io::Splice content;
  content.AppendHeld(bytes);
  repack::RecordLayout layout;
  layout.record.compression = 1;
  const io::ByteSource none;
  testing_support::ScratchFolder scratch;
  repack::TemporaryBytes newChunks(scratch.folder());
  const repack::Sources sources = repack::RecordSources(none, none, &newChunks.source(), {});
  io::Splice record;
  unpack::IdxRecord fields;
  ASSERT_TRUE(repack::EncodeRecord(layout, {}, content, sources, 64 * 1024, record, fields,
                                   repack::HoldUpTo(kMostHeld, newChunks))
                  .ok);

  uint64_t held = 0, elsewhere = 0;
  for (const io::Splice::Run& run : record.runs()) {
    if (run.source == io::Splice::kHeld) held += run.size;
    if (run.source == repack::kNewChunks) elsewhere += run.size;
  }
  EXPECT_LE(held, kMostHeld + 1024);  // and the header
  EXPECT_GE(elsewhere, bytes.size() - kMostHeld);

  std::string written;
  ASSERT_TRUE(io::ReadAll(io::SpliceSource(record, sources), written));
  repack::RecordContent decoded(fields, io::MemorySource(written));
  ASSERT_TRUE(decoded.Open().ok);
  ASSERT_TRUE(decoded.Finish().ok);
  std::string back;
  ASSERT_TRUE(io::ReadAll(decoded.Source(decoded.Size()), back));
  EXPECT_EQ(back, bytes);
}

}  // namespace
