// Fuzzes one PK unpacker, chosen by PK_FORMAT (1, 2 or 3): the input is the
// container. Checks: one message exactly on failure and none on success,
// the container unchanged, only numbered entry files in its entry folder,
// each of them bytes of the container and smaller than it, and their sum
// within what the format can address.
#include <cstdint>
#include <string>

#include "damage/messages.h"
#include "support/tree.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"

namespace {

struct Format {
  const char* name;  // the container's file name
  bool (*unpack)(const std::string&);
  bool entriesMayOverlap;  // offsets of their own, or back to back
};

#if PK_FORMAT == 1
constexpr Format kFormat = {"c.pk1", &Extractor::UnpackPk1, true};
#elif PK_FORMAT == 2
constexpr Format kFormat = {"c.pk2", &Extractor::UnpackPk2, false};
#elif PK_FORMAT == 3
constexpr Format kFormat = {"c.pk3", &Extractor::UnpackPk3, true};
#endif

// "c/", at least three digits and ".bin".
bool IsEntryFileName(const std::string& path) {
  if (path.size() < 9 || path.compare(0, 2, "c/") != 0 ||
      path.compare(path.size() - 4, 4, ".bin") != 0) {
    return false;
  }
  return path.substr(2, path.size() - 6).find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string container = fuzz::Bytes(data, size);
  fuzz::ScratchCase scratch;
  testing_support::WriteFile(scratch.path() / kFormat.name, container);
  bool unpacked;
  std::vector<std::string> lines;
  {
    testing_support::CaptureStdout output;
    unpacked = kFormat.unpack(scratch.folder() + kFormat.name);
    lines = fuzz::Lines(output.text());
  }
  fuzz::Check(lines.size() == (unpacked ? 0u : 1u), "one message on failure, none on success");
  fuzz::Check(unpacked || damage::IsKnownMessage(lines[0]), "the message is a known one");

  testing_support::Files tree = testing_support::Snapshot(scratch.path());
  fuzz::Check(tree[kFormat.name] == container, "the container is left as it was");
  fuzz::Check(tree.count("c/") == 1, "the entry folder is made");
  uint64_t total = 0, files = 0;
  for (const auto& [path, bytes] : tree) {
    if (path == kFormat.name || path == "c/") continue;
    fuzz::Check(IsEntryFileName(path), "only numbered entry files in the entry folder");
    fuzz::Check(!bytes.empty() && bytes.size() < size, "an entry is smaller than its container");
    fuzz::Check(container.find(bytes) != std::string::npos, "an entry holds container bytes");
    total += bytes.size();
    ++files;
  }
  fuzz::Check(total <= (kFormat.entriesMayOverlap ? files * size : size),
              "the entries hold no more than the container can address");
  return 0;
}
