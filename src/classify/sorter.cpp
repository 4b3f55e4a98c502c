// Renames a ".bin" file after its content kind, optionally into a kind folder.
#include "classify/sorter.h"

#include "classify/kind.h"
#include "io/binary_read.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace classify {

bool ProbeBinFile(const std::string& path, BinProbe& probe) {
  io::InputFile input;
  if (!io::OpenMeasured(path, input, probe.size)) return false;
  if (probe.size < 4) return true;
  probe.type = DetectContentType(input);
  return !input.fail() || io::PrintError("Seek failure.");
}

void ActOnProbe(const std::string& path, const BinProbe& probe, bool useKindFolders,
                std::set<std::string>* madeFolders) {
  if (probe.size < 4) {
    platform::RemoveFile(path);
    return;
  }
  const Kind& kind = KindOf(probe.type);
  std::string folder = io::GetDirectoryPart(path);
  if (useKindFolders) {
    // A mkdir that found its folder, or failed, would do the same again:
    // nothing else in the stage makes, removes or frees these names.
    if (madeFolders == nullptr || madeFolders->insert(folder).second) {
      for (const char* name : kKindFolders) {
        platform::CreateFolder(folder + name + platform::kPathSeparator);
      }
    }
    folder += std::string(kind.folder) + platform::kPathSeparator;
  }
  platform::MoveFileNoReplace(path, folder + io::GetFileTitle(path) + kind.extension);
}

}  // namespace classify

bool Extractor::SortBinFile(const std::string& path, bool useKindFolders) {
  classify::BinProbe probe;
  if (!classify::ProbeBinFile(path, probe)) return false;
  classify::ActOnProbe(path, probe, useKindFolders);
  return true;
}
