// The pipeline object: the stage driver and the six operations it calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// How a run goes: the direct extraction wherever it gives the staged run's
// result, else the stages. Tests choose the stages alone, a direct run
// that gives up after some files as when a pair can no longer be read, or
// another most that the direct run's derivation may hold.
struct RunChoice {
  bool stagedOnly = false;
  size_t giveUpAfter = SIZE_MAX;
  bool directOnly = false;  // for tests: a direct run that gives up ends there
  std::optional<uint64_t> mostHeld;  // none: the direct path's own
};

class Extractor {
 public:
  // `root` is the game's data folder, ending with the path separator.
  explicit Extractor(const std::string& root);

  // Extracts the game, first removing what a killed run left. True after
  // "EXTRACTION DONE!!!", false when an operation failed and stopped the run.
  bool Run(RunChoice choice = RunChoice());

  // Runs all stages, the first `shown` lines of their console unprinted.
  bool RunStages(size_t shown = 0);

  // Splits the index/data pair root + stem + ".IDX"/".BIN" into numbered
  // entry files under the working folder.
  bool UnpackLinkData(const std::string& stem);

  // Inflates a ".zrc" container into a ".bin" file beside it and deletes it.
  static bool UnpackZrc(const std::string& path);

  // Renames a ".bin" file after its content kind, into a kind folder beside
  // it when `useKindFolders` is set; deletes files shorter than 4 bytes.
  static bool SortBinFile(const std::string& path, bool useKindFolders);

  // Unpack one container into the entry folder beside it.
  static bool UnpackPk1(const std::string& path);
  static bool UnpackPk2(const std::string& path);
  static bool UnpackPk3(const std::string& path);

 private:
  std::string WorkingFolder() const;

  const std::string root_;
};
