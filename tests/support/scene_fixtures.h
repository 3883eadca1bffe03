// Small named meshes for the scene, line and node tests, and their QLMeshArrays views.
#pragma once

#include <memory>
#include <vector>

#include "frame/sdk.h"
#include "harness/mesh_arrays.h"
#include "host/mesh/mesh.h"
#include "scene/geometry.h"

namespace qtest {

// The unit quad of host/mesh/mesh_gen.h in the XZ plane: points 0..3, one polygon, segments
// 0-1, 1-2, 2-3, 3-0, triangles (0,1,2), (0,2,3).
qhost::Mesh quad();
// nx by nz unit quads in the XZ plane (host/mesh/mesh_gen.h makeGrid numbering).
qhost::Mesh grid(int nx, int nz);
// The closed unit cube about the origin: 8 points, 6 quads, 12 segments, 12 triangles.
qhost::Mesh cube();
// A closed band of `sides` quads around the Y axis (an uncapped prism of radius 1 and
// height 1): points 0..sides-1 on the bottom ring (y = 0), sides..2·sides-1 above them
// (y = 1); quad i is (i, i+1, sides+i+1, sides+i), indices mod `sides` per ring. Its
// boundary is two closed loops of `sides` edges.
qhost::Mesh ring(int sides = 6);
// Two unit cubes as two sub-geometries (8 + 8 points), the second moved by
// (0.6, 0.27, 0.18): three edges of each pierce one face of the other (the three at the
// corner lying inside the other cube), away from the faces' diagonals.
qhost::Mesh interpenetratingCubes();
// Two unit cubes as two sub-geometries, the second 3 units along +X: no contact.
qhost::Mesh apartCubes();
// A UV sphere of radius 1 about the origin: 16 points per ring, 8 bands.
qhost::Mesh uvSphere();
// A cube (8 points) and a quad (4 points) as two sub-geometries.
qhost::Mesh cubeAndQuad();

// The host's view of a mesh (what CICEGeometry reads), with a dirty mask that
// IsDirty tests bitwise and ClearState resets. The mesh must outlive it.
class MeshHostGeometry : public XSI::host::HostGeometry {
 public:
  explicit MeshHostGeometry(const qhost::Mesh& mesh) : m_(mesh) {}
  XSI::ULONG pointCount() const override;
  const double* pointPositions() const override;
  XSI::ULONG segmentCount() const override;
  const XSI::LONG* segmentIndices() const override;
  XSI::ULONG triangleCount() const override;
  const XSI::LONG* triangleIndices() const override;
  XSI::ULONG polygonCount() const override;
  const XSI::LONG* polygonPointCounts() const override;
  XSI::ULONG polygonIndexCount() const override;
  const XSI::LONG* polygonPointIndices() const override;
  XSI::ULONG subGeometryCount() const override;
  void subGeometryCounts(XSI::ULONG i, XSI::ULONG& points, XSI::ULONG& segments,
                         XSI::ULONG& triangles) const override;
  bool isDirty(XSI::ULONG state) const override { return (dirty & state) != 0; }
  void clearState() override { dirty = 0; }

  XSI::ULONG dirty = 0;

 private:
  const qhost::Mesh& m_;
};

// A geometry fully built from the mesh (rebuild must succeed).
std::unique_ptr<quillo::QLGeometry> buildGeometry(const qhost::Mesh& mesh);

// Sets a per-element value in both places a geometry keeps it: entry i of the frame arrays,
// which the passes read and compare against, and the record field their readers see.
// Example: setBoth(g.frame().normals, 2, g.points[2]->normal, {0, 1, 0}).
template <class Entries, class Field>
void setBoth(Entries& entries, size_t i, Field& field, const typename Entries::value_type& value) {
  entries.at(i) = value;
  field = static_cast<Field>(value);
}

}  // namespace qtest
