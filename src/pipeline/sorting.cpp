// Renames a ".bin" file after its content kind, optionally into a kind folder.
#include "pipeline/sorting.h"

#include "classify/destination.h"
#include "classify/kind.h"
#include "console/report.h"
#include "disk/files.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace pipeline {

io::Status ProbeBinFile(const std::string& path, BinProbe& probe) {
  disk::InputFile input;
  io::Status opened = disk::OpenMeasured(path, input, probe.size);
  if (!opened.ok) return opened;
  return classify::FindContentType(input, probe.size, probe.type);
}

void ActOnProbe(const std::string& path, const BinProbe& probe, bool useKindFolders,
                std::string* lastFolder) {
  const classify::Destination destination =
      classify::SortedDestination(path, probe.size, probe.type, useKindFolders);
  if (destination.dropped) {
    platform::RemoveFile(path);
    return;
  }
  const std::string folder = io::GetDirectoryPart(path);
  // A mkdir that found its folder, or failed, would do the same again:
  // nothing else in the stage makes, removes or frees these names.
  if (useKindFolders && (lastFolder == nullptr || *lastFolder != folder)) {
    for (const char* name : classify::kKindFolders) {
      platform::CreateFolder(folder + name + platform::kPathSeparator);
    }
    if (lastFolder != nullptr) *lastFolder = folder;
  }
  platform::MoveFileNoReplace(path, destination.path);
}

}  // namespace pipeline

bool Extractor::SortBinFile(const std::string& path, bool useKindFolders) {
  pipeline::BinProbe probe;
  if (!console::Report(pipeline::ProbeBinFile(path, probe))) return false;
  pipeline::ActOnProbe(path, probe, useKindFolders);
  return true;
}
