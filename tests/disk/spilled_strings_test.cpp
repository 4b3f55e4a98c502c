// Tests of the string sequences that put what passes their cap in a
// temporary file.
#include "disk/spilled_strings.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "support/scratch.h"

namespace {

using disk::SpilledQueue;
using disk::SpilledStrings;
using testing_support::ScratchFolder;
using Strings = std::vector<std::string>;

// Lowers the cap of every sequence made while it lives.
class HeldBytesForTests {
 public:
  explicit HeldBytesForTests(size_t heldBytes) { disk::SetHeldBytesForTests(heldBytes); }
  ~HeldBytesForTests() { disk::SetHeldBytesForTests(std::nullopt); }
};

// `count` strings of lengths from 0 to `longest`, of noise bytes, zero
// bytes among them.
Strings Noise(size_t count, size_t longest, uint32_t seed) {
  Strings strings;
  const std::string noise = fixtures::NoiseBytes(count * (longest + 1), seed);
  for (size_t i = 0, at = 0; i < count; ++i) {
    const size_t length = static_cast<unsigned char>(noise[i]) * (longest + 1) / 256;
    strings.push_back(noise.substr(at, length));
    at += length;
  }
  return strings;
}

Strings ReadAll(const SpilledStrings& sequence) {
  Strings strings;
  for (size_t i = 0; i < sequence.size(); ++i) {
    std::string bytes;
    EXPECT_TRUE(sequence.AppendTo(i, bytes)) << i;
    strings.push_back(bytes);
  }
  return strings;
}

struct Input {
  const char* name;
  Strings strings;
};

const Input kInputs[] = {
    {"nothing", {}},
    {"one empty string", {""}},
    {"empty strings among others", {"", "a", "", "", "bc", ""}},
    // Lengths of 127, 128 and 16384 take one, two and three length bytes.
    {"lengths at the length bytes' steps",
     {std::string(127, 'a'), std::string(128, 'b'), std::string(16383, 'c'),
      std::string(16384, 'd'), "e"}},
    {"strings longer than a block", {std::string(10000, 'x'), "y", std::string(5000, 'z')}},
    {"many short strings", Noise(3000, 40, 1)},
    {"many strings of all lengths to 300", Noise(1000, 300, 2)},
};

const size_t kCaps[] = {0, 1, 7, 64, 1000, 100000, size_t{1} << 30};

TEST(SpilledStringsTest, WhatGoesInComesBackByIndexWhateverTheCap) {
  ScratchFolder scratch;
  for (const Input& input : kInputs) {
    for (const size_t cap : kCaps) {
      SCOPED_TRACE(std::string(input.name) + ", cap " + std::to_string(cap));
      HeldBytesForTests held(cap);
      SpilledStrings sequence(scratch.folder(), 0);
      for (const std::string& bytes : input.strings) sequence.Append(bytes);
      EXPECT_EQ(sequence.size(), input.strings.size());
      EXPECT_EQ(sequence.empty(), input.strings.empty());
      EXPECT_EQ(ReadAll(sequence), input.strings);
      // Backwards, so that each read may take another block than the last.
      for (size_t i = input.strings.size(); i-- > 0;) {
        std::string bytes = "kept:";
        ASSERT_TRUE(sequence.AppendTo(i, bytes));
        EXPECT_EQ(bytes, "kept:" + input.strings[i]);
      }
      std::string past = "as it was";
      EXPECT_FALSE(sequence.AppendTo(input.strings.size(), past));
      EXPECT_EQ(past, "as it was");
    }
  }
}

// Whether blocks went to the file: only past the cap, and never without a
// folder the file can be made in; the strings come back right either way.
TEST(SpilledStringsTest, OnlyWhatPassesTheCapGoesToAFileThatCanBeMade) {
  ScratchFolder scratch;
  const Strings strings = Noise(3000, 40, 3);
  struct Case {
    const char* name;
    std::string folder;
    size_t cap;
    bool spilled;
  };
  const Case cases[] = {
      {"under the cap", scratch.folder(), size_t{1} << 20, false},
      {"past the cap", scratch.folder(), 4096, true},
      {"no folder", "", 0, false},
      {"a folder that is not there", scratch.folder() + "missing" + platform::kPathSeparator, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpilledStrings sequence(c.folder, c.cap);
    for (const std::string& bytes : strings) sequence.Append(bytes);
    EXPECT_EQ(sequence.spilled(), c.spilled);
    EXPECT_EQ(ReadAll(sequence), strings);
  }
}

TEST(SpilledStringsTest, MovedAndClearedSequencesGiveWhatTheyHold) {
  ScratchFolder scratch;
  HeldBytesForTests held(64);
  const Strings first = Noise(500, 30, 4), second = Noise(400, 30, 5);
  SpilledStrings a(scratch.folder(), 0);
  for (const std::string& bytes : first) a.Append(bytes);
  EXPECT_EQ(ReadAll(a), first);  // the threads' kept blocks are of `a` now

  SpilledStrings b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(ReadAll(b), first);
  // `a` takes new strings at the places of the old ones.
  for (const std::string& bytes : second) a.Append(bytes);
  EXPECT_EQ(ReadAll(a), second);
  EXPECT_EQ(ReadAll(b), first);

  b.clear();
  EXPECT_TRUE(b.empty());
  for (const std::string& bytes : second) b.Append(bytes);
  EXPECT_EQ(ReadAll(b), second);
  a = std::move(b);
  EXPECT_EQ(ReadAll(a), second);
}

TEST(SpilledStringsTest, ManyThreadsReadAtOnce) {
  ScratchFolder scratch;
  HeldBytesForTests held(1000);
  const Strings strings = Noise(5000, 40, 6);
  SpilledStrings sequence(scratch.folder(), 0);
  for (const std::string& bytes : strings) sequence.Append(bytes);
  ASSERT_TRUE(sequence.spilled());
  std::vector<std::thread> readers;
  std::vector<size_t> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    readers.emplace_back([&, t] {
      // Each thread in its own stride, so that they read other blocks.
      for (size_t k = 0; k < strings.size(); ++k) {
        const size_t i = (k * (2 * t + 1) + t) % strings.size();
        std::string bytes;
        if (!sequence.AppendTo(i, bytes) || bytes != strings[i]) ++wrong[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, std::vector<size_t>(wrong.size(), 0));
}

// Pushes and takes interleaved give what a std::deque gives.
TEST(SpilledQueueTest, TakesWhatWasPushedFirstFirst) {
  ScratchFolder scratch;
  const Strings noise = Noise(2000, 30, 7);
  for (const size_t cap : kCaps) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    HeldBytesForTests held(cap);
    SpilledQueue queue(scratch.folder(), 0);
    std::deque<std::string> expected;
    for (size_t i = 0; i < noise.size(); ++i) {
      // Two pushes for each take over three quarters, then takes alone.
      if (i % 3 != 2 && i < noise.size() * 3 / 4) {
        queue.push_back(noise[i]);
        expected.push_back(noise[i]);
      } else if (!expected.empty()) {
        std::string front;
        ASSERT_TRUE(queue.TakeFront(front));
        EXPECT_EQ(front, expected.front());
        expected.pop_front();
      }
      EXPECT_EQ(queue.empty(), expected.empty());
    }
    for (; !expected.empty(); expected.pop_front()) {
      std::string front;
      ASSERT_TRUE(queue.TakeFront(front));
      EXPECT_EQ(front, expected.front());
    }
    std::string none;
    EXPECT_FALSE(queue.TakeFront(none));
    queue.push_back("again");
    ASSERT_TRUE(queue.TakeFront(none));
    EXPECT_EQ(none, "again");
  }
}

}  // namespace
