// What the helpers prepare for each stage, and how the driver uses it.
#include "pipeline/stages_ahead.h"

#include "disk/files.h"
#include "disk/output_file.h"
#include "parallel/held_bytes.h"
#include "parallel/process_list.h"
#include "pipeline/extractor.h"
#include "pipeline/sorting.h"
#include "platform/platform.h"
#include "unpack/zrc.h"

namespace pipeline {

namespace {

using Reserve = std::function<bool(uint64_t bytes)>;

std::function<void(const std::string& path)> pauseAfterRead;

// Opens an input on a helper and takes its stamp. False when the file
// could be changed through another name: the driver then runs the serial
// code, which meets any failure itself.
bool OpenStamped(const std::string& path, disk::InputFile& input, uint64_t& length,
                 platform::FileStamp& stamp) {
  return disk::OpenMeasured(path, input, length).ok && platform::StampOf(input.File(), stamp) &&
         stamp.links == 1;
}

// Whether the file at `path` is still the one a helper read; the driver
// may have written to it through a link since.
bool Unchanged(const std::string& path, const platform::FileStamp& stamp) {
  platform::FileStamp now;
  return platform::StampOfPath(path, now) && now == stamp;
}

// ---- Stage 3 ----

// A container's chunks go to the helpers in runs of at least this many
// bytes of the container (the last run may hold fewer), so that a run is
// worth a claim and a file of tiny chunks does not make a unit of each.
constexpr uint64_t kRunBytes = 64 * 1024;

// A run of chunks: the first, and where the reader stands before it.
struct ChunkRun {
  uint32_t chunk = 0;
  uint64_t from = 0;
};

// A container as a helper read it: the stamp of what it read, its chunks
// cut into runs, and the output of the first run, which the head decodes.
struct ZrcPlan {
  std::string path;
  platform::FileStamp stamp;
  bool hasChunks = false;
  unpack::ZrcHeader header;
  std::vector<ChunkRun> runs;
  std::optional<parallel::HeldBytes> first;  // none when the driver decodes run 0 itself
};

using ZrcAhead = parallel::WorkAheadInParts<ZrcPlan, parallel::HeldBytes>;

// Reads the header and size table of the container open in `input` and
// cuts its chunks into runs. False when the table is cut off or the chunks
// would run past the end: the serial reader then reports it.
bool ReadPlan(disk::InputFile& input, uint64_t length, ZrcPlan& plan) {
  if (!unpack::ReadZrcHeader(input, length, plan.header, plan.hasChunks).ok) return false;
  if (!plan.hasChunks) return true;
  if (!plan.header.sizes) return false;
  uint64_t position = unpack::ZrcChunksFrom(plan.header);
  uint64_t runBytes = kRunBytes;
  for (uint32_t chunk = 0; chunk < plan.header.count; ++chunk) {
    if (runBytes >= kRunBytes) {
      plan.runs.push_back({chunk, position});
      runBytes = 0;
    }
    const uint64_t end = unpack::ZrcChunkEnd(position, plan.header.sizes[chunk]);
    if (end > length) return false;
    runBytes += end - position;
    position = end;
  }
  return true;
}

// The chunk behind the last of `run`.
uint32_t RunEnd(const ZrcPlan& plan, size_t run) {
  return run + 1 < plan.runs.size() ? plan.runs[run + 1].chunk : plan.header.count;
}

// Writes the output of the chunks of `run`, read from `input`, as the
// serial reader does.
io::Status UnpackRun(std::istream& input, const ZrcPlan& plan, size_t run, std::ostream& output) {
  input.seekg(static_cast<std::streamoff>(plan.runs[run].from));
  return unpack::UnpackZrcChunkRange(input, plan.header, plan.runs[run].chunk, RunEnd(plan, run),
                                     output);
}

// Decodes a run into held bytes, taking budget for the compressed bytes it
// reads too.
bool HoldRun(std::istream& input, const ZrcPlan& plan, size_t run, parallel::HeldBytes& bytes,
             const Reserve& reserve) {
  uint64_t compressed = 0;
  for (uint32_t chunk = plan.runs[run].chunk; chunk < RunEnd(plan, run); ++chunk) {
    compressed += plan.header.sizes[chunk];
  }
  if (!reserve(compressed)) return false;
  parallel::HeldBytesBuffer buffer(bytes, reserve);
  std::ostream output(&buffer);
  return UnpackRun(input, plan, run, output).ok;
}

// Reads the plan of the container at `path` and decodes its first run,
// which a refused reservation or a failure leaves to the driver.
bool ReadHead(const std::string& path, ZrcPlan& plan, const Reserve& reserve) {
  disk::InputFile input;
  uint64_t length;
  plan.path = path;
  if (!OpenStamped(path, input, length, plan.stamp) || !ReadPlan(input, length, plan)) {
    return false;
  }
  if (!plan.runs.empty()) {
    plan.first.emplace();
    if (!HoldRun(input, plan, 0, *plan.first, reserve)) plan.first.reset();
  }
  return true;
}

// The head of a container: its plan and the output of its first run; the
// other runs are its parts.
bool PlanZrc(const std::string& path, ZrcPlan& plan, size_t& parts, const Reserve& reserve) {
  const bool planned = ReadHead(path, plan, reserve);
  if (pauseAfterRead) pauseAfterRead(path);
  parts = planned && !plan.runs.empty() ? plan.runs.size() - 1 : 0;
  return planned;
}

// Part k of a container: the output of run k + 1, read from the file of
// the head's stamp.
bool DecodeRun(const ZrcPlan& plan, size_t part, parallel::HeldBytes& bytes,
               const Reserve& reserve) {
  disk::InputFile input;
  uint64_t length;
  platform::FileStamp stamp;
  return OpenStamped(plan.path, input, length, stamp) && stamp == plan.stamp &&
         HoldRun(input, plan, part + 1, bytes, reserve);
}

// Writes the container's runs in turn into `output`: the bytes the helpers
// hold, else the driver's own decoding. Takes every part of the file, also
// after a failure, which leaves the rest unwritten. False at a failure.
bool WriteRuns(ZrcPlan& plan, size_t index, ZrcAhead& ahead, disk::OutputFile& output) {
  disk::InputFile input;  // the driver's own reads, opened when it needs one
  bool written = output.IsOpen();
  for (size_t run = 0; run < plan.runs.size(); ++run) {
    parallel::HeldBytes* held =
        run == 0 ? (plan.first ? &*plan.first : nullptr) : ahead.TakePart(index, run - 1);
    if (!written) continue;
    if (held != nullptr) {
      written = held->WriteTo(output);
    } else {
      if (!input.IsOpen()) input.Open(plan.path);
      written = UnpackRun(input, plan, run, output).ok;
    }
    if (run == 0) plan.first.reset();
  }
  return written;
}

// Skips the parts of a file the driver leaves to the serial unpacker.
void SkipRuns(const ZrcPlan& plan, size_t index, ZrcAhead& ahead) {
  for (size_t run = 1; run < plan.runs.size(); ++run) ahead.TakePart(index, run - 1);
}

// Writes the container's output file from its runs. False, with what was
// written left, when it cannot be created, a run fails or it cannot be
// closed.
bool WriteOutput(ZrcPlan& plan, size_t index, ZrcAhead& ahead, const std::string& path) {
  disk::OutputFile output;
  output.Open(path);
  return WriteRuns(plan, index, ahead, output) && output.Close();
}

// Unpacks one container as the serial unpacker would, from its plan and
// the runs the helpers decoded; the serial unpacker runs instead, from the
// start, whenever that cannot be done. `trusted` turns false once the
// driver is to write a file that other names show too: that may change an
// input a helper read before, so the serial code then handles every file.
bool UnpackZrcAhead(const std::string& path, size_t index, ZrcAhead& ahead, bool& trusted) {
  ZrcPlan* plan = ahead.TakeHead(index);
  const std::string outputPath = unpack::ZrcOutputPath(path);
  if (platform::HasOtherNames(outputPath)) trusted = false;
  if (plan == nullptr) return Extractor::UnpackZrc(path);
  if (!trusted || !Unchanged(path, plan->stamp)) {
    SkipRuns(*plan, index, ahead);
    return Extractor::UnpackZrc(path);
  }
  if (plan->hasChunks && !WriteOutput(*plan, index, ahead, outputPath)) {
    return Extractor::UnpackZrc(path);
  }
  platform::RemoveFile(path);
  return true;
}

// ---- Stages 4 and 8 ----

bool Probe(const std::string& path, BinProbe& probe, const Reserve&) {
  return ProbeBinFile(path, probe).ok;
}

}  // namespace

void SetPauseAfterReadForTests(std::function<void(const std::string& path)> pause) {
  pauseAfterRead = std::move(pause);
}

bool UnpackZrcList(const FileList& list) {
  // On one core there is nobody to work ahead: the serial unpacker runs.
  if (parallel::HelperCount() == 0) {
    return parallel::ProcessList(list, [&list](size_t i) { return Extractor::UnpackZrc(list[i]); });
  }
  ZrcAhead ahead(
      list.size(),
      [&list](size_t index, ZrcPlan& plan, size_t& parts, const Reserve& reserve) {
        return PlanZrc(list[index], plan, parts, reserve);
      },
      DecodeRun);
  bool trusted = true;
  return parallel::ProcessList(
      list, [&](size_t i) { return UnpackZrcAhead(list[i], i, ahead, trusted); });
}

bool SortBinList(const FileList& list, bool useKindFolders) {
  std::string lastFolder;
  return parallel::ProcessListAhead<BinProbe>(
      list, Probe, [&](const std::string& path, const BinProbe* probe) {
        if (probe == nullptr) return Extractor::SortBinFile(path, useKindFolders);
        ActOnProbe(path, *probe, useKindFolders, &lastFolder);
        return true;
      });
}

}  // namespace pipeline
