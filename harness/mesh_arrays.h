// The QLMeshArrays view of a host mesh, for tests and benchmarks that build topologies
// without the host program.
#pragma once

#include <cstdint>
#include <vector>

#include "host/mesh/mesh.h"
#include "scene/geometry.h"

namespace qtest {

// The QLMeshArrays view of a host mesh, with the sub-geometry counts it needs. The mesh
// must outlive it. Movable (the view stays valid), not copyable.
class MeshArrays {
 public:
  explicit MeshArrays(const qhost::Mesh& mesh) {
    for (const qhost::SubGeometry& s : mesh.subGeometries)
      subs_.push_back({s.pointCount, s.segmentCount, s.triangleCount});
    arrays_.pointCount = mesh.pointCount();
    arrays_.positions = mesh.positions.data();
    arrays_.segmentCount = mesh.segmentCount();
    arrays_.segments = mesh.segments.data();
    arrays_.triangleCount = mesh.triangleCount();
    arrays_.triangles = mesh.triangles.data();
    arrays_.polygonCount = mesh.polygonCount();
    arrays_.polygonCounts = mesh.polygonCounts.data();
    arrays_.polygonIndexCount = static_cast<uint32_t>(mesh.polygonIndices.size());
    arrays_.polygonIndices = mesh.polygonIndices.data();
    arrays_.subGeometryCount = static_cast<uint32_t>(subs_.size());
    arrays_.subGeometries = subs_.empty() ? nullptr : subs_.data();
  }
  MeshArrays(MeshArrays&&) = default;
  MeshArrays(const MeshArrays&) = delete;
  MeshArrays& operator=(const MeshArrays&) = delete;

  const quillo::QLMeshArrays& get() const { return arrays_; }
  operator const quillo::QLMeshArrays&() const { return arrays_; }

 private:
  std::vector<quillo::QLSubGeometryCounts> subs_;
  quillo::QLMeshArrays arrays_;
};

}  // namespace qtest
