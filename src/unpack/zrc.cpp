// Inflates a ZRC container (a table of zlib or stored chunks, each at a
// multiple of 128) into a ".bin" file beside it.
#include <algorithm>
#include <fstream>

#include "io/binary_read.h"
#include "io/inflate.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace {

// Stored chunks are copied in pieces of at most this size, so that memory
// does not grow with a chunk.
constexpr uint32_t kStoredPiece = 16 * 1024 * 1024;

// Copies a stored chunk of `size` bytes at the input's position; a chunk
// that runs past the end of the container copies nothing.
bool CopyStoredChunk(io::InputFile& input, uint32_t size, std::ofstream& output) {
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
bool UnpackChunk(io::InputFile& input, uint32_t size, std::ofstream& output) {
  const std::streampos start = input.tellg();
  uint32_t packedSize = io::ReadUInt32(input);
  if (input.fail()) return io::PrintError("Read failure.");
  if (size > 4 && packedSize == size - 4) return io::InflateStream(input, packedSize, output);
  input.seekg(start);
  return CopyStoredChunk(input, size, output);
}

}  // namespace

bool Extractor::UnpackZrc(const std::string& path) {
  io::InputFile input;
  uint64_t length;
  if (!io::OpenMeasured(path, input, length)) return false;

  auto deleteContainer = [&]() {
    input.Close();
    platform::RemoveFile(path);
    return true;
  };
  if (length < 8) return deleteContainer();
  io::ReadUInt32(input);
  if (input.fail()) return io::PrintError("Invalid ZRC file.");
  const uint32_t count = io::ReadUInt32(input);
  if (count == 0) return deleteContainer();
  io::ReadUInt32(input);
  boost::shared_array<uint32_t> sizes;
  if (!io::ReadUInt32Table(input, count, sizes)) return false;

  std::ofstream output(io::GetDirectoryPart(path) + io::GetFileTitle(path) + ".bin",
                       std::ios::binary | std::ios::trunc);
  if (!output.is_open()) return io::PrintError("Failed to create output file.");
  for (uint32_t i = 0; i < count; ++i) {
    const std::streamoff position = input.tellg();
    if (input.fail()) return io::PrintError("Tell failure.");
    input.seekg((position + 127) & ~std::streamoff{127});
    if (input.fail()) return io::PrintError("Seek failure.");
    if (!UnpackChunk(input, sizes[i], output)) return false;
  }
  output.close();
  if (output.fail()) return io::PrintError("Write failure.");
  return deleteContainer();
}
