// Facing, silhouette, boundary and crease passes over the frame arrays of QLGeometry, and the
// lighter's marks.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void QLGeometry::computePointFacing(const QLVector3& viewPoint, float bias) {
  QLFrameArrays& a = frame();
  const QLVector3* positions = a.positions.data();
  const QLVector3* normals = a.normals.data();
  float* facing = a.facing.data();
  int8_t* signs = a.facingSigns.data();
  // The direction to the view point is a difference of positions: normalised when longer than
  // kMinLength model units (see normalizeIfLong).
  const float unit = modelUnit();
  forEachChunk(visiblePointCount, [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      QLPoint& p = *visiblePoints[i];
      const uint32_t k = placeOf(&p);
      const QLVector3 v = normalizeIfLong(viewPoint - positions[k], unit);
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

}  // namespace

QLGeometry::SilhouetteTest QLGeometry::silhouetteAt(uint32_t k, const QLVector3& viewPoint,
                                                    uint8_t smooth) const {
  const QLFrameArrays& a = frame();
  const int32_t ia = a.ends[2 * static_cast<size_t>(k)];
  const int32_t ib = a.ends[2 * static_cast<size_t>(k) + 1];

  if (smooth == 0 && !a.boundary[k]) {
    const QLVector3 m = (a.positions[ia] + a.positions[ib]) * 0.5f;
    const QLVector3 v = normalizeIfLong(viewPoint - m, modelUnit());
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

void QLGeometry::setT(uint32_t edge, float t) {
  QLGeometry& o = owner();
  keep(o.frame_.t[edge], o.edgeStore_[edge].t, t);
}

void QLGeometry::setSilhouette(uint32_t edge, uint8_t v) {
  QLGeometry& o = owner();
  keep(o.frame_.silhouette[edge], o.edgeStore_[edge].isSilhouette, v);
}

bool QLGeometry::testSilhouette(QLEdge& edge, const QLVector3& viewPoint, uint8_t smooth) {
  const uint32_t k = placeOf(&edge);
  const SilhouetteTest s = silhouetteAt(k, viewPoint, smooth);
  if (s.found) setSilhouette(k, 1);
  if (s.setsT) setT(k, s.t);
  return s.found;
}

void QLGeometry::clearSilhouettes() {
  silhouetteEdges.clear();
  for (QLEdge* edge : visibleEdges) setSilhouette(placeOf(edge), 0);
}

void QLGeometry::testSilhouettes(const QLVector3& viewPoint, uint8_t smooth) {
  silhouetteEdges.clear();
  // In point mode (smooth, or a boundary edge) ends facing the same way are no silhouette:
  // only the other edges are tested in full. Each flag is written once, with its own test's
  // result: no test reads another edge's flag.
  const QLFrameArrays& a = frame();
  const int8_t* signs = a.facingSigns.data();
  const int32_t* ends = a.ends.data();
  const uint8_t* boundary = a.boundary.data();
  chunkEdges_.collect(visibleEdges.size(), silhouetteEdges,
                      [&](size_t i, std::vector<QLEdge*>& out) {
                        QLEdge* edge = visibleEdges[i];
                        const uint32_t k = placeOf(edge);
                        if ((smooth || boundary[k]) &&
                            signs[ends[2 * static_cast<size_t>(k)]] +
                                    signs[ends[2 * static_cast<size_t>(k) + 1]] !=
                                0) {
                          setSilhouette(k, 0);
                          return;
                        }
                        const SilhouetteTest s = silhouetteAt(k, viewPoint, smooth);
                        setSilhouette(k, s.found ? 1 : 0);
                        if (s.setsT) setT(k, s.t);
                        if (s.found) out.push_back(edge);
                      });
}

void QLGeometry::collectVisibleBoundaryEdges() {
  boundaryEdges.clear();
  const uint8_t* boundary = frame().boundary.data();
  for (QLEdge* edge : visibleEdges)
    if (boundary[placeOf(edge)]) boundaryEdges.push_back(edge);
}

void QLGeometry::markCreaseEdges(float angle) {
  creaseEdges.clear();
  // θ = acos(c) > angle is decided on the cosine c where it lies clearly to one side of
  // cos(angle) (acos falls by at least as much as c rises, far more than its rounding);
  // near the threshold, and for thresholds near 0 or π, θ is computed as written.
  constexpr float kMargin = 1e-5f;
  const bool byCosine = angle >= 1e-3f && angle <= 3.14f;
  const float cosine = byCosine ? static_cast<float>(std::cos(static_cast<double>(angle))) : 0.0f;
  QLFrameArrays& a = frame();
  const QLVector3* normals = a.triangleNormals.data();
  const uint32_t* faceStart = a.edgeTriangleStart.data();
  const uint32_t* faceList = a.edgeTriangles.data();
  const uint8_t* boundary = a.boundary.data();
  uint8_t* crease = a.crease.data();
  // An edge decided with this angle and these triangle normals before keeps its flag.
  uint8_t* current = a.creaseCurrent.data();
  if (creaseStale_ || !sameBits(angle, creaseAngle_)) {
    forEachChunk(
        a.creaseCurrent.size(),
        [&](size_t, size_t begin, size_t end) { std::fill(current + begin, current + end, uint8_t{0}); },
        kCheapLoop);
    creaseStale_ = false;
    creaseAngle_ = angle;
  }
  chunkEdges_.collect(visibleEdges.size(), creaseEdges, [&](size_t i, std::vector<QLEdge*>& out) {
    QLEdge* e = visibleEdges[i];
    const size_t k = placeOf(e);
    if (boundary[k]) return;
    if (current[k]) {
      if (crease[k]) out.push_back(e);
      return;
    }
    current[k] = 1;
    const uint32_t* faces = faceList + faceStart[k];
    const QLVector3& n = normals[faces[0]];
    const QLVector3& m = normals[faces[1]];
    const float lengths = length(n) * length(m);
    bool sharper;
    if (lengths < kMinLength) {
      sharper = 0.0f > angle;
    } else {
      const float c = std::clamp(dot(n, m) / lengths, -1.0f, 1.0f);
      if (byCosine && c < cosine - kMargin)
        sharper = true;
      else if (byCosine && c > cosine + kMargin)
        sharper = false;
      else
        sharper = std::acos(c) > angle;
    }
    keep(crease[k], e->isCrease, static_cast<uint8_t>(sharper ? 1 : 0));
    if (sharper) out.push_back(e);
  });
}

void QLGeometry::resetLighterMarks() {
  for (QLPoint* p : points) p->emitted = 0;
}

}  // namespace quillo
