// Visibility and feature-edge passes over QLGeometry, and the small record queries
// the chain builder and the lighter use.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/triangle_index.h"

namespace quillo {

uint8_t QLEdge::lineTypeFlag(int32_t type) const {
  if (visited) return 0;
  switch (type) {
    case -4:
      return isIntersection;
    case -3:
      return inCluster;
    case -2:
      return isBoundary;
    case -1:
      return isCrease;
    default:
      return isSilhouette;
  }
}

bool QLTriangle::hasVisibleCorner() const {
  for (const QLPoint* p : points)
    if (p->visible) return true;
  return false;
}

void QLTriangle::barycentric(const QLVector3& p, float& u, float& v) const {
  const QLVector3 p0 = points[0]->position;
  const QLVector3 e1 = points[1]->position - p0, e2 = points[2]->position - p0, w = p - p0;
  const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  const float dw1 = dot(w, e1), dw2 = dot(w, e2);
  const float k = 1.0f / (d22 * d11 - d12 * d12);
  u = (d22 * dw1 - dw2 * d12) * k;
  v = (dw2 * d11 - dw1 * d12) * k;
}

void QLGeometry::cull(const QLCamera& camera) {
  // resetVisibility, except that each flag is written once, after the passes below.
  visiblePoints.clear();
  visibleEdges.clear();
  // A built top-level geometry works on its side arrays: pendingMarks_ holds the point flags
  // (0 hidden, 1 visible, 2 noted as a far end), indexed like its points, and the records'
  // flags are written at the end, only where they change. A view (whose edges hold global
  // point indices), or points read without a full build, take the records' flags.
  const bool byIndex = sideArraysReady();
  if (!byIndex)
    for (QLPoint* p : points) p->visible = 0;
  pendingMarks_.assign(points.size(), 0);

  auto takeView = [&](int32_t r, uint32_t begin, uint32_t count) {
    if (r == 0) return;
    if (!byIndex) {
      for (uint32_t i = begin; i < begin + count; ++i)
        if (r == 2 || camera.containsPoint(points[i]->position)) {
          points[i]->visible = 1;
          visiblePoints.push_back(points[i]);
        }
      return;
    }
    chunkPoints_.collect(count, visiblePoints, [&](size_t k, std::vector<QLPoint*>& out) {
      const size_t i = begin + k;
      if (r == 2 || camera.containsPoint(side_.positions[i])) {
        pendingMarks_[i] = 1;
        out.push_back(points[i]);
      }
    });
  };
  if (subGeometries.empty()) {
    cullResult = camera.classifySphere(center, radius);
    takeView(cullResult, 0, static_cast<uint32_t>(points.size()));
  } else {
    uint32_t global = 0;
    for (QLGeometry* view : subGeometries) {
      view->cullResult = camera.classifySphere(view->center, view->radius);
      const uint32_t count =
          std::min<uint32_t>(view->pointCount, static_cast<uint32_t>(points.size()) - global);
      takeView(view->cullResult, global, count);
      global += count;
    }
  }

  // The far ends of visible edges are only marked after all edges, so that a point
  // reached through one visible edge does not make its other edges visible.
  pendingPoints_.clear();
  if (byIndex) {
    // Chunk by chunk: the visible edges, and the hidden ends they reach in the order they
    // reach them; the ends are then noted once each, in that order.
    uint8_t* marks = pendingMarks_.data();
    const int32_t* ends = side_.ends.data();
    QLEdge* store = edgeStore_.data();
    const size_t count = edgeStore_.size();
    const size_t chunks = chunkCount(count);
    std::vector<std::vector<QLEdge*>>& lists = chunkEdges_.reset(chunks);
    std::vector<std::vector<int32_t>>& reached = chunkIndices_.reset(chunks);
    forEachChunk(count, [&](size_t c, size_t b, size_t e) {
      for (size_t j = b; j < e; ++j) {
        const int32_t i0 = ends[2 * j], i1 = ends[2 * j + 1];
        const uint8_t v = marks[i0] == 1 || marks[i1] == 1 ? 1 : 0;
        if (store[j].visible != v) store[j].visible = v;
        if (!v) continue;
        lists[c].push_back(store + j);
        if (marks[i0] == 0) reached[c].push_back(i0);
        if (marks[i1] == 0) reached[c].push_back(i1);
      }
    });
    chunkEdges_.join(visibleEdges);
    for (size_t c = 0; c < chunks; ++c)
      for (int32_t i : reached[c]) {
        if (marks[i]) continue;
        marks[i] = 2;
        pendingPoints_.push_back(points[i]);
      }
  } else {
    for (QLEdge* e : edges) {
      if (!e->first->visible && !e->second->visible) {
        e->visible = 0;
        continue;
      }
      e->visible = 1;
      visibleEdges.push_back(e);
      for (QLPoint* end : {e->first, e->second}) {
        if (end->visible || pendingMarks_[end->index]) continue;
        pendingMarks_[end->index] = 1;
        pendingPoints_.push_back(end);
      }
    }
  }
  for (QLPoint* p : pendingPoints_) {
    if (!byIndex) p->visible = 1;
    visiblePoints.push_back(p);
  }
  if (byIndex) {
    const uint8_t* marks = pendingMarks_.data();
    forEachChunk(
        points.size(),
        [&](size_t, size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) {
            const uint8_t v = marks[i] ? 1 : 0;
            if (points[i]->visible != v) points[i]->visible = v;
          }
        },
        kCheapLoop);
  }

  visiblePointCount = static_cast<uint32_t>(visiblePoints.size());
  visibleEdgeCount = static_cast<uint32_t>(visibleEdges.size());
}

void QLGeometry::computePointFacing(const QLVector3& viewPoint, float bias) {
  int8_t* signs =
      side_.facingSigns.size() == pointStore_.size() ? side_.facingSigns.data() : nullptr;
  forEachChunk(visiblePointCount, [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      QLPoint& p = *visiblePoints[i];
      const QLVector3 v = normalizeIfLong(viewPoint - p.position);
      p.facing = dot(v, p.normal) - bias;
      p.facingSign = p.facing < 0.0f ? -1 : 1;
      if (signs)
        if (const size_t k = storeIndex(&p); k != SIZE_MAX)
          signs[k] = static_cast<int8_t>(p.facingSign);
    }
  });
}

namespace {

// Zero crossing of the facing value along the edge, as the weight of the first point.
// Both values 0 (a view point in both tangent planes) give the midpoint.
float facingCrossing(const QLPoint& a, const QLPoint& b) {
  const float fa = std::fabs(a.facing), fb = std::fabs(b.facing);
  const float sum = fa + fb;
  return sum > 0.0f ? fb / sum : 0.5f;
}

}  // namespace

bool QLGeometry::testSilhouette(QLEdge& edge, const QLVector3& viewPoint, uint8_t smooth) {
  const QLPoint& a = *edge.first;
  const QLPoint& b = *edge.second;

  if (smooth == 0 && !edge.isBoundary) {
    const QLVector3 m = (a.position + b.position) * 0.5f;
    const QLVector3 v = normalizeIfLong(viewPoint - m);
    edge.t = 0.5f;
    const QLVector3& n = edge.triangles[0]->normal;
    const QLVector3& mm = edge.triangles[1]->normal;
    if (dot(v, mm) * dot(v, n) >= 0.0f) return false;
    edge.isSilhouette = 1;
    edge.t = facingCrossing(a, b);
    return true;
  }

  if (a.facingSign + b.facingSign != 0) return false;
  edge.isSilhouette = 1;
  if (a.offTangent && !b.offTangent) {
    edge.t = 1.0f;
  } else if (!a.offTangent && b.offTangent) {
    edge.t = 0.0f;
  } else if (a.offTangent && b.offTangent) {
    edge.t = dot(viewPoint, a.normal) > dot(viewPoint, b.normal) ? 0.0f : 1.0f;
  } else {
    edge.t = facingCrossing(a, b);
  }
  return true;
}

void QLGeometry::clearSilhouettes() {
  silhouetteEdges.clear();
  for (QLEdge* edge : visibleEdges)
    if (edge->isSilhouette) edge->isSilhouette = 0;
}

void QLGeometry::testSilhouettes(const QLVector3& viewPoint, uint8_t smooth) {
  silhouetteEdges.clear();
  // A top-level geometry reads an edge's boundary flag and ends, and its ends' facing signs,
  // from its side arrays: in point mode (smooth, or a boundary edge) ends facing the same
  // way are no silhouette, and only the other edges' points are read. Each flag is cleared
  // just before its own test: no test reads another edge's flag.
  const bool side = sideArraysReady();
  const int8_t* signs = side_.facingSigns.data();
  const int32_t* ends = side_.ends.data();
  chunkEdges_.collect(visibleEdges.size(), silhouetteEdges,
                      [&](size_t i, std::vector<QLEdge*>& out) {
                        QLEdge* edge = visibleEdges[i];
                        if (edge->isSilhouette) edge->isSilhouette = 0;
                        if (const size_t k = side ? storeIndex(edge) : SIZE_MAX;
                            k != SIZE_MAX && (smooth || side_.boundary[k]) &&
                            signs[ends[2 * k]] + signs[ends[2 * k + 1]] != 0)
                          return;
                        if (testSilhouette(*edge, viewPoint, smooth)) out.push_back(edge);
                      });
}

void QLGeometry::collectVisibleBoundaryEdges() {
  boundaryEdges.clear();
  const bool side = sideArraysReady();
  for (QLEdge* edge : visibleEdges) {
    const size_t k = side ? storeIndex(edge) : SIZE_MAX;
    if (k == SIZE_MAX ? edge->isBoundary : side_.boundary[k]) boundaryEdges.push_back(edge);
  }
}

void QLGeometry::markCreaseEdges(float angle) {
  creaseEdges.clear();
  // θ = acos(c) > angle is decided on the cosine c where it lies clearly to one side of
  // cos(angle) (acos falls by at least as much as c rises, far more than its rounding);
  // near the threshold, and for thresholds near 0 or π, θ is computed as written.
  constexpr float kMargin = 1e-5f;
  const bool byCosine = angle >= 1e-3f && angle <= 3.14f;
  const float cosine = byCosine ? static_cast<float>(std::cos(static_cast<double>(angle))) : 0.0f;
  // A top-level geometry reads an edge's boundary flag, its two triangles and their normals
  // from the side arrays; a view reads its records.
  const bool side = sideArraysReady();
  const QLVector3* normals = side_.triangleNormals.data();
  const int32_t* faces = side_.faces.data();
  chunkEdges_.collect(visibleEdges.size(), creaseEdges, [&](size_t i, std::vector<QLEdge*>& out) {
    QLEdge* e = visibleEdges[i];
    const size_t k = side ? storeIndex(e) : SIZE_MAX;
    if (k == SIZE_MAX ? e->isBoundary : side_.boundary[k]) return;
    const QLVector3& n = k == SIZE_MAX ? e->triangles[0]->normal : normals[faces[2 * k]];
    const QLVector3& m = k == SIZE_MAX ? e->triangles[1]->normal : normals[faces[2 * k + 1]];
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
    const uint8_t v = sharper ? 1 : 0;
    if (e->isCrease != v) e->isCrease = v;
    if (sharper) out.push_back(e);
  });
}

bool QLGeometry::crossesTriangle(QLEdge& edge, const QLTriangle& triangle) {
  const QLVector3& a = edge.first->position;
  const QLVector3& b = edge.second->position;
  const QLVector3& p0 = triangle.points[0]->position;
  const QLVector3& n = triangle.normal;
  const float da = dot(a - p0, n), db = dot(b - p0, n);
  if (!((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f))) return false;
  const float t = std::fabs(db) / (std::fabs(da) + std::fabs(db));
  edge.t = t;
  float u, v;
  triangle.barycentric(t * a + (1.0f - t) * b, u, v);
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

// Finds the same edges, in the same order and with the same t on every flagged edge, as
// markIntersectionEdgesReference, but tests each edge only against the triangles of the
// other view that the view's QLTriangleIndex returns for it, in index order. Every
// triangle the full scan would accept is among them, so the first crossed triangle in
// index order is the same one.
//
// Unlike the full scan, an edge that ends up not flagged keeps the t it had before the
// pass: the scan leaves there the t of the last triangle whose plane the edge crossed,
// wherever that triangle lies, which no index can reproduce without the scan. Nothing reads
// it: the chain builder reads t only in crossing mode (smoothed silhouettes of view 0,
// intersections) and only on edges listed for that family, which their passes set.
void QLGeometry::markIntersectionEdges() {
  intersectionEdges.clear();
  if (subGeometries.size() < 2) return;
  const size_t views = subGeometries.size();
  std::vector<QLTriangleIndex> indices(views);
  for (size_t i = 0; i < views; ++i) indices[i].build(*subGeometries[i]);

  std::vector<QLBox> edgeBoxes;
  std::vector<uint8_t> searchable;  // 0: an end is not finite, the edge cannot cross
  std::vector<float> savedT;
  std::vector<uint32_t> candidates;
  for (QLGeometry* r : subGeometries) {
    const size_t count = r->edges.size();
    edgeBoxes.resize(count);
    searchable.resize(count);
    savedT.resize(count);
    for (size_t i = 0; i < count; ++i) {
      QLEdge& e = *r->edges[i];
      e.isIntersection = 0;
      savedT[i] = e.t;
      searchable[i] = edgeSearchBox(e, edgeBoxes[i]) ? 1 : 0;
    }
    for (size_t k = 0; k < views; ++k) {
      const QLGeometry* s = subGeometries[k];
      if (s->subIndex == r->subIndex) continue;
      const QLTriangleIndex& index = indices[k];
      const bool everywhere = index.keptAsideCount() > 0;
      for (size_t i = 0; i < count; ++i) {
        QLEdge& e = *r->edges[i];
        if (e.isIntersection || !searchable[i]) continue;
        if (!everywhere && !edgeBoxes[i].overlaps(index.bounds())) continue;
        index.query(edgeBoxes[i], candidates);
        for (uint32_t j : candidates) {
          if (!crossesTriangle(e, *s->triangles[j])) continue;
          e.isIntersection = 1;
          intersectionEdges.push_back(&e);
          break;
        }
      }
    }
    for (size_t i = 0; i < count; ++i)
      if (!r->edges[i]->isIntersection) r->edges[i]->t = savedT[i];
  }
}

void markIntersectionEdgesReference(QLGeometry& g) {
  g.intersectionEdges.clear();
  if (g.subGeometries.size() < 2) return;
  for (QLGeometry* r : g.subGeometries) {
    for (QLEdge* e : r->edges) e->isIntersection = 0;
    for (QLGeometry* s : g.subGeometries) {
      if (s->subIndex == r->subIndex) continue;
      for (QLEdge* e : r->edges) {
        if (e->isIntersection) continue;
        for (const QLTriangle* tri : s->triangles) {
          if (!g.crossesTriangle(*e, *tri)) continue;
          e->isIntersection = 1;
          g.intersectionEdges.push_back(e);
          break;
        }
      }
    }
  }
}

void QLGeometry::resetLighterMarks() {
  for (QLPoint* p : points) p->emitted = 0;
}

}  // namespace quillo
