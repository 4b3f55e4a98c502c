// The stage driver: stages 1 to 4 once, then container passes until no
// container is left.
#include "pipeline/extractor.h"

#include <iostream>

#include "io/binary_read.h"
#include "pipeline/file_list.h"
#include "platform/platform.h"

namespace {

using pipeline::FileList;

void PrintLine(const std::string& line) { std::cout << line << std::endl; }

FileList ListFiles(const std::string& folder, const char* extension) {
  FileList list;
  pipeline::BuildFileList(folder, extension, list);
  return list;
}

// Hands every listed file to `operation` after its progress line. False as
// soon as one call fails.
template <typename Operation>
bool ProcessList(const FileList& list, Operation operation) {
  for (size_t i = 0; i < list.size(); ++i) {
    std::cout << "Processing file " << i + 1 << " of " << list.size() << ": " << list[i] << "."
              << std::endl;
    if (!operation(list[i])) return false;
  }
  return true;
}

// Unpacks each listed container and deletes it after it was unpacked.
bool UnpackContainers(const char* banner, const char* heading, const FileList& list,
                      bool (*unpack)(const std::string&)) {
  PrintLine(banner);
  PrintLine(heading);
  bool done = ProcessList(list, [unpack](const std::string& path) {
    if (!unpack(path)) return false;
    // A container left behind would be unpacked again in every pass.
    return platform::RemoveFile(path) || io::PrintError("Could not delete file.");
  });
  if (done) PrintLine("");
  return done;
}

}  // namespace

Extractor::Extractor(const std::string& root) : root_(root) {}

std::string Extractor::WorkingFolder() const {
  return root_ + "LINKDATA" + platform::kPathSeparator;
}

bool Extractor::Run() {
  PrintLine("STAGE 1");
  PrintLine("Unpacking LINKDATA files...");
  UnpackLinkData("LINKDATA");
  PrintLine("");

  PrintLine("STAGE 2");
  PrintLine("Unpacking LINKDATA2 files...");
  UnpackLinkData("LINKDATA2");
  PrintLine("");

  const std::string folder = WorkingFolder();
  PrintLine("STAGE 3");
  PrintLine("Unpacking .ZRC files...");
  if (!ProcessList(ListFiles(folder, ".zrc"), &Extractor::UnpackZrc)) return false;
  PrintLine("");

  auto sortWithKindFolders = [](const std::string& path) { return SortBinFile(path, true); };
  auto sortInPlace = [](const std::string& path) { return SortBinFile(path, false); };
  PrintLine("STAGE 4");
  PrintLine("Processing .BIN files...");
  if (!ProcessList(ListFiles(folder, ".bin"), sortWithKindFolders)) return false;
  PrintLine("");

  for (;;) {
    // Nothing changes the tree between the three lists: one walk makes them.
    FileList pk1, pk2, pk3;
    pipeline::BuildFileLists(folder, {".pk1", ".pk2", ".pk3"}, {&pk1, &pk2, &pk3});
    if (pk1.empty() && pk2.empty() && pk3.empty()) {
      PrintLine("EXTRACTION DONE!!!");
      return true;
    }
    if (!UnpackContainers("STAGE 5: 1", "Processing .pk1 files...", pk1, &UnpackPk1) ||
        !UnpackContainers("STAGE 6: 1", "Processing .pk2 files...", pk2, &UnpackPk2) ||
        !UnpackContainers("STAGE 7: 1", "Processing .pk3 files...", pk3, &UnpackPk3)) {
      return false;
    }
    PrintLine("STAGE 8: 1");
    PrintLine("Processing .BIN files...");
    if (!ProcessList(ListFiles(folder, ".bin"), sortInPlace)) return false;
    PrintLine("");
  }
}
