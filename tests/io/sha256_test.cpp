// SHA-256 against the known answers of FIPS 180-4, fed whole and in pieces.
#include "io/sha256.h"

#include <gtest/gtest.h>

namespace {

// Hashes each message in one call and again through an io::Sha256 fed piece by piece, and expects
// the same digest from both.
struct Case {
  std::string message;
  const char* digest;
};

TEST(Sha256Test, KnownAnswers) {
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& known : cases) {
    SCOPED_TRACE(known.message.substr(0, 20));
    EXPECT_EQ(io::Sha256Hex(known.message), known.digest);
    io::Sha256 pieces;
    // Pieces of 77 bytes don't line up with SHA-256's 64-byte blocks, so data must carry over
    // between updates. The million bytes end in a piece of one byte; the empty message gets no
    // update.
    for (size_t at = 0; at < known.message.size(); at += 77) {
      pieces.Update(std::string_view(known.message).substr(at, 77));
    }
    EXPECT_EQ(pieces.HexDigest(), known.digest);
  }
}

}  // namespace
