// The plain floors of the measured stages.
#include "bench/floors.h"

#include <cmath>
#include <cstring>

#include "base/vector.h"

namespace qbench {

using quillo::QLVector3;
using quillo::vector3;

void TopologyFloor::run(const quillo::QLMeshArrays& m) {
  const uint32_t n = m.pointCount, e = m.segmentCount, t = m.triangleCount;
  positions.resize(3 * static_cast<size_t>(n));
  for (size_t i = 0; i < 3 * static_cast<size_t>(n); ++i)
    positions[i] = static_cast<float>(m.positions[i]);

  // Each count goes one slot late, so that the running sum leaves the start of point i at index i.
  // Segments (0,1) and (1,2) count as 0 1 2 1 and sum to 0 1 3 4: point 1 owns slots 1 and 2.
  pointEdgeStart.assign(n + 1, 0);
  for (uint32_t j = 0; j < 2 * e; ++j) ++pointEdgeStart[m.segments[j] + 1];
  for (uint32_t i = 0; i < n; ++i) pointEdgeStart[i + 1] += pointEdgeStart[i];
  pointEdges.resize(2 * static_cast<size_t>(e));
  // The next free slot of each point. Filling advances these copies, because pointEdgeStart itself
  // is still needed for the lookup below.
  cursor.assign(pointEdgeStart.begin(), pointEdgeStart.end() - 1);
  for (uint32_t j = 0; j < e; ++j) {
    pointEdges[cursor[m.segments[2 * j]]++] = j;
    pointEdges[cursor[m.segments[2 * j + 1]]++] = j;
  }

  edgeTriangles.assign(2 * static_cast<size_t>(e), -1);
  edgeTriangleCount.assign(e, 0);
  for (uint32_t j = 0; j < t; ++j) {
    const int32_t* c = m.triangles + 3 * static_cast<size_t>(j);
    for (int k = 0; k < 3; ++k) {
      // Each side of the triangle is looked up among the edges at its first corner alone, which
      // keeps the search as short as that point's edge list. Segments may run either way, so both
      // orientations match. A side without a segment is passed over, and of duplicate segments
      // only the first found receives the triangle.
      const int32_t a = c[k], b = c[(k + 1) % 3];
      for (uint32_t s = pointEdgeStart[a]; s < pointEdgeStart[a + 1]; ++s) {
        const uint32_t edge = pointEdges[s];
        const int32_t p = m.segments[2 * edge], q = m.segments[2 * edge + 1];
        if ((p == a && q == b) || (p == b && q == a)) {
          uint8_t& count = edgeTriangleCount[edge];
          if (count < 2)
            edgeTriangles[2 * static_cast<size_t>(edge) + count] = static_cast<int32_t>(j);
          // Counting goes on past two although only two triangles are stored, and stops at 255:
          // wrapping to 0 would let later triangles overwrite the stored ones.
          count = static_cast<uint8_t>(count + (count < 255));
          break;
        }
      }
    }
  }
}

SilhouetteFloor::SilhouetteFloor(const quillo::QLMeshArrays& m)
    : triangles(m.triangles, m.triangles + 3 * static_cast<size_t>(m.triangleCount)),
      normals(3 * static_cast<size_t>(m.triangleCount)),
      facing(m.triangleCount) {
  // Adjacency is built once here; run() reuses it and recomputes only normals and facing from
  // topology.positions.
  topology.run(m);
}

uint32_t SilhouetteFloor::run(const float view[3]) {
  const float* pos = topology.positions.data();
  const size_t t = facing.size();
  for (size_t j = 0; j < t; ++j) {
    const float* p0 = pos + 3 * static_cast<size_t>(triangles[3 * j]);
    const float* p1 = pos + 3 * static_cast<size_t>(triangles[3 * j + 1]);
    const float* p2 = pos + 3 * static_cast<size_t>(triangles[3 * j + 2]);
    // Both differences start from p0, so their signs cancel and this equals (p1 − p0) × (p2 − p0).
    // Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1). A triangle of zero area keeps a zero normal,
    // and the strict comparison below then marks it as not facing.
    const QLVector3 n =
        quillo::normalizeIfLong(cross(vector3(p0) - vector3(p1), vector3(p0) - vector3(p2)));
    quillo::store(n, &normals[3 * j]);
    facing[j] = dot(vector3(view) - vector3(p0), n) > 0.0f;
  }
  uint32_t count = 0;
  const size_t e = topology.edgeTriangleCount.size();
  for (size_t i = 0; i < e; ++i) {
    // A missing triangle is stored as −1, which must not index `facing`. An edge with more than
    // two triangles is judged by its first two.
    if (topology.edgeTriangleCount[i] < 2) continue;
    count += facing[topology.edgeTriangles[2 * i]] != facing[topology.edgeTriangles[2 * i + 1]];
  }
  return count;
}

RefreshFloor::RefreshFloor(const quillo::QLMeshArrays& m)
    : frame(m), pointNormals(3 * static_cast<size_t>(m.pointCount)) {}

void RefreshFloor::run(const quillo::QLMeshArrays& m, const float view[3]) {
  // The new positions go straight into the frame's topology, before frame.run reads them.
  // Adjacency and corners stay those of the constructor, so the mesh must have the same points and
  // triangles as the one given there.
  float* pos = frame.topology.positions.data();
  for (size_t i = 0; i < 3 * static_cast<size_t>(m.pointCount); ++i)
    pos[i] = static_cast<float>(m.positions[i]);
  frame.run(view);
  // The loop below adds to these values, so sums left from the previous run must be cleared first.
  std::memset(pointNormals.data(), 0, pointNormals.size() * sizeof(float));
  const size_t t = frame.facing.size();
  for (size_t j = 0; j < t; ++j)
    for (int k = 0; k < 3; ++k) {
      // Unit normals are added unweighted, so a large triangle counts no more than a small one at
      // a shared point.
      float* pn = &pointNormals[3 * static_cast<size_t>(frame.triangles[3 * j + k])];
      const float* n = &frame.normals[3 * j];
      pn[0] += n[0], pn[1] += n[1], pn[2] += n[2];
    }
  // A point used by no triangle has a zero sum and keeps it, since short vectors come back
  // undivided.
  for (size_t i = 0; i < pointNormals.size(); i += 3)
    quillo::store(quillo::normalizeIfLong(vector3(&pointNormals[i])), &pointNormals[i]);
}

uint32_t facingChangeFloor(const RefreshFloor& refresh, const quillo::QLMeshArrays& mesh,
                           const float view[3], std::vector<int8_t>& signs) {
  const size_t n = mesh.pointCount;
  signs.resize(n);
  const float* pos = refresh.frame.topology.positions.data();
  for (size_t i = 0; i < n; ++i) {
    const QLVector3 v = quillo::normalizeIfLong(vector3(view) - vector3(pos + 3 * i));
    // A dot product of exactly 0 counts as +1, so each point has one of two signs and the test
    // below needs no third case.
    signs[i] = dot(v, vector3(&refresh.pointNormals[3 * i])) < 0.0f ? -1 : 1;
  }
  uint32_t count = 0;
  // Signs are ±1, so a sum is −2, 0 or 2, and 0 means that the two ends differ.
  for (size_t e = 0; e < mesh.segmentCount; ++e)
    count += signs[mesh.segments[2 * e]] + signs[mesh.segments[2 * e + 1]] == 0;
  return count;
}

uint32_t creaseFloor(const SilhouetteFloor& frame, float angle, std::vector<uint8_t>& flags) {
  // Comparing cosines spares an arc cosine per edge. Cosine falls as the angle grows, hence the
  // "less than": for 60 degrees the limit is 0.5, and two faces at right angles, with cosine 0,
  // are marked.
  const float limit = std::cos(angle);
  const size_t e = frame.topology.edgeTriangleCount.size();
  flags.resize(e);
  uint32_t count = 0;
  for (size_t i = 0; i < e; ++i) {
    if (frame.topology.edgeTriangleCount[i] < 2) continue;
    const float* n = &frame.normals[3 * static_cast<size_t>(frame.topology.edgeTriangles[2 * i])];
    const float* m =
        &frame.normals[3 * static_cast<size_t>(frame.topology.edgeTriangles[2 * i + 1])];
    flags[i] = dot(vector3(n), vector3(m)) < limit;
    count += flags[i];
  }
  return count;
}

void PointArrays::resize(size_t n) {
  position.resize(3 * n), direction.resize(3 * n), normal.resize(3 * n);
  length.resize(n), radius.resize(n), lineId.resize(n), sublineId.resize(n);
  color.resize(4 * n);
}

void roundTripFloor(const PointArrays& in, std::vector<PlainPoint>& records, PointArrays& out) {
  // The length array sets the number of points; the other input arrays must be sized to match, as
  // PointArrays::resize does.
  const size_t n = in.length.size();
  records.resize(n);
  for (size_t i = 0; i < n; ++i) {
    PlainPoint& p = records[i];
    std::memcpy(p.position, &in.position[3 * i], sizeof p.position);
    std::memcpy(p.direction, &in.direction[3 * i], sizeof p.direction);
    std::memcpy(p.normal, &in.normal[3 * i], sizeof p.normal);
    p.length = in.length[i], p.radius = in.radius[i];
    p.lineId = in.lineId[i], p.sublineId = in.sublineId[i];
    std::memcpy(p.color, &in.color[4 * i], sizeof p.color);
  }
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const PlainPoint& p = records[i];
    std::memcpy(&out.position[3 * i], p.position, sizeof p.position);
    std::memcpy(&out.direction[3 * i], p.direction, sizeof p.direction);
    std::memcpy(&out.normal[3 * i], p.normal, sizeof p.normal);
    out.length[i] = p.length, out.radius[i] = p.radius;
    out.lineId[i] = p.lineId, out.sublineId[i] = p.sublineId;
    std::memcpy(&out.color[4 * i], p.color, sizeof p.color);
  }
}

void ribbonFloor(const PointArrays& points, const float view[3], std::vector<float>& vertices,
                 std::vector<int32_t>& polygons) {
  const size_t n = points.length.size();
  vertices.resize(6 * n);
  polygons.resize(5 * n);
  for (size_t i = 0; i < n; ++i) {
    const float* p = &points.position[3 * i];
    float side[3];
    // The side vector is perpendicular to both the line and the direction to the viewer, which
    // turns the ribbon's flat side to the view. Where the line points straight at the viewer the
    // product is zero and both vertices fall on the point itself.
    quillo::store(quillo::normalizeIfLong(
                      cross(vector3(&points.direction[3 * i]), vector3(view) - vector3(p))),
                  side);
    const float r = points.radius[i];
    for (int k = 0; k < 3; ++k) {
      vertices[6 * i + k] = p[k] + r * side[k];
      vertices[6 * i + 3 + k] = p[k] - r * side[k];
    }
    // Point i owns vertices 2i and 2i + 1, and its quad reaches back to the two of the point
    // before. For i = 3 the indices are 5, 7, 6, 4, which go round the outline without crossing,
    // followed by the terminator.
    const int32_t v = static_cast<int32_t>(2 * i);
    int32_t* q = &polygons[5 * i];
    q[0] = v - 1, q[1] = v + 1, q[2] = v, q[3] = v - 2, q[4] = -2;
  }
}

}  // namespace qbench
