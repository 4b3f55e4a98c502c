// What the helpers prepare for each stage, and how the driver uses it.
#include "pipeline/stages_ahead.h"

#include <algorithm>
#include <set>

#include "classify/sorter.h"
#include "io/binary_read.h"
#include "pipeline/extractor.h"
#include "pipeline/held_bytes.h"
#include "pipeline/process_list.h"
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
  return io::OpenMeasured(path, input, length) && platform::StampOf(input.File(), stamp) &&
         stamp.links == 1;
}

// Whether the file at `path` is still the one a helper read; the driver
// may have written to it through a link since.
bool Unchanged(const std::string& path, const platform::FileStamp& stamp) {
  platform::FileStamp now;
  return platform::StampOfPath(path, now) && now == stamp;
}

// The driver's view of the helpers' results in one stage: usable until the
// driver writes a file under a name that another name shares, which may
// change an input that a helper read before.
struct Trust {
  bool helpers = true;
};

// Creates `path` with `count` of the held bytes from `start` on. False,
// with what was written left, when it cannot be created, written or
// closed, and when it shares its file with other names: the serial code
// then writes it.
bool WriteNewFile(const std::string& path, const HeldBytes& bytes, uint64_t start, uint64_t count,
                  Trust& trust) {
  if (platform::HasOtherNames(path)) {
    trust.helpers = false;
    return false;
  }
  platform::FileHandle file;
  if (!platform::CreateToCopyTo(path, file)) return false;
  const bool written = bytes.WriteTo(file, start, count);
  return platform::CloseFileHandle(file) && written;
}

// ---- Stage 3 ----

struct DecodedZrc {
  platform::FileStamp stamp;
  bool hasChunks = false;
  HeldBytes bytes;
};

bool DecodeZrc(const std::string& path, DecodedZrc& decoded, const Reserve& reserve) {
  io::MessageCapture capture;
  io::InputFile input;
  uint64_t length;
  if (!OpenStamped(path, input, length, decoded.stamp)) return false;
  unpack::ZrcHeader header;
  if (!unpack::ReadZrcHeader(input, length, header, decoded.hasChunks)) return false;
  if (!decoded.hasChunks) return true;
  HeldBytesBuffer buffer(decoded.bytes, reserve);
  std::ostream output(&buffer);
  return unpack::UnpackZrcChunks(input, header, output);
}

// Usable when the container is the one the helper read, and still a file
// that no other name shows.
bool Usable(const std::string& path, const platform::FileStamp& stamp, const Trust& trust) {
  return trust.helpers && Unchanged(path, stamp);
}

bool WriteDecodedZrc(const std::string& path, const DecodedZrc* decoded, Trust& trust) {
  if (decoded == nullptr || !Usable(path, decoded->stamp, trust)) return Extractor::UnpackZrc(path);
  if (decoded->hasChunks && !WriteNewFile(unpack::ZrcOutputPath(path), decoded->bytes, 0,
                                          decoded->bytes.size(), trust)) {
    return Extractor::UnpackZrc(path);
  }
  platform::RemoveFile(path);
  return true;
}

// ---- Stages 4 and 8 ----

bool Probe(const std::string& path, classify::BinProbe& probe, const Reserve&) {
  io::MessageCapture capture;
  return classify::ProbeBinFile(path, probe);
}

// ---- Stages 5 to 7 ----

struct ReadContainer {
  platform::FileStamp stamp;
  std::vector<unpack::PkPlace> places;
  HeldBytes bytes;  // the entries, one after another
};

bool ReadEntries(unpack::PkFormat format, const std::string& path, ReadContainer& read,
                 const Reserve& reserve) {
  io::MessageCapture capture;
  io::InputFile input;
  uint64_t length;
  if (!OpenStamped(path, input, length, read.stamp) ||
      !unpack::ReadPkPlaces(format, input, read.places)) {
    return false;
  }
  std::vector<char> piece(HeldBytes::kBlockSize);
  for (const unpack::PkPlace& place : read.places) {
    if (!unpack::HoldsEntry(place, length)) return false;
    input.seekg(static_cast<std::streamoff>(place.offset));
    for (uint64_t left = place.size; left > 0;) {
      const size_t taken = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
      input.read(piece.data(), static_cast<std::streamsize>(taken));
      if (input.fail() || !read.bytes.Append(piece.data(), taken, reserve)) return false;
      left -= taken;
    }
  }
  return true;
}

bool DeleteContainer(const std::string& path) {
  // A container left behind would be unpacked again in every pass.
  return platform::RemoveFile(path) || io::PrintError("Could not delete file.");
}

// The serial unpacker of each format, then the deletion.
bool UnpackAndDelete(unpack::PkFormat format, const std::string& path) {
  static bool (*const unpackers[])(const std::string&) = {
      &Extractor::UnpackPk1, &Extractor::UnpackPk2, &Extractor::UnpackPk3};
  return unpackers[static_cast<int>(format) - 1](path) && DeleteContainer(path);
}

bool WriteEntries(unpack::PkFormat format, const std::string& path, const ReadContainer* read,
                  Trust& trust) {
  if (read == nullptr || !Usable(path, read->stamp, trust)) return UnpackAndDelete(format, path);
  const std::string folder = unpack::EntryFolder(path);
  platform::CreateFolder(folder);
  uint64_t start = 0;
  for (const unpack::PkPlace& place : read->places) {
    // The serial unpacker writes the same entries again, and meets the failure itself.
    if (!WriteNewFile(folder + unpack::EntryFileName(place.index), read->bytes, start, place.size,
                      trust)) {
      return UnpackAndDelete(format, path);
    }
    start += place.size;
  }
  return DeleteContainer(path);
}

}  // namespace

bool UnpackZrcList(const FileList& list) {
  Trust trust;
  return ProcessList<DecodedZrc>(
      list, DecodeZrc,
      [&trust](const std::string& path, const DecodedZrc* decoded) {
        return WriteDecodedZrc(path, decoded, trust);
      });
}

bool SortBinList(const FileList& list, bool useKindFolders) {
  std::set<std::string> madeFolders;
  return ProcessList<classify::BinProbe>(
      list, Probe, [&](const std::string& path, const classify::BinProbe* probe) {
        if (probe == nullptr) return Extractor::SortBinFile(path, useKindFolders);
        classify::ActOnProbe(path, *probe, useKindFolders, &madeFolders);
        return true;
      });
}

bool UnpackPkList(unpack::PkFormat format, const FileList& list) {
  return ProcessList<ReadContainer>(
      list,
      [format](const std::string& path, ReadContainer& read, const Reserve& reserve) {
        return ReadEntries(format, path, read, reserve);
      },
      [format, trust = Trust()](const std::string& path, const ReadContainer* read) mutable {
        return WriteEntries(format, path, read, trust);
      });
}

}  // namespace pipeline
