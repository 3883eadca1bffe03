// Fixture meshes of scene_fixtures.h.
#include "support/scene_fixtures.h"

#include <cmath>
#include <stdexcept>

#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_gen.h"

namespace qtest {

// Supplies small meshes of known topology and two ways of handing them on: MeshHostGeometry shows
// a mesh through the host's interface, and buildGeometry turns one into a finished geometry.
// MeshHostGeometry copies nothing; its pointers lead into the mesh's own arrays and hold only
// while those are neither resized nor destroyed.
qhost::Mesh quad() {
  return qhost::makeQuad(1.0);
}

qhost::Mesh grid(int nx, int nz) {
  return qhost::makeGrid(nx, nz, nx, nz);
}

qhost::Mesh cube() {
  return qhost::makeBox(1, 1, 1);
}

qhost::Mesh ring(int sides) {
  qhost::Mesh m;
  const double pi = std::acos(-1.0);
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < sides; ++i) {
      // The minus sign makes the quads wind counter-clockwise seen from outside. At i = 0 the ring
      // runs towards -z, and -z crossed with +y gives +x, away from the axis.
      const double a = 2 * pi * i / sides;
      m.positions.insert(m.positions.end(), {std::cos(a), double(level), -std::sin(a)});
    }
  for (int i = 0; i < sides; ++i) {
    // Wraps the last quad back to the first points: with 6 sides, quad 5 is {5, 0, 6, 11}.
    const int j = (i + 1) % sides;
    m.polygonCounts.push_back(4);
    m.polygonIndices.insert(m.polygonIndices.end(), {i, j, sides + j, sides + i});
  }
  qhost::buildTopology(m);
  return m;
}

qhost::Mesh interpenetratingCubes() {
  // The first cube spans -0.5 to 0.5 on each axis, so the moved cube's lowest corner lands at
  // (0.1, -0.23, -0.32), inside it. The three unequal offsets keep the crossings off the face
  // diagonals.
  return qhost::mergeParts({cube(), qhost::translated(cube(), 0.6, 0.27, 0.18)});
}

qhost::Mesh apartCubes() {
  return qhost::mergeParts({cube(), qhost::translated(cube(), 3, 0, 0)});
}

qhost::Mesh uvSphere() {
  return qhost::makeUVSphere(1.0, 16, 8);
}

qhost::Mesh cubeAndQuad() {
  return qhost::mergeParts({cube(), quad()});
}

XSI::ULONG MeshHostGeometry::pointCount() const {
  return m_.pointCount();
}
const double* MeshHostGeometry::pointPositions() const {
  return m_.positions.data();
}
XSI::ULONG MeshHostGeometry::segmentCount() const {
  return m_.segmentCount();
}
const XSI::LONG* MeshHostGeometry::segmentIndices() const {
  return m_.segments.data();
}
XSI::ULONG MeshHostGeometry::triangleCount() const {
  return m_.triangleCount();
}
const XSI::LONG* MeshHostGeometry::triangleIndices() const {
  return m_.triangles.data();
}
XSI::ULONG MeshHostGeometry::polygonCount() const {
  return m_.polygonCount();
}
const XSI::LONG* MeshHostGeometry::polygonPointCounts() const {
  return m_.polygonCounts.data();
}
XSI::ULONG MeshHostGeometry::polygonIndexCount() const {
  return static_cast<XSI::ULONG>(m_.polygonIndices.size());
}
const XSI::LONG* MeshHostGeometry::polygonPointIndices() const {
  return m_.polygonIndices.data();
}
XSI::ULONG MeshHostGeometry::subGeometryCount() const {
  return static_cast<XSI::ULONG>(m_.subGeometries.size());
}
void MeshHostGeometry::subGeometryCounts(XSI::ULONG i, XSI::ULONG& points, XSI::ULONG& segments,
                                         XSI::ULONG& triangles) const {
  // The index is not checked; it must be below subGeometryCount().
  const qhost::SubGeometry& s = m_.subGeometries[i];
  points = s.pointCount, segments = s.segmentCount, triangles = s.triangleCount;
}

std::unique_ptr<quillo::QLGeometry> buildGeometry(const qhost::Mesh& mesh) {
  auto geometry = std::make_unique<quillo::QLGeometry>();
  // A failed build becomes an exception, so a test cannot go on with an unfinished geometry.
  if (!geometry->rebuild(MeshArrays(mesh))) throw std::runtime_error("fixture mesh did not build");
  return geometry;
}

}  // namespace qtest
