// A file of the tree compared with its original: the verdict, where it
// differs, and the original's hash taken in the same reads.
#include "repack/compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "io/sha256.h"
#include "support/scratch.h"

namespace {

using repack::Comparison;
using repack::HashOfExpected;

// Three blocks and more of bytes that do not repeat in step with the blocks.
std::string Original() {
  std::string bytes(3 * 1024 * 1024 + 777, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  return bytes;
}

TEST(CompareTest, VerdictDifferencesAndHashOfTheOriginal) {
  const std::string original = Original();
  const std::string digest = io::Sha256Hex(original);
  std::string late = original, early = original, many = original;
  late[original.size() - 10] ^= 1;
  early[5] ^= 1;
  for (size_t i = 0; i < many.size(); i += 100) many[i] ^= 1;
  struct Case {
    const char* name;
    std::optional<std::string> tree;
    Comparison result;
    repack::Runs differences;
  };
  const Case cases[] = {
      {"same", original, Comparison::kSame, {}},
      {"changed near the end", late, Comparison::kChanged, {{original.size() - 10, 1}}},
      {"changed at the start", early, Comparison::kChanged, {{5, 1}}},
      {"changed in too many places", many, Comparison::kChanged, {}},
      {"shorter", original.substr(1), Comparison::kChanged, {}},
      {"missing", std::nullopt, Comparison::kMissing, {}},
  };
  testing_support::ScratchFolder scratch;
  for (const Case& c : cases) {
    const std::string path = (scratch.path() / "file").string();
    std::filesystem::remove(path);
    if (c.tree) testing_support::WriteFile(path, *c.tree);
    for (const HashOfExpected wanted :
         {HashOfExpected::kNone, HashOfExpected::kIfChanged, HashOfExpected::kAlways}) {
      SCOPED_TRACE(std::string(c.name) + ", hash wanted " +
                   std::to_string(static_cast<int>(wanted)));
      // The original counts its reads: the hash takes none of its own
      // beyond those of the comparison, which reads it at most twice.
      uint64_t read = 0;
      io::ByteSource counted = io::MemorySource(original);
      counted.read = [&, whole = counted.read](uint64_t offset, char* to, size_t count) {
        read += count;
        return whole(offset, to, count);
      };
      repack::TreeFile file;
      std::string hash;
      EXPECT_EQ(repack::CompareFile(path, counted, file, wanted, hash), c.result);
      EXPECT_LE(read, 2 * original.size());
      EXPECT_EQ(file.differences, c.differences);
      const bool hashed =
          c.result != Comparison::kMissing &&
          (wanted == HashOfExpected::kAlways ||
           (wanted == HashOfExpected::kIfChanged && c.result == Comparison::kChanged));
      EXPECT_EQ(hash, hashed ? digest : "");
    }
  }
}

}  // namespace
