// Derived data of a geometry made current on demand. The geometry counts versions of what can
// change (QLVersions); each derived quantity keeps the version it was made at (QLMadeAt) and is
// required before it is read: it is made again only when that version is no longer current.
#pragma once

#include <cstdint>

namespace quillo {

// Versions of a geometry's inputs; each only grows.
struct QLVersions {
  uint64_t topology = 0;  // every clear (and so every rebuild)
  // The topology, a position or a triangle normal (clear, rebuild, a refresh that moves a
  // point, normals that turn): what was made from them at one value holds while it stays.
  uint64_t shape = 0;
  // The topology or a triangle normal (clear, rebuild, normals that turn).
  uint64_t normals = 0;
};

// The version of its inputs a derived quantity was made at; none until it is made.
class QLMadeAt {
 public:
  // Whether it was made at `version`.
  bool current(uint64_t version) const { return made_ && at_ == version; }
  void made(uint64_t version) { at_ = version, made_ = true; }
  void forget() { made_ = false; }

 private:
  uint64_t at_ = 0;
  bool made_ = false;
};

}  // namespace quillo
