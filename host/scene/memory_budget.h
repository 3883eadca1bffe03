// The memory a scene's geometries will take, estimated before each is built and held to a
// limit.
#pragma once

#include <cstdint>
#include <string>

#include "host/mesh/mesh_assemble.h"  // bytesText
#include "host/runtime/values.h"
#include "host/scene/scene.h"

namespace qhost {

// Estimates, in bytes: a host mesh keeps about 24 per point and 40 per triangle (positions,
// segments, triangles, polygons); each node that builds a mesh topology from it about 600 per
// triangle. A 4096 x 4096 grid: 16.8 million points, 33.6 million triangles, about 20 GiB with one
// topology.
constexpr uint64_t kMeshBytesPerPoint = 24;
constexpr uint64_t kMeshBytesPerTriangle = 40;
constexpr uint64_t kTopologyBytesPerTriangle = 600;

// The running estimate of a scene against SceneLimits::maxMemory (0: no limit). While the scene
// runs, the same budget (starting from the estimate of its geometries) bounds the arrays of the
// node outputs, which it counts exactly.
class MemoryBudget : public ArrayBudget {
 public:
  explicit MemoryBudget(uint64_t limit, uint64_t used = 0) : limit_(limit), used_(used) {}

  // Refuses, through `at`, a mesh of `points` and `triangles` to be built next (`what`: "a
  // grid of 4096 x 4096") when it and one topology of it would take the scene beyond the limit.
  // Charges nothing: the built mesh is charged with charge().
  void checkMesh(uint64_t points, uint64_t triangles, const ScenePath& at,
                 const std::string& what) const;
  // Adds `bytes`, refusing through `at` when the total goes beyond the limit; `what` says what
  // they are for ("the topology of 2 nodes").
  void charge(uint64_t bytes, const ScenePath& at, const std::string& what);
  uint64_t used() const { return used_; }
  // What is left of the limit (a byte at least, since 0 means no bound); 0 without a limit.
  uint64_t left() const { return limit_ == 0 ? 0 : limit_ > used_ ? limit_ - used_ : 1; }
  uint64_t limit() const { return limit_; }
  bool take(uint64_t bytes) override;
  void give(uint64_t bytes) override;

 private:
  [[noreturn]] void refuse(uint64_t total, const ScenePath& at, const std::string& what) const;

  uint64_t limit_;
  uint64_t used_;
};

}  // namespace qhost
