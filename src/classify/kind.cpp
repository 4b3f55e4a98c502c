// The table of kind folders and extensions.
#include "classify/kind.h"

#include <iterator>

namespace classify {

namespace {

// Each folder named here must also stand in kKindFolders, because the sorter creates just those
// folders before it moves a file. Types may share a folder and an extension: G1t0050 and G1t0060
// both give "textures" and ".g1t".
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

// Kept out of kKinds so that KindOf reaches it only as its fallback and EveryKind can put it last.
constexpr Kind kUnknownKind = {ContentType::Unknown, "unknown", ".unk"};

}  // namespace

// The reference is to a constant with static storage, so callers may hold it for the whole run.
const Kind& KindOf(ContentType type) {
  for (const Kind& kind : kKinds) {
    if (kind.type == type) return kind;
  }
  return kUnknownKind;
}

const std::vector<Kind>& EveryKind() {
  // Built once, at the first call; later calls return the same vector.
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> all(std::begin(kKinds), std::end(kKinds));
    all.push_back(kUnknownKind);
    return all;
  }();
  return kinds;
}

// Tests the type itself, not the table, so a new container type has to be added here as well as to
// kKinds.
bool HoldsEntries(ContentType type) {
  return type == ContentType::Pk1 || type == ContentType::Pk2 || type == ContentType::Pk3;
}

}  // namespace classify
