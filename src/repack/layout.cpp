// The derivation: the extractor's stages replayed in memory for one record.
#include "repack/layout.h"

#include "classify/kind.h"
#include "io/binary_read.h"
#include "io/memory_stream.h"
#include "io/path.h"
#include "platform/platform.h"
#include "unpack/pk.h"
#include "unpack/zrc.h"

namespace repack {

namespace {

using classify::ContentType;

// A record may unpack to at most this many bytes in memory.
constexpr size_t kContentLimit = size_t{1} << 31;

// A string and not a char, so that adding it to a literal such as "LINKDATA" joins text instead of
// moving a pointer.
const std::string kSeparator(1, platform::kPathSeparator);

// The message a reader left, or `fallback` when it failed without one.
std::string MessageOf(const io::MessageCapture& capture, const char* fallback) {
  return capture.message().empty() ? fallback : capture.message();
}

// Unpacks the chunks of `header` from `first` on, `count` of them.
bool UnpackChunks(std::istream& input, const unpack::ZrcHeader& header, uint32_t first,
                  uint32_t count, io::MemoryOutput& output) {
  // Works on a copy of the header whose size table is shifted: with `first` 1 and `count` 4, its
  // sizes 0 to 3 are the header's 1 to 4. The header's own table stays whole. `input` must already
  // stand at chunk `first`, as nothing here seeks to it.
  unpack::ZrcHeader part = header;
  part.count = count;
  if (first > 0) {
    part.sizes.reset(new uint32_t[count]);
    for (uint32_t i = 0; i < count; ++i) part.sizes[i] = header.sizes[first + i];
  }
  return unpack::UnpackZrcChunks(input, part, output);
}

// The first chunk apart from the others, to learn its output length.
bool UnpackZrc(const std::string& bytes, RecordLayout& layout, std::string& content,
               std::string& message) {
  // Lives until the end of the function, so that it holds the message of whichever step below
  // fails.
  io::MessageCapture capture;
  io::MemoryInput input(bytes.data(), bytes.size());
  unpack::ZrcHeader header;
  bool hasChunks = false;
  if (!unpack::ReadZrcHeader(input, bytes.size(), header, hasChunks)) {
    message = MessageOf(capture, "Out of memory.");
    return false;
  }
  // A header without chunks is no failure: the record is decoded, but has no content to derive.
  layout.hasContent = hasChunks;
  if (!hasChunks) return true;
  // The length of the first chunk is not in the header; the 0 is replaced once that chunk is
  // unpacked.
  layout.zrc = {header.first, header.third, header.count, 0};
  io::MemoryOutput output(kContentLimit);
  // The output is empty before this call, so its size afterwards is the length of the first chunk
  // alone. The second call carries on in the same input and output, with zero chunks when the
  // header counts one.
  bool unpacked = UnpackChunks(input, header, 0, 1, output);
  layout.zrc.firstChunkLength = output.bytes().size();
  unpacked = unpacked && UnpackChunks(input, header, 1, header.count - 1, output);
  if (!unpacked) {
    // A zlib stream cut short stops the extraction without a message.
    message = output.fail() ? "It unpacks to more than 2 GiB."
                            : MessageOf(capture, "A zlib stream is cut short.");
    return false;
  }
  content.assign(output.bytes().begin(), output.bytes().end());
  return true;
}

// The kind of `bytes`, as the sorter finds it.
bool KindOf(std::string_view bytes, ContentType& type, std::string& message) {
  // Detection reads through a stream, whose failure is the only sign of an error; `type` is to be
  // used only when this returns true.
  io::MemoryInput input(bytes.data(), bytes.size());
  type = classify::DetectContentType(input);
  if (!input.fail()) return true;
  message = "Seek failure.";
  return false;
}

// Every type other than Pk1 and Pk2 comes out as kPk3, so callers check IsContainer first.
unpack::PkFormat FormatOf(ContentType type) {
  return type == ContentType::Pk1   ? unpack::PkFormat::kPk1
         : type == ContentType::Pk2 ? unpack::PkFormat::kPk2
                                    : unpack::PkFormat::kPk3;
}

// Names `piece` after its kind in `folder` (in its kind folder there when
// `sorted`) with `title`, and derives the entries of a container.
bool DerivePiece(std::string_view bytes, const std::string& folder, bool sorted,
                 const std::string& title, Piece& piece, std::string& message);

// Calls DerivePiece for each entry, which calls back here for an entry that is itself a container,
// so nesting is followed all the way down. The first entry that fails ends the whole derivation
// with its message.
bool DeriveEntries(std::string_view bytes, Piece& container, std::string& message) {
  std::vector<unpack::PkPlace> places;
  {
    // The inner block ends this capture before the entries are derived, since a nested container
    // sets up its own.
    io::MessageCapture capture;
    io::MemoryInput input(bytes.data(), bytes.size());
    if (!unpack::ReadPkPlaces(FormatOf(container.type), input, places)) {
      message = MessageOf(capture, "Seek failure.");
      return false;
    }
  }
  const std::string folder = unpack::EntryFolder(container.path);
  for (const unpack::PkPlace& place : places) {
    // Checked before the substr below, which would throw for an offset past the end and silently
    // shorten a size that runs over it.
    if (!unpack::HoldsEntry(place, bytes.size())) {
      message = "Read failure.";
      return false;
    }
    Piece entry;
    entry.index = place.index;
    // Counted from the start of this container, not of the record; ForEachFile adds up the offsets
    // of the levels.
    entry.offset = place.offset;
    entry.size = place.size;
    // Only the title is taken from the entry's file name; the extension is added in DerivePiece
    // from the kind of its bytes.
    const std::string title = io::GetFileTitle(unpack::EntryFileName(place.index));
    if (!DerivePiece(bytes.substr(place.offset, place.size), folder, false, title, entry,
                     message)) {
      return false;
    }
    container.entries.push_back(std::move(entry));
  }
  return true;
}

bool DerivePiece(std::string_view bytes, const std::string& folder, bool sorted,
                 const std::string& title, Piece& piece, std::string& message) {
  // Under 4 bytes the kind is not looked for: the piece is marked dropped, its type stays unset
  // and its path gets no extension. This is a success, so the other entries of the container are
  // still derived.
  if (bytes.size() < 4) {
    piece.dropped = true;
    piece.path = folder + title;
    return true;
  }
  if (!KindOf(bytes, piece.type, message)) return false;
  const classify::Kind& kind = classify::KindOf(piece.type);
  // Only the content of a record goes into a kind folder; entries are derived with `sorted` false
  // and stay directly in their container's folder.
  piece.path = folder + (sorted ? kind.folder + kSeparator : "") + title + kind.extension;
  return !IsContainer(piece) || DeriveEntries(bytes, piece, message);
}

}  // namespace

// A dropped piece never had its type detected, so that flag is tested before the type.
bool IsContainer(const Piece& piece) {
  return !piece.dropped && (piece.type == ContentType::Pk1 || piece.type == ContentType::Pk2 ||
                            piece.type == ContentType::Pk3);
}

std::string PairFolder(const std::string& stem) {
  return unpack::PairFolder("LINKDATA" + kSeparator, stem);
}

std::string RecordName(const RecordLayout& layout) {
  return layout.stem + " record " + std::to_string(layout.number);
}

// Takes the bytes by value so that a record stored plain can be moved into `content` without a
// copy.
bool DecodeRecord(std::string bytes, RecordLayout& layout, std::string& content,
                  std::string& message) {
  // Both results are reset first, so a layout used before keeps nothing of its last decoding when
  // this one fails or finds an empty record.
  content.clear();
  layout.hasContent = false;
  if (layout.record.storedSize == 0) return true;
  // Only compression 1 is unpacked; with any other value the stored bytes are the content as they
  // are.
  if (layout.record.compression == 1) return UnpackZrc(bytes, layout, content, message);
  layout.hasContent = true;
  content = std::move(bytes);
  return true;
}

// Relies on `hasContent` as DecodeRecord left it. Without content the piece stays blank apart from
// its size, and the call succeeds.
bool DeriveContent(std::string_view content, RecordLayout& layout, std::string& message) {
  layout.content = Piece();
  layout.content.size = content.size();
  if (!layout.hasContent) return true;
  const std::string title = io::GetFileTitle(unpack::IdxEntryName(layout.number, layout.record));
  return DerivePiece(content, PairFolder(layout.stem), true, title, layout.content, message);
}

bool DeriveRecord(std::string bytes, RecordLayout& layout, std::string& content,
                  std::string& message) {
  // The order matters: decoding fills `content` and `hasContent`, which the derivation then reads.
  // After a failed decoding the derivation is not run.
  return DecodeRecord(std::move(bytes), layout, content, message) &&
         DeriveContent(content, layout, message);
}

// `start` is where the piece's parent begins, so `visit` gets offsets from the outermost start:
// from 0, a container at 100 with an entry at 32 gives 132. Containers are not visited themselves,
// only the files inside them, and dropped pieces are left out.
void ForEachFile(const Piece& piece, uint64_t start,
                 const std::function<void(const Piece&, uint64_t)>& visit) {
  if (piece.dropped) return;
  if (!IsContainer(piece)) return visit(piece, start + piece.offset);
  for (const Piece& entry : piece.entries) ForEachFile(entry, start + piece.offset, visit);
}

}  // namespace repack
