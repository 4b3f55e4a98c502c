// Fuzzes the ZRC unpacker with the inflater: the input is the container.
// Checks: no message on success and at most one on failure, the container
// deleted exactly on success and unchanged otherwise, nothing written but
// the ".bin" file beside it, and that file no larger than zlib's greatest
// expansion (1032 to 1) of the container.
#include <cstdint>
#include <string>

#include "damage/messages.h"
#include "support/tree.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string container = fuzz::Bytes(data, size);
  fuzz::ScratchCase scratch;
  testing_support::WriteFile(scratch.path() / "0001.zrc", container);
  bool unpacked;
  std::vector<std::string> lines;
  {
    testing_support::CaptureStdout output;
    unpacked = Extractor::UnpackZrc(scratch.folder() + "0001.zrc");
    lines = fuzz::Lines(output.text());
  }
  // A zlib stream cut short fails without a message.
  fuzz::Check(lines.size() <= (unpacked ? 0u : 1u), "at most one message, none on success");
  fuzz::Check(lines.empty() || damage::IsKnownMessage(lines[0]), "the message is a known one");

  testing_support::Files tree = testing_support::Snapshot(scratch.path());
  const auto zrc = tree.find("0001.zrc");
  if (unpacked) {
    fuzz::Check(zrc == tree.end(), "an unpacked container is deleted");
  } else {
    fuzz::Check(zrc != tree.end() && zrc->second == container, "a failed container is kept");
    tree.erase(zrc);
  }
  const auto bin = tree.find("0001.bin");
  fuzz::Check(tree.size() == (bin == tree.end() ? 0u : 1u), "nothing but the .bin file is written");
  fuzz::Check(bin == tree.end() || bin->second.size() <= uint64_t{1032} * size,
              "inflation stays within zlib's 1032 to 1");
  return 0;
}
