// Renames a ".bin" file after its content kind, optionally into a kind folder.
#include "classify/content_type.h"
#include "classify/kind.h"
#include "io/binary_read.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

bool Extractor::SortBinFile(const std::string& path, bool useKindFolders) {
  io::InputFile input;
  uint64_t size;
  if (!io::OpenMeasured(path, input, size)) return false;
  // A file of 0 to 3 bytes is deleted without being classified, and this counts as success.
  if (size < 4) {
    input.Close();
    platform::RemoveFile(path);
    return true;
  }
  const classify::ContentType type = classify::DetectContentType(input);
  if (input.fail()) return io::PrintError("Seek failure.");
  // Closed before the move, since Windows normally refuses to rename a file that is still open.
  input.Close();

  const classify::Kind& kind = classify::KindOf(type);
  std::string folder = io::GetDirectoryPart(path);
  if (useKindFolders) {
    // Creates the whole set of kind folders at each call, not just the one this file goes into.
    for (const char* name : classify::kKindFolders) {
      platform::CreateFolder(folder + name + platform::kPathSeparator);
    }
    folder += std::string(kind.folder) + platform::kPathSeparator;
  }
  platform::MoveFileNoReplace(path, folder + io::GetFileTitle(path) + kind.extension);
  return true;
}
