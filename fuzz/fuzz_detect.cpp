// Fuzzes content detection with the three probes, and the sorter on the
// same bytes: the input is the file. Checks: detection gives a known kind
// and leaves a readable file's stream usable; the sorter prints nothing,
// succeeds, and deletes the file when it is shorter than 4 bytes or else
// moves it, unchanged, to the folder and extension of the detected kind;
// a file taken for a PK2 container (whose whole table the probe checks)
// unpacks.
#include <cstdint>
#include <fstream>
#include <string>

#include "classify/content_type.h"
#include "disk/input_file.h"
#include "fixtures/fixture_writer.h"
#include "fuzz_support.h"
#include "pipeline/extractor.h"
#include "support/scratch.h"
#include "support/tree.h"

namespace {

using classify::ContentType;

const fixtures::SampleKind* KindOf(ContentType type) {
  for (const fixtures::SampleKind& kind : fixtures::SampleKinds()) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

ContentType Detect(const fuzz::fs::path& path) {
  disk::InputFile input;
  input.Open(path.string());
  const ContentType type = classify::DetectContentType(input);
  fuzz::Check(!input.fail(), "detection leaves the stream of a readable file usable");
  for (bool (*probe)(std::istream&) :
       {&classify::LooksLikePk1, &classify::LooksLikePk2, &classify::LooksLikePk3}) {
    disk::InputFile again;
    again.Open(path.string());
    probe(again);
  }
  return type;
}

// Sorts `folder`/x.bin and checks where it went.
void Sort(const fuzz::ScratchCase& scratch, const std::string& folder, bool useKindFolders,
          const std::string& bytes, const fixtures::SampleKind& kind) {
  fuzz::fs::create_directory(scratch.path() / folder);
  testing_support::WriteFile(scratch.path() / folder / "x.bin", bytes);
  std::vector<std::string> lines;
  {
    testing_support::CaptureStdout output;
    fuzz::Check(Extractor::SortBinFile(scratch.folder() + folder + "/x.bin", useKindFolders),
                "sorting a readable file succeeds");
    lines = fuzz::Lines(output.text());
  }
  fuzz::Check(lines.empty(), "the sorter prints nothing for a readable file");
  testing_support::Files tree = testing_support::Snapshot(scratch.path() / folder);
  if (bytes.size() < 4) {
    fuzz::Check(tree.empty(), "a file shorter than 4 bytes is deleted and nothing is made");
    return;
  }
  const std::string moved =
      (useKindFolders ? std::string(kind.folder) + "/" : std::string()) + "x" + kind.extension;
  fuzz::Check(tree[moved] == bytes, "the file moves unchanged to its kind's name");
  fuzz::Check(tree.size() == (useKindFolders ? 10u : 1u), "nothing else but the kind folders");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Bytes(data, size);
  fuzz::ScratchCase scratch;
  testing_support::WriteFile(scratch.path() / "x.bin", bytes);
  const fixtures::SampleKind* kind = KindOf(Detect(scratch.path() / "x.bin"));
  fuzz::Check(kind != nullptr, "detection gives a known kind");
  if (kind->type == ContentType::Pk2) {
    testing_support::CaptureStdout silenced;
    fuzz::Check(Extractor::UnpackPk2(scratch.folder() + "x.bin"), "a PK2 container unpacks");
  }
  Sort(scratch, "kinds", true, bytes, *kind);
  Sort(scratch, "in-place", false, bytes, *kind);
  return 0;
}
