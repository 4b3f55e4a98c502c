// Tests of content detection: the signature table, the three container
// probes, and probes that run past the end of the file or wrap around 2^32.
#include "classify/content_type.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixtures/fixture_writer.h"

namespace {

using classify::ContentType;
using fixtures::Word32;
using fixtures::Words32;

// Detects the kind of `bytes`. Detection must leave the stream usable, also
// when a probe ran past the end of the file.
ContentType Detect(const std::string& bytes) {
  std::istringstream stream(bytes);
  const ContentType type = classify::DetectContentType(stream);
  EXPECT_FALSE(stream.fail());
  return type;
}

struct Case {
  const char* what;
  std::string bytes;
  ContentType expected;
};

void ExpectKinds(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(static_cast<int>(Detect(c.bytes)), static_cast<int>(c.expected));
  }
}

TEST(DetectContentTypeTest, EveryKindIsRecognised) {
  for (const fixtures::SampleKind& kind : fixtures::SampleKinds()) {
    SCOPED_TRACE(kind.extension);
    EXPECT_EQ(static_cast<int>(Detect(fixtures::SamplePayload(kind.type))),
              static_cast<int>(kind.type));
  }
}

TEST(DetectContentTypeTest, SignaturesNeedSixteenBytesAndTheirVersion) {
  const std::string eight(8, '\0');
  ExpectKinds({
      {"empty file", "", ContentType::Unknown},
      {"15 bytes of G1TG 0050", "G1TG0050" + std::string(7, '\0'), ContentType::Unknown},
      {"16 bytes of G1TG 0050", "G1TG0050" + eight, ContentType::G1t0050},
      {"G1TG 0060", "G1TG0060" + eight, ContentType::G1t0060},
      {"G1TG 0070", "G1TG0070" + eight, ContentType::Unknown},
      {"G1M_ 0034", "G1M_0034" + eight, ContentType::G1m},
      {"G1M_ 0035", "G1M_0035" + eight, ContentType::Unknown},
      {"PNG with anything behind", "\x89PNGjunk" + std::string(8, '\xff'), ContentType::Png},
  });
}

// These first words are never a table: every probe turns them down.
TEST(DetectContentTypeTest, FirstWordsThatAreNeverATableAreUnknown) {
  const std::string rest = Words32({8, 0, 0});
  ExpectKinds({
      {"00 05", Word32(0x00050008) + rest, ContentType::Unknown},
      {"00 80", Word32(0x00800008) + rest, ContentType::Unknown},
      {"11111111", Word32(0x11111111) + rest, ContentType::Unknown},
      {"22222222", Word32(0x22222222) + rest, ContentType::Unknown},
      {"33333333", Word32(0x33333333) + rest, ContentType::Unknown},
      {"44444444", Word32(0x44444444) + rest, ContentType::Unknown},
  });
}

TEST(DetectContentTypeTest, ProbesRecogniseTheShapeOfEachTable) {
  ExpectKinds({
      {"PK1: one entry of 8 bytes at 8", Words32({8, 8, 0, 0}), ContentType::Pk1},
      {"PK1: 15-byte file", Words32({8, 7}) + "1234567", ContentType::Unknown},
      {"PK1: three records", Words32({24, 8, 32, 16, 48, 16}) + std::string(40, 'd'),
       ContentType::Pk1},
      {"PK1: gap of 15 bytes", Words32({16, 8, 39, 25}) + std::string(48, 'd'), ContentType::Pk1},
      {"PK1: gap of 16 bytes", Words32({16, 8, 40, 24}) + std::string(48, 'd'),
       ContentType::Unknown},
      {"PK1: last entry 10 bytes short of the end", Words32({16, 8, 24, 30}) + std::string(48, 'd'),
       ContentType::Pk1},
      {"PK1: last entry 16 bytes short of the end", Words32({16, 8, 24, 24}) + std::string(48, 'd'),
       ContentType::Unknown},
      {"PK1: a later entry of size 0", Words32({16, 8, 24, 0, 24, 40}) + std::string(40, 'd'),
       ContentType::Unknown},
      {"a single entry that is not at 8", Words32({4, 12, 0, 0}), ContentType::Unknown},
      {"PK2: 8-byte table padded to 16", Words32({1, 32, 0, 0}) + std::string(32, 'd'),
       ContentType::Pk2},
      {"PK2: sizes short of the file", Words32({1, 16, 0, 0}) + std::string(32, 'd'),
       ContentType::Unknown},
      {"PK2: size not a multiple of 16", Words32({2, 24, 8, 0}) + std::string(32, 'd'),
       ContentType::Unknown},
      {"PK3: entry ends the file", Words32({1, 12, 52}) + std::string(52, 'd'), ContentType::Pk3},
      {"PK3: entry 15 bytes short", Words32({1, 12, 37}) + std::string(52, 'd'), ContentType::Pk3},
      {"PK3: entry 16 bytes short", Words32({1, 12, 36}) + std::string(52, 'd'),
       ContentType::Unknown},
      {"PK3: every pair short of the end", Words32({2, 12, 4, 16, 4}) + std::string(44, 'd'),
       ContentType::Unknown},
      {"PK3: count 254", Words32({254, 20, 10, 30, 34}) + std::string(44, 'd'), ContentType::Pk3},
      {"PK3: count 255", Words32({255, 20, 10, 30, 34}) + std::string(44, 'd'),
       ContentType::Unknown},
  });
}

TEST(DetectContentTypeTest, TheFirstProbeThatHoldsWins) {
  ExpectKinds({
      {"PK1 and PK3", Words32({8, 24, 4, 28, 4}) + std::string(12, 'd'), ContentType::Pk1},
      {"PK2 and PK3", Words32({2, 16, 32, 48, 1}) + std::string(44, 'd'), ContentType::Pk2},
  });
}

// Detection never probes such files; the probes turn them down themselves.
TEST(DetectContentTypeTest, ProbesTurnDownFilesBelowSixteenBytes) {
  using Probe = bool (*)(std::istream&);
  const std::pair<Probe, std::string> cases[] = {
      {classify::LooksLikePk1, Words32({8, 7}) + "1234567"},
      {classify::LooksLikePk3, Words32({1, 12, 3}) + "123"},
  };
  for (const auto& [probe, bytes] : cases) {
    std::istringstream stream(bytes);
    EXPECT_FALSE(probe(stream));
  }
}

// A PK1 probe that reads past the end: the table of 32 bytes keeps passing
// its tests while every entry is one byte long.
std::string Pk1TableRunningPastTheEnd() { return Words32({1, 1, 2, 1, 3, 1, 4, 1}); }

// A PK2 container of three entries (16, 32, 16) whose data, read as PK1
// pairs, keep the PK1 probe going until it reads past the end.
std::string Pk2ThatFoolsThePk1Probe() {
  std::string bytes = Words32({3, 16, 32, 16});
  for (uint32_t offset = 48; bytes.size() < 80; ++offset) bytes += Words32({offset, 1});
  return bytes;
}

// A PK3 container of two entries (100 bytes at 100, 310 at 202) whose words,
// read as PK1 pairs, keep the PK1 probe going until it reads past the end.
std::string Pk3ThatFoolsThePk1Probe() {
  std::string bytes = Words32({2, 100, 102, 202, 310, 1});
  for (uint32_t offset = 311; bytes.size() < 512; ++offset) bytes += Words32({offset, 1});
  return bytes;
}

TEST(DetectContentTypeTest, AProbeThatRunsPastTheEndLetsTheNextOneRun) {
  ExpectKinds({
      {"PK1 table past the end", Pk1TableRunningPastTheEnd(), ContentType::Unknown},
      {"PK2 after a PK1 probe past the end", Pk2ThatFoolsThePk1Probe(), ContentType::Pk2},
      {"PK3 after a PK1 probe past the end", Pk3ThatFoolsThePk1Probe(), ContentType::Pk3},
      {"PK3 table past the end", Words32({254, 1, 1, 2, 1, 3, 1, 4}), ContentType::Unknown},
  });
}

// 65521 sizes of 65552 and one of 256 add up to 2^32 + 65552: in 32 bits
// that is exactly the data area behind the 262144-byte table.
std::string Pk2WhoseSizesWrapAround() {
  std::string bytes = Word32(65534);
  for (int i = 0; i < 65521; ++i) bytes += Word32(65552);
  bytes += Word32(256);
  bytes.resize(262144 + 65552, '\0');
  return bytes;
}

TEST(DetectContentTypeTest, EndsAndSumsDoNotWrapAround) {
  const std::string zeros(16, '\0');
  ExpectKinds({
      {"PK1 first entry wraps", Words32({16, 0xFFFFFFF2, 2, 30}) + zeros, ContentType::Unknown},
      {"PK1 later entry wraps", Words32({4, 12, 20, 0xFFFFFFFE}) + zeros, ContentType::Unknown},
      {"PK3 first entry wraps", Words32({2, 16, 0xFFFFFFF2, 2, 30}) + std::string(12, '\0'),
       ContentType::Unknown},
      {"PK2 sum of sizes wraps", Pk2WhoseSizesWrapAround(), ContentType::Unknown},
  });
}

}  // namespace
