// Renames a ".bin" file after its content kind, optionally into a kind folder.
#include "classify/content_type.h"
#include "io/binary_read.h"
#include "io/path.h"
#include "pipeline/extractor.h"
#include "platform/platform.h"

namespace {

using classify::ContentType;

// The kind folders, in the order in which they are created.
constexpr const char* kKindFolders[] = {"bin",      "images",  "models", "sounds", "textures",
                                        "unknown",  "wbd",     "anim",   "gem"};

struct Kind {
  ContentType type;
  const char* folder;
  const char* extension;
};

constexpr Kind kKinds[] = {
    {ContentType::G1t0050, "textures", ".g1t"}, {ContentType::G1t0060, "textures", ".g1t"},
    {ContentType::G1c, "bin", ".g1c"},          {ContentType::Gfx, "models", ".gfx"},
    {ContentType::G1m, "models", ".g1m"},       {ContentType::Gem, "models", ".gem"},
    {ContentType::Slo, "bin", ".slo"},          {ContentType::Wbd, "bin", ".wbd"},
    {ContentType::Wbh, "bin", ".wbh"},          {ContentType::Ksh, "bin", ".ksh"},
    {ContentType::Kps, "bin", ".kps"},          {ContentType::Png, "images", ".png"},
    {ContentType::G1a, "bin", ".g1a"},          {ContentType::G2a, "bin", ".g2a"},
    {ContentType::Ktf, "bin", ".ktf"},          {ContentType::Wav, "sounds", ".wav"},
    {ContentType::Lx13, "bin", ".lx"},          {ContentType::Lx14, "bin", ".lx"},
    {ContentType::Ost, "bin", ".ost"},          {ContentType::O2o, "bin", ".o2o"},
    {ContentType::Clk, "bin", ".clk"},          {ContentType::Pk1, "wbd", ".pk1"},
    {ContentType::Pk2, "anim", ".pk2"},         {ContentType::Pk3, "gem", ".pk3"},
    {ContentType::Gvs, "bin", ".gvs"},
};

constexpr Kind kUnknownKind = {ContentType::Unknown, "unknown", ".unk"};

const Kind& KindOf(ContentType type) {
  for (const Kind& kind : kKinds) {
    if (kind.type == type) return kind;
  }
  return kUnknownKind;
}

}  // namespace

bool Extractor::SortBinFile(const std::string& path, bool useKindFolders) {
  io::InputFile input;
  uint64_t size;
  if (!io::OpenMeasured(path, input, size)) return false;
  if (size < 4) {
    input.Close();
    platform::RemoveFile(path);
    return true;
  }
  const ContentType type = classify::DetectContentType(input);
  if (input.fail()) return io::PrintError("Seek failure.");
  input.Close();

  const Kind& kind = KindOf(type);
  std::string folder = io::GetDirectoryPart(path);
  if (useKindFolders) {
    for (const char* name : kKindFolders) platform::CreateFolder(folder + name + platform::kPathSeparator);
    folder += std::string(kind.folder) + platform::kPathSeparator;
  }
  platform::MoveFileNoReplace(path, folder + io::GetFileTitle(path) + kind.extension);
  return true;
}
