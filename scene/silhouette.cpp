// The facing and silhouette pass over the frame arrays of a geometry.
#include "scene/silhouette.h"

#include <cmath>
#include <cstdint>

#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void computePointFacing(QLGeometry& g, const QLVector3& viewPoint, float bias) {
  QLFrameArrays& a = g.frame();
  const QLVector3* positions = a.positions.data();
  const QLVector3* normals = a.normals.data();
  float* facing = a.facing.data();
  int8_t* signs = a.facingSigns.data();
  forEachChunk(g.visiblePointCount, [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      QLPoint& p = *g.visiblePoints[i];
      const uint32_t k = g.placeOf(&p);
      const QLVector3 v = normalizeIfLong(viewPoint - positions[k]);
      const float f = dot(v, normals[k]) - bias;
      keep(facing[k], p.facing, f);
      const int8_t sign = f < 0.0f ? -1 : 1;
      if (signs[k] != sign) signs[k] = sign, p.facingSign = sign;
    }
  });
}

namespace {

// Zero crossing of the facing value along the edge, as the weight of the first point.
// Both values 0 (a view point in both tangent planes) give the midpoint.
float facingCrossing(float facingA, float facingB) {
  const float fa = std::fabs(facingA), fb = std::fabs(facingB);
  const float sum = fa + fb;
  return sum > 0.0f ? fb / sum : 0.5f;
}

// What testSilhouette decides for the edge at position `k`, read from the frame arrays:
// whether it is a silhouette, and whether and to what it sets t.
struct SilhouetteTest {
  bool found;
  bool setsT;
  float t;
};

SilhouetteTest silhouetteAt(const QLFrameArrays& a, uint32_t k, const QLVector3& viewPoint,
                            uint8_t smooth) {
  const int32_t ia = a.ends[2 * static_cast<size_t>(k)];
  const int32_t ib = a.ends[2 * static_cast<size_t>(k) + 1];

  if (smooth == 0 && !a.boundary[k]) {
    const QLVector3 m = (a.positions[ia] + a.positions[ib]) * 0.5f;
    const QLVector3 v = normalizeIfLong(viewPoint - m);
    const uint32_t* faces = a.edgeTriangles.data() + a.edgeTriangleStart[k];
    const QLVector3& n = a.triangleNormals[faces[0]];
    const QLVector3& mm = a.triangleNormals[faces[1]];
    // Both triangles facing the same way leave t at the midpoint.
    if (dot(v, mm) * dot(v, n) >= 0.0f) return {false, true, 0.5f};
    return {true, true, facingCrossing(a.facing[ia], a.facing[ib])};
  }

  if (a.facingSigns[ia] + a.facingSigns[ib] != 0) return {false, false, 0.0f};
  const uint8_t offA = a.offTangent[ia], offB = a.offTangent[ib];
  float t;
  if (offA && !offB) {
    t = 1.0f;
  } else if (!offA && offB) {
    t = 0.0f;
  } else if (offA && offB) {
    t = dot(viewPoint, a.normals[ia]) > dot(viewPoint, a.normals[ib]) ? 0.0f : 1.0f;
  } else {
    t = facingCrossing(a.facing[ia], a.facing[ib]);
  }
  return {true, true, t};
}

}  // namespace

bool testSilhouette(QLGeometry& g, QLEdge& edge, const QLVector3& viewPoint, uint8_t smooth) {
  const uint32_t k = g.placeOf(&edge);
  const SilhouetteTest s = silhouetteAt(g.frame(), k, viewPoint, smooth);
  if (s.found) g.setSilhouette(k, 1);
  if (s.setsT) g.setT(k, s.t);
  return s.found;
}

void clearSilhouettes(QLGeometry& g) {
  g.silhouetteEdges.clear();
  for (QLEdge* edge : g.visibleEdges) g.setSilhouette(g.placeOf(edge), 0);
}

void testSilhouettes(QLGeometry& g, const QLVector3& viewPoint, uint8_t smooth) {
  g.silhouetteEdges.clear();
  // In point mode (smooth, or a boundary edge) ends facing the same way are no silhouette:
  // only the other edges are tested in full. Each flag is written once, with its own test's
  // result: no test reads another edge's flag.
  const QLFrameArrays& a = g.frame();
  const int8_t* signs = a.facingSigns.data();
  const int32_t* ends = a.ends.data();
  const uint8_t* boundary = a.boundary.data();
  g.silhouetteCache().chunkEdges.collect(
      g.visibleEdges.size(), g.silhouetteEdges, [&](size_t i, std::vector<QLEdge*>& out) {
        QLEdge* edge = g.visibleEdges[i];
        const uint32_t k = g.placeOf(edge);
        if ((smooth || boundary[k]) &&
            signs[ends[2 * static_cast<size_t>(k)]] + signs[ends[2 * static_cast<size_t>(k) + 1]] !=
                0) {
          g.setSilhouette(k, 0);
          return;
        }
        const SilhouetteTest s = silhouetteAt(a, k, viewPoint, smooth);
        g.setSilhouette(k, s.found ? 1 : 0);
        if (s.setsT) g.setT(k, s.t);
        if (s.found) out.push_back(edge);
      });
}

}  // namespace quillo
