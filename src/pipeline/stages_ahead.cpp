// What the helpers prepare for each stage, and how the driver uses it.
#include "pipeline/stages_ahead.h"

#include <set>

#include "io/files.h"
#include "pipeline/extractor.h"
#include "pipeline/held_bytes.h"
#include "pipeline/process_list.h"
#include "pipeline/sorting.h"
#include "platform/platform.h"
#include "unpack/zrc.h"

namespace pipeline {

namespace {

using Reserve = std::function<bool(uint64_t bytes)>;

// Opens an input on a helper and takes its stamp. False when the file
// could be changed through another name: the driver then runs the serial
// code, which meets any failure itself.
bool OpenStamped(const std::string& path, io::InputFile& input, uint64_t& length,
                 platform::FileStamp& stamp) {
  return io::OpenMeasured(path, input, length).ok && platform::StampOf(input.File(), stamp) &&
         stamp.links == 1;
}

// Whether the file at `path` is still the one a helper read; the driver
// may have written to it through a link since.
bool Unchanged(const std::string& path, const platform::FileStamp& stamp) {
  platform::FileStamp now;
  return platform::StampOfPath(path, now) && now == stamp;
}

// Creates `path` with the held bytes. False, with what was written left,
// when it cannot be created, written or closed.
bool WriteNewFile(const std::string& path, const HeldBytes& bytes) {
  platform::FileHandle file;
  if (!platform::CreateToCopyTo(path, file)) return false;
  const bool written = bytes.WriteTo(file);
  return platform::CloseFileHandle(file) && written;
}

// ---- Stage 3 ----

struct DecodedZrc {
  platform::FileStamp stamp;
  bool hasChunks = false;
  HeldBytes bytes;
};

bool DecodeZrc(const std::string& path, DecodedZrc& decoded, const Reserve& reserve) {
  io::InputFile input;
  uint64_t length;
  if (!OpenStamped(path, input, length, decoded.stamp)) return false;
  unpack::ZrcHeader header;
  if (!unpack::ReadZrcHeader(input, length, header, decoded.hasChunks).ok) return false;
  if (!decoded.hasChunks) return true;
  HeldBytesBuffer buffer(decoded.bytes, reserve);
  std::ostream output(&buffer);
  return unpack::UnpackZrcChunks(input, header, output).ok;
}

// Writes the decoded bytes as the serial unpacker would, which runs instead
// whenever they cannot be used as they are. `trusted` turns false once the
// driver is to write a file that other names show too: that may change an
// input a helper read before, so the serial code then handles every file.
bool WriteDecodedZrc(const std::string& path, const DecodedZrc* decoded, bool& trusted) {
  if (decoded == nullptr || !trusted || !Unchanged(path, decoded->stamp)) {
    return Extractor::UnpackZrc(path);
  }
  if (decoded->hasChunks) {
    const std::string output = unpack::ZrcOutputPath(path);
    if (platform::HasOtherNames(output)) trusted = false;
    if (!trusted || !WriteNewFile(output, decoded->bytes)) return Extractor::UnpackZrc(path);
  }
  platform::RemoveFile(path);
  return true;
}

// ---- Stages 4 and 8 ----

bool Probe(const std::string& path, BinProbe& probe, const Reserve&) {
  return ProbeBinFile(path, probe).ok;
}

}  // namespace

bool UnpackZrcList(const FileList& list) {
  bool trusted = true;
  return ProcessListAhead<DecodedZrc>(
      list, DecodeZrc, [&trusted](const std::string& path, const DecodedZrc* decoded) {
        return WriteDecodedZrc(path, decoded, trusted);
      });
}

bool SortBinList(const FileList& list, bool useKindFolders) {
  std::set<std::string> madeFolders;
  return ProcessListAhead<BinProbe>(list, Probe,
                                    [&](const std::string& path, const BinProbe* probe) {
                                      if (probe == nullptr)
                                        return Extractor::SortBinFile(path, useKindFolders);
                                      ActOnProbe(path, *probe, useKindFolders, &madeFolders);
                                      return true;
                                    });
}

}  // namespace pipeline
