// A file of the tree compared with its original: the verdict, where it
// differs, and the original's hash taken in the same reads; an edited file
// described as runs of its original and of itself, never held, whatever
// its size; the changed files of a record read only while they are the
// files compared.
#include "repack/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include "io/sha256.h"
#include "repack/rebuild.h"
#include "support/scratch.h"

namespace {

using repack::Comparison;
using repack::HashOfExpected;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kFile = repack::kFirstEdited;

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

namespace {

// Bytes of any size made as they are read, none held: byte i is byte(i).
io::ByteSource Made(uint64_t size, std::function<char(uint64_t)> byte) {
  return {size, [byte](uint64_t offset, char* bytes, size_t count) {
            for (size_t i = 0; i < count; ++i) bytes[i] = byte(offset + i);
            return true;
          }};
}

char Pattern(uint64_t i) { return static_cast<char>((i * 7919) >> 5); }

// Chunks of `size` bytes each, as a ZRC record's, over `count` times that.
std::vector<unpack::ZrcChunk> Chunks(uint64_t size, uint64_t count) {
  std::vector<unpack::ZrcChunk> chunks;
  for (uint64_t i = 0; i < count; ++i) chunks.push_back({0, 0, 0, true, i * size, size});
  return chunks;
}

using SpliceRun = std::tuple<int, uint64_t, uint64_t>;  // source, offset, size

std::vector<SpliceRun> RunsOf(const io::Splice& splice) {
  std::vector<SpliceRun> runs;
  for (const io::Splice::Run& run : splice.runs()) {
    runs.push_back({run.source, run.offset, run.size});
  }
  return runs;
}

TEST(EditTest, AnEditIsRunsOfTheOriginalAndOfTheFileAndHoldsNoBytes) {
  // The original content: 64 MiB, cut into chunks of 1 MiB (or none, as
  // a stored record's); the file lies at 5 MiB + 100 of it.
  const uint64_t start = 5 * kMiB + 100, size = 20 * kMiB;
  const io::ByteSource original = Made(64 * kMiB, Pattern);
  const auto at = [start](uint64_t i) { return Pattern(start + i); };
  // Differs at every other byte of 9 MiB + 10 to 9 MiB + 20 of the file.
  const auto scattered = [at](uint64_t i) {
    return static_cast<char>(at(i) ^ (i >= 9 * kMiB + 10 && i < 9 * kMiB + 20 && i % 2 == 0));
  };
  const repack::Runs oneByte = {{3, 1}};
  struct Case {
    const char* name;
    io::ByteSource now;
    std::vector<unpack::ZrcChunk> chunks;
    const repack::Runs* differences;
    std::vector<SpliceRun> runs;
  };
  const uint64_t piece = 6 * kMiB - start;  // to where the file's second chunk begins
  const Case cases[] = {
      {"grown to 8 GiB in the middle",
       Made(8192 * kMiB,
            [at, size](uint64_t i) {
              const uint64_t grown = 8192 * kMiB - size;
              return i < 1000 ? at(i) : i < 1000 + grown ? 'x' : at(i - grown);
            }),
       Chunks(kMiB, 64),
       nullptr,
       {{0, start, 1000}, {kFile, 1000, 8192 * kMiB - size}, {0, start + 1000, size - 1000}}},
      {"shrunk to its first and last 1000 bytes",
       Made(2000, [at, size](uint64_t i) { return at(i < 1000 ? i : size - 2000 + i); }),
       {},
       nullptr,
       {{0, start, 1000}, {0, start + size - 1000, 1000}}},
      {"differences not known, chunks",
       Made(size, scattered),
       Chunks(kMiB, 64),
       nullptr,
       {{0, start, 8 * kMiB + piece},
        {kFile, 8 * kMiB + piece, kMiB},
        {0, start + 9 * kMiB + piece, size - 9 * kMiB - piece}}},
      {"differences not known, no chunks", Made(size, scattered), {}, nullptr, {{kFile, 0, size}}},
      {"differences known, chunks",
       Made(size, at),
       Chunks(kMiB, 64),
       &oneByte,
       {{kFile, 0, piece}, {0, start + piece, size - piece}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::Splice edit;
    ASSERT_TRUE(
        repack::EditOf(c.now, kFile, original, start, size, c.differences, c.chunks, edit).ok);
    EXPECT_EQ(RunsOf(edit), c.runs);
    // The bytes where each run begins and ends are the file's.
    const io::ByteSource read = io::SpliceSource(edit, {&original, nullptr, nullptr, &c.now});
    for (size_t i = 0; i <= edit.runs().size(); ++i) {
      const uint64_t boundary = i < edit.runs().size() ? edit.RunStart(i) : edit.size();
      const uint64_t from = boundary < 100 ? 0 : boundary - 100;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(edit.size() - from, 200));
      std::string got(count, '\0'), expected(count, '\0');
      ASSERT_TRUE(read.read(from, &got[0], count) && c.now.read(from, &expected[0], count));
      EXPECT_EQ(got, expected) << "at " << from;
    }
  }
}

// Three files of a record, compared; `change` then does something to them.
// Reads may come in any order, one file open at a time.
TEST(ChangedFilesTest, AFileIsReadOnlyWhileItIsTheFileCompared) {
  struct Case {
    const char* name;
    std::function<void(const std::vector<std::string>&)> before;   // the first read
    std::function<void(const std::vector<std::string>&)> between;  // while file 0 is open
    std::optional<size_t> changed;
  };
  const auto grow = [](const std::string& path) {
    testing_support::WriteFile(path, testing_support::ReadFile(path) + "!");
  };
  const auto nothing = [](const std::vector<std::string>&) {};
  const Case cases[] = {
      {"as compared", nothing, nothing, std::nullopt},
      {"one rewritten before it is read", [&](const auto& paths) { grow(paths[1]); }, nothing, 1},
      {"one removed before it is read",
       [](const auto& paths) { std::filesystem::remove(paths[2]); }, nothing, 2},
      {"one rewritten while it is open", nothing, [&](const auto& paths) { grow(paths[0]); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchFolder scratch;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, platform::FileStamp>> found;
    for (const std::string name : {"a", "b", "c"}) {
      paths.push_back((scratch.path() / name).string());
      testing_support::WriteFile(paths.back(), name + " of the record");
      found.push_back({paths.back(), {}});
      ASSERT_TRUE(platform::StampOfPath(paths.back(), found.back().second));
    }
    repack::ChangedFiles files(found);
    c.before(paths);
    std::string read;
    for (const size_t i : {0, 1, 0, 2}) {
      char first = 0;
      if (!files.Source(i).read(0, &first, 1)) break;
      read += first;
      if (read.size() == 1) c.between(paths);
    }
    EXPECT_EQ(files.Close(), !c.changed);
    EXPECT_EQ(files.Changed(), c.changed);
    if (!c.changed) EXPECT_EQ(read, "abac");
    EXPECT_EQ(files.Handle(0) == nullptr, c.changed.has_value());
  }
}

}  // namespace
