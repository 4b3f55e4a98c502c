// The check before writing, as a safety net of its own: a rebuilt record
// that is wrong in one byte, though of the right length, is refused.
#include "repack/check.h"

#include <gtest/gtest.h>

#include "fixtures/fixture_writer.h"
#include "repack/compare.h"
#include "repack/derivation.h"

namespace {

using classify::ContentType;
using fixtures::SamplePayload;

// A record whose content is a PK2 holding a PK1 and a file, stored or packed.
struct Case {
  unpack::IdxRecord record;
  std::string bytes;
};

Case MakeCase(bool packed) {
  const std::string content = fixtures::MakePk2(
      {fixtures::MakePk1({SamplePayload(ContentType::G1m, std::string(300, 'm')),
                          SamplePayload(ContentType::Kps, std::string(200, 'k'))}),
       SamplePayload(ContentType::Ktf, std::string(500, 't'))});
  if (!packed) return {{0, content.size(), content.size(), 0}, content};
  const std::string zrc = fixtures::PackZrc(content, 256);
  return {{0, content.size(), zrc.size(), 1}, zrc};
}

TEST(CheckTest, ARebuiltRecordWithOneWrongByteIsRefused) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "ZRC" : "stored");
    const Case made = MakeCase(packed);
    const io::ByteSource bytes = io::MemorySource(made.bytes);
    repack::RecordContent content(made.record, bytes);
    ASSERT_TRUE(content.Open().ok);
    ASSERT_TRUE(content.Finish().ok);
    const io::ByteSource original = content.Source(content.Size());
    repack::RecordLayout layout;
    layout.record = made.record;
    std::string kps, path, g1m;
    uint64_t kpsStart = 0;
    ASSERT_TRUE(
        repack::DeriveContent(original, layout, [&](const repack::Piece& piece, uint64_t start) {
          if (piece.type == ContentType::G1m) g1m = piece.path;
          if (piece.type == ContentType::Kps) {
            kps.resize(piece.size);
            original.read(start, &kps[0], kps.size());
            kpsStart = start;
            path = piece.path;
          }
        }).ok);
    ASSERT_FALSE(kps.empty());

    // The edit: one byte of the file in the PK1, the same size.
    std::string edited = kps;
    edited[100] ^= 1;
    repack::Edits edits;
    const io::ByteSource editedFile = io::MemorySource(edited);
    ASSERT_TRUE(repack::EditOf(editedFile, repack::kFirstEdited, original, kpsStart, kps.size(),
                               nullptr, content.Chunks().chunks, edits[path].bytes)
                    .ok);
    ASSERT_TRUE(repack::MarkEdits(repack::OwnContent(layout), edits));
    repack::Findings findings;
    io::Splice rebuilt;
    ASSERT_TRUE(repack::RebuildContent(layout, original, edits, rebuilt, findings));

    for (const bool wrong : {false, true}) {
      // A writer at fault: one byte of the other file in the PK1 differs.
      io::Splice written = rebuilt;
      if (wrong) {
        written = io::Splice();
        written.AppendRange(rebuilt, 0, kpsStart - 50);
        written.AppendHeld("?");
        written.AppendRange(rebuilt, kpsStart - 49, rebuilt.size() - (kpsStart - 49));
      }
      io::Splice record;
      unpack::IdxRecord fields;
      const repack::Sources sources =
          repack::RecordSources(original, bytes, nullptr, {&editedFile});
      ASSERT_TRUE(
          repack::EncodeRecord(layout, content.Chunks(), written, sources, 64, record, fields).ok);
      repack::Findings checked;
      repack::CheckRecord(layout, content, edits, sources, record, fields, checked);
      if (wrong) {
        ASSERT_EQ(checked.errors.size(), 1u);
        EXPECT_EQ(checked.errors[0], g1m + ": does not come back byte for byte");
      } else {
        EXPECT_TRUE(checked.errors.empty()) << checked.errors[0];
      }
      EXPECT_TRUE(checked.warnings.empty());
    }
  }
}

}  // namespace
