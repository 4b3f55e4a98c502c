// Inflates a ZRC container (a table of zlib or stored chunks, each at a
// multiple of 128) into a ".bin" file beside it.
#include "unpack/zrc.h"

#include <algorithm>

#include "io/binary_read.h"
#include "io/inflate.h"
#include "io/output_file.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace unpack {

namespace {

// Stored chunks are copied in pieces of at most this size, so that memory
// does not grow with a chunk.
constexpr uint32_t kStoredPiece = 16 * 1024 * 1024;

// Copies a stored chunk of `size` bytes at the input's position; a chunk
// that runs past the end of the container copies nothing.
bool CopyStoredChunk(std::istream& input, uint32_t size, std::ostream& output) {
  if (io::BytesLeft(input) < size) return io::PrintError("Read failure.");
  boost::shared_array<char> piece;
  if (!io::AllocateArray(std::min(size, kStoredPiece), piece)) return false;
  for (uint32_t left = size; left > 0;) {
    const uint32_t taken = std::min(left, kStoredPiece);
    input.read(piece.get(), taken);
    if (input.fail()) return io::PrintError("Read failure.");
    output.write(piece.get(), taken);
    if (output.fail()) return io::PrintError("Write failure.");
    left -= taken;
  }
  return true;
}

// Writes one chunk of `size` bytes that starts at the input's position.
bool UnpackChunk(std::istream& input, uint32_t size, std::ostream& output) {
  const std::streampos start = input.tellg();
  uint32_t packedSize = io::ReadUInt32(input);
  if (input.fail()) return io::PrintError("Read failure.");
  if (size > 4 && packedSize == size - 4) return io::InflateStream(input, packedSize, output);
  input.seekg(start);
  return CopyStoredChunk(input, size, output);
}

}  // namespace

bool ReadZrcHeader(std::istream& input, uint64_t length, ZrcHeader& header, bool& hasChunks) {
  hasChunks = false;
  if (length < 8) return true;
  header.first = io::ReadUInt32(input);
  if (input.fail()) return io::PrintError("Invalid ZRC file.");
  header.count = io::ReadUInt32(input);
  if (header.count == 0) return true;
  header.third = io::ReadUInt32(input);
  hasChunks = true;
  return io::ReadUInt32Table(input, header.count, header.sizes);
}

bool UnpackZrcChunks(std::istream& input, const ZrcHeader& header, std::ostream& output) {
  for (uint32_t i = 0; i < header.count; ++i) {
    const std::streamoff position = input.tellg();
    if (input.fail()) return io::PrintError("Tell failure.");
    input.seekg((position + 127) & ~std::streamoff{127});
    if (input.fail()) return io::PrintError("Seek failure.");
    if (!UnpackChunk(input, header.sizes[i], output)) return false;
  }
  return true;
}

std::string ZrcOutputPath(const std::string& zrcPath) {
  return io::GetDirectoryPart(zrcPath) + io::GetFileTitle(zrcPath) + ".bin";
}

}  // namespace unpack

bool Extractor::UnpackZrc(const std::string& path) {
  io::InputFile input;
  uint64_t length;
  if (!io::OpenMeasured(path, input, length)) return false;
  unpack::ZrcHeader header;
  bool hasChunks;
  if (!unpack::ReadZrcHeader(input, length, header, hasChunks)) return false;
  if (hasChunks) {
    io::OutputFile output;
    output.Open(unpack::ZrcOutputPath(path));
    if (!output.IsOpen()) return io::PrintError("Failed to create output file.");
    if (!unpack::UnpackZrcChunks(input, header, output)) return false;
    if (!output.Close()) return io::PrintError("Write failure.");
  }
  input.Close();
  platform::RemoveFile(path);
  return true;
}
