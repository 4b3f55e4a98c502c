// End-to-end harness: a scratch game folder holding a copy of the real
// program, runs of it from elsewhere, expected transcripts written with
// "<root>/" and '/' for this platform's root and separator, and manifests
// of folder trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace e2e {

namespace fs = std::filesystem;

using testing_support::Files;  // relative path -> bytes

// Transcript pieces that many runs share.
inline const std::string kNoFilesFound = "No files found in current directory or subdirectories.\n";
inline const std::string kWithoutSecondPair =
    "STAGE 2\nUnpacking LINKDATA2 files...\nCould not open file.\n\n";
// The end of a run: the three container lists are empty.
inline const std::string kNoContainersLeft =
    kNoFilesFound + kNoFilesFound + kNoFilesFound + "EXTRACTION DONE!!!\n";
// A root without index/data pairs, up to the container passes.
inline const std::string kNoPairsUpToStage4 =
    "STAGE 1\nUnpacking LINKDATA files...\nCould not open file.\n\n" + kWithoutSecondPair +
    "STAGE 3\nUnpacking .ZRC files...\n" + kNoFilesFound + "\nSTAGE 4\nProcessing .BIN files...\n" +
    kNoFilesFound + "\n";

// The nine kind folders, in the order of creation.
inline const std::vector<std::string>& KindFolderNames() {
  static const std::vector<std::string> names = {
      "bin", "images", "models", "sounds", "textures", "unknown", "wbd", "anim", "gem"};
  return names;
}

// The kind folders inside `parent` ("" for the working folder itself).
inline std::vector<std::string> KindFolders(const std::string& parent = "") {
  std::vector<std::string> folders;
  for (const std::string& name : KindFolderNames()) folders.push_back(parent + name);
  return folders;
}

inline std::string Fingerprint(const std::string& bytes) {
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  char text[40];
  std::snprintf(text, sizeof text, " %zu %016llx", bytes.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

// One line per folder ("anim/") and per file ("anim/0007/000.g1m 32 <hash>"),
// sorted by path; the parents of every file and of `folders` are listed.
inline std::string Manifest(const Files& files, const std::vector<std::string>& folders = {}) {
  std::map<std::string, std::string> lines;
  auto addFolders = [&lines](const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      lines[path.substr(0, slash + 1)] = "";
    }
  };
  for (const auto& [path, bytes] : files) {
    addFolders(path);
    lines[path] = Fingerprint(bytes);
  }
  for (const std::string& folder : folders) addFolders(folder + "/");
  std::string manifest;
  for (const auto& [path, detail] : lines) manifest += path + detail + "\n";
  return manifest;
}

// The manifest of everything under `folder`.
inline std::string TreeManifest(const fs::path& folder) {
  Files files;
  std::vector<std::string> folders;
  for (const auto& [path, bytes] : testing_support::Snapshot(folder)) {
    if (testing_support::IsFolder(path)) {
      folders.push_back(path.substr(0, path.size() - 1));
    } else {
      files[path] = bytes;
    }
  }
  return Manifest(files, folders);
}

// Every folder ("anim/") and file ("anim/000.g1m 32 <hash>") below
// `folder` (ending with the separator), read through the platform layer,
// which takes paths of any length.
inline std::string PlatformManifest(const std::string& folder, const std::string& relative = "") {
  std::vector<platform::FolderEntry> entries;
  platform::SearchFolder(folder, "", entries);
  std::map<std::string, std::string> lines;
  for (const platform::FolderEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.isFolder) {
      lines[relative + entry.name + "/"] =
          PlatformManifest(path + platform::kPathSeparator, relative + entry.name + "/");
      continue;
    }
    platform::FileHandle file;
    std::optional<uint64_t> length;
    std::string bytes;
    if (platform::OpenToRead(path, file, length) && length) {
      bytes.resize(static_cast<size_t>(*length));
      if (!bytes.empty()) platform::ReadAt(file, 0, &bytes[0], bytes.size());
    }
    lines[relative + entry.name] = Fingerprint(bytes) + "\n";
  }
  std::string manifest;
  for (const auto& [path, detail] : lines) manifest += path + detail;
  return manifest;
}

// A game folder with a copy of the program, run from another folder.
class GameFolder {
 public:
  GameFolder() : GameFolder(fs::path()) {}
  // The game folder at `relative` (made with its parents) inside the scratch folder.
  explicit GameFolder(const fs::path& relative)
      : game_(relative.empty() ? root_.path() : root_.path() / relative) {
    fs::create_directories(game_);
    const fs::path program(PROGRAM_PATH);
    program_ = game_ / program.filename();
    fs::copy_file(program, program_);
    const fs::path paths(PATHS_PROGRAM_PATH);
    // No longer a name than the program's: paths near the system's limit stay in it.
    stagedProgram_ = game_ / fs::path("paths").replace_extension(paths.extension());
    fs::copy_file(paths, stagedProgram_);
  }

  const fs::path& path() const { return game_; }
  const fs::path& program() const { return program_; }
  // The test build of the program, which runs the stages alone when given
  // "staged" (see paths_main.cpp).
  const fs::path& StagedProgram() const { return stagedProgram_; }
  fs::path Partial() const { return game_ / "LINKDATA.partial"; }
  fs::path Working() const { return game_ / "LINKDATA"; }

  // Writes `bytes` to a path relative to the working folder, making its folders.
  void Place(const std::string& relative, const std::string& bytes) const {
    const fs::path file = Working() / relative;
    fs::create_directories(file.parent_path());
    testing_support::WriteFile(file, bytes);
  }

  // Runs the program, through `launcher` when one is given; its console
  // output with line ends as "\n". Where no working folder exists, the
  // stages alone run first, and the program's console and tree must be
  // theirs byte for byte.
  std::string Run(const std::string& launcher = "") const {
    if (fs::exists(fs::symlink_status(Working()))) return RunOnce(program_, {}, launcher);
    const std::string working = game_.u8string() + platform::kPathSeparator + "LINKDATA";
    const std::string staged = RunOnce(stagedProgram_, {"staged"}, launcher);
    const std::string stagedTree = PlatformManifest(working + platform::kPathSeparator);
    platform::RemoveTree(working);
    const std::string output = RunOnce(program_, {}, launcher);
    EXPECT_EQ(output, staged) << "the console of the direct path is not the stages'";
    EXPECT_EQ(PlatformManifest(working + platform::kPathSeparator), stagedTree)
        << "the tree of the direct path is not the stages'";
    EXPECT_FALSE(fs::exists(fs::symlink_status(Partial())));
    return output;
  }

  // One run of `program` with `arguments`; its console as Run gives it.
  std::string RunOnce(const fs::path& program, const std::vector<std::string>& arguments,
                      const std::string& launcher = "") const {
    const testing_support::ProgramRun run =
        testing_support::RunProgram(program, elsewhere_.path(), arguments, launcher);
    EXPECT_EQ(run.status, 0);
    std::string output;
    for (char c : run.output) {
      if (c != '\r') output += c;
    }
    return output;
  }

  // `transcript` with "<root>/" as the root folder and '/' as the separator.
  std::string Expected(const std::string& transcript) const {
    const std::string root = fs::canonical(game_).u8string() + platform::kPathSeparator;
    std::string text;
    for (size_t i = 0; i < transcript.size(); ++i) {
      if (transcript.compare(i, 7, "<root>/") == 0) {
        text += root;
        i += 6;
      } else {
        text += transcript[i] == '/' ? platform::kPathSeparator : transcript[i];
      }
    }
    return text;
  }

  std::string WorkingManifest() const { return TreeManifest(Working()); }

 private:
  testing_support::ScratchFolder root_;
  testing_support::ScratchFolder elsewhere_;
  fs::path game_;
  fs::path program_;
  fs::path stagedProgram_;
};

}  // namespace e2e
