// Harness of the repack tests: a game of the fixture writer extracted by
// the real extractor, edits of its tree, runs of the real repack, and
// fresh extractions of the pairs it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace repack_test {

namespace fs = std::filesystem;
using testing_support::Files;  // path from LINKDATA/ -> bytes

inline const char* const kPairFiles[] = {"LINKDATA.IDX", "LINKDATA.BIN", "LINKDATA2.IDX",
                                         "LINKDATA2.BIN"};

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the real extractor in `folder`, which holds the pairs.
inline void Extract(const fs::path& folder) {
  const fs::path program(PROGRAM_PATH);
  fs::copy_file(program, folder / program.filename(), fs::copy_options::overwrite_existing);
  testing_support::ScratchFolder elsewhere;
  const testing_support::ProgramRun run =
      testing_support::RunProgram(folder / program.filename(), elsewhere.path());
  ASSERT_NE(run.output.find("EXTRACTION DONE!!!"), std::string::npos)
      << "exit code " << run.exitCode << ", status " << run.status << ": " << run.output;
  fs::remove(folder / program.filename());
}

// Copies the pair files of `from` (those there are) into `to`.
inline void CopyPairs(const fs::path& from, const fs::path& to) {
  for (const char* name : kPairFiles) {
    if (fs::exists(from / name)) fs::copy_file(from / name, to / name);
  }
}

// What the extractor makes of the pairs in `folder`, in a fresh folder.
inline Files ExtractPairs(const fs::path& folder) {
  testing_support::ScratchFolder fresh;
  CopyPairs(folder, fresh.path());
  Extract(fresh.path());
  return testing_support::FilesBelow(fresh.path() / "LINKDATA");
}

constexpr uint64_t kFnvStart = 14695981039346656037u;

// The FNV-1a hash `hash` taken on over `bytes`.
inline uint64_t HashOn(uint64_t hash, std::string_view bytes) {
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// Size and FNV-1a hash of `bytes`, so that failures print short lines.
inline std::string Fingerprint(const std::string& bytes) {
  return std::to_string(bytes.size()) + " " + std::to_string(HashOn(kFnvStart, bytes));
}

// Fingerprint of the file at `path` (empty when it cannot be read), read a
// block at a time, for files too large to hold.
inline std::string FileFingerprint(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::string block(1 << 20, '\0');
  uint64_t hash = kFnvStart, size = 0;
  while (file.read(&block[0], static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
    const size_t got = static_cast<size_t>(file.gcount());
    hash = HashOn(hash, std::string_view(block).substr(0, got));
    size += got;
  }
  return std::to_string(size) + " " + std::to_string(hash);
}

// Fingerprints of the files, by path.
inline std::map<std::string, std::string> Fingerprints(const Files& files) {
  std::map<std::string, std::string> prints;
  for (const auto& [path, bytes] : files) prints[path] = Fingerprint(bytes);
  return prints;
}

// The bytes of the pair files in `folder`, by name.
inline Files PairBytes(const fs::path& folder) {
  Files files;
  for (const char* name : kPairFiles) {
    if (fs::exists(folder / name)) files[name] = testing_support::ReadFile(folder / name);
  }
  return files;
}

// `text` with '/' as this platform's separator.
inline std::string Native(std::string text) {
  for (char& c : text) {
    if (c == '/') c = platform::kPathSeparator;
  }
  return text;
}

// The files that an extraction of the edited tree gives: those under 4
// bytes are left out.
inline Files WithoutShortFiles(Files files) {
  for (auto it = files.begin(); it != files.end();) {
    it = it->second.size() < 4 ? files.erase(it) : std::next(it);
  }
  return files;
}

// The part of a tree that the pair `stem` gives.
inline Files PairPart(const Files& tree, const std::string& stem) {
  Files part;
  for (const auto& [path, bytes] : tree) {
    if ((path.compare(0, 10, "LINKDATA2/") == 0) == (stem == "LINKDATA2")) part[path] = bytes;
  }
  return part;
}

// A game folder holding the pairs of `write` and their extraction.
class ExtractedGame {
 public:
  // `extract` false: the pairs alone, for games the extractor stops on.
  explicit ExtractedGame(void (*write)(const fs::path&) = fixtures::WriteRepackGame,
                         bool extract = true) {
    write(root_.path());
    if (extract) Extract(root_.path());
  }

  const fs::path& path() const { return root_.path(); }
  fs::path Working() const { return root_.path() / "LINKDATA"; }
  Files Tree() const { return testing_support::FilesBelow(Working()); }

  // Replaces a file of the tree (a path from LINKDATA/).
  void Edit(const std::string& relative, const std::string& bytes) const {
    ASSERT_TRUE(fs::exists(Working() / relative)) << relative;
    testing_support::WriteFile(Working() / relative, bytes);
  }

  // Runs the real repack on this game with `arguments`; its output with
  // line ends as "\n".
  testing_support::ProgramRun Repack(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"--game", root_.path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing_support::ScratchFolder elsewhere;
    testing_support::ProgramRun run =
        testing_support::RunProgram(fs::path(REPACK_PATH), elsewhere.path(), all);
    std::string output;
    for (char c : run.output) {
      if (c != '\r') output += c;
    }
    run.output = output;
    return run;
  }

 private:
  testing_support::ScratchFolder root_;
};

}  // namespace repack_test
