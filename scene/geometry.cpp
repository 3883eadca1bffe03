// Full build, refresh and visibility bookkeeping of QLGeometry.
#include "scene/geometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "plugin/sdk.h"

namespace quillo {

namespace {

void logLine(const std::string& text, XSI::LONG severity) {
  XSI::Application().LogMessage(XSI::CString(text), severity);
}

QLVector3 toVector(const double* xyz) {
  return {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])};
}

void growBounds(QLVector3& lo, QLVector3& hi, const QLVector3& p) {
  lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
  hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
}

void resetBounds(QLVector3& lo, QLVector3& hi) {
  const float big = std::numeric_limits<float>::max();
  lo = {big, big, big};
  hi = {-big, -big, -big};
}

QLVector3 triangleNormal(const QLVector3& p0, const QLVector3& p1, const QLVector3& p2) {
  return normalizeIfLong(cross(p0 - p1, p0 - p2));
}

// Angle between two vectors in [0, π]; 0 when either is (nearly) zero.
float angleBetween(const QLVector3& a, const QLVector3& b) {
  float lengths = length(a) * length(b);
  if (lengths < kMinLength) return 0.0f;
  return std::acos(std::clamp(dot(a, b) / lengths, -1.0f, 1.0f));
}

// Turns per-owner counts into start offsets (in place) and returns the total.
uint32_t countsToOffsets(std::vector<uint32_t>& counts) {
  uint32_t total = 0;
  for (uint32_t& c : counts) {
    uint32_t n = c;
    c = total;
    total += n;
  }
  return total;
}

// Groups elements by owner with a counting sort. `pairs(emit)` must call emit(owner,
// element) for every pair, the same way each time it is called (twice); each owner's
// group keeps the order of its pairs. `bind(owner, span)` receives the groups, which
// live in `pool`.
template <class T, class Pairs, class Bind>
void groupByOwner(uint32_t ownerCount, Pairs pairs, std::vector<T*>& pool, Bind bind) {
  std::vector<uint32_t> start(ownerCount + 1, 0);
  pairs([&](int32_t owner, T*) { ++start[owner]; });
  pool.resize(countsToOffsets(start));
  std::vector<uint32_t> fill(start);
  pairs([&](int32_t owner, T* element) { pool[fill[owner]++] = element; });
  for (uint32_t i = 0; i < ownerCount; ++i)
    bind(i, QLSpan<T*>(pool.data() + start[i], start[i + 1] - start[i]));
}

bool indexInRange(int32_t index, uint32_t count) {
  return index >= 0 && static_cast<uint32_t>(index) < count;
}

// First inconsistency of the host arrays, or an empty string when they can be built.
std::string findInconsistency(const QLMeshArrays& m) {
  const uint32_t n = m.pointCount;
  auto pointError = [n](const char* what, uint64_t element, int32_t index) {
    return std::string(what) + " " + std::to_string(element) + " refers to point " +
           std::to_string(index) + " of " + std::to_string(n);
  };
  if (n > 0 && !m.positions) return "point positions are missing";
  if (m.segmentCount > 0 && !m.segments) return "segment indices are missing";
  if (m.triangleCount > 0 && !m.triangles) return "triangle indices are missing";
  if (m.polygonCount > 0 && !m.polygonCounts) return "polygon point counts are missing";
  if (m.subGeometryCount > 0 && !m.subGeometries) return "sub-geometry counts are missing";
  for (uint64_t i = 0; i < 2ull * m.segmentCount; ++i)
    if (!indexInRange(m.segments[i], n)) return pointError("segment", i / 2, m.segments[i]);
  for (uint64_t i = 0; i < 3ull * m.triangleCount; ++i)
    if (!indexInRange(m.triangles[i], n)) return pointError("triangle", i / 3, m.triangles[i]);
  uint64_t used = 0;
  for (uint32_t j = 0; j < m.polygonCount; ++j) {
    if (m.polygonCounts[j] < 0)
      return "polygon " + std::to_string(j) + " has a negative point count";
    used += static_cast<uint64_t>(m.polygonCounts[j]);
  }
  if (used > m.polygonIndexCount)
    return "polygon point counts add up to " + std::to_string(used) + " but only " +
           std::to_string(m.polygonIndexCount) + " polygon indices are given";
  if (used > 0 && !m.polygonIndices) return "polygon indices are missing";
  for (uint32_t j = 0, at = 0; j < m.polygonCount; ++j)
    for (int32_t k = 0; k < m.polygonCounts[j]; ++k, ++at)
      if (!indexInRange(m.polygonIndices[at], n))
        return pointError("polygon", j, m.polygonIndices[at]);
  if (m.subGeometryCount > 0) {
    uint64_t points = 0, segments = 0, triangles = 0;
    for (uint32_t i = 0; i < m.subGeometryCount; ++i) {
      points += m.subGeometries[i].pointCount;
      segments += m.subGeometries[i].segmentCount;
      triangles += m.subGeometries[i].triangleCount;
    }
    if (points != n || segments != m.segmentCount || triangles != m.triangleCount)
      return "sub-geometries hold " + std::to_string(points) + " points, " +
             std::to_string(segments) + " segments and " + std::to_string(triangles) +
             " triangles, the geometry " + std::to_string(n) + ", " +
             std::to_string(m.segmentCount) + " and " + std::to_string(m.triangleCount);
  }
  return {};
}

}  // namespace

QLMeshArrays readMeshArrays(const XSI::CICEGeometry& geometry,
                            std::vector<QLSubGeometryCounts>& subGeometryStorage) {
  QLMeshArrays m;
  m.pointCount = geometry.GetPointPositionCount();
  m.positions = geometry.GetPointPositionsData();
  m.segmentCount = geometry.GetSegmentCount();
  m.segments = geometry.GetSegmentIndicesData();
  m.triangleCount = geometry.GetTriangleCount();
  m.triangles = geometry.GetTrianglePointIndicesData();
  m.polygonCount = geometry.GetPolygonCount();
  m.polygonCounts = geometry.GetPolygonPointCountsData();
  m.polygonIndexCount = geometry.GetPolygonIndexCount();
  m.polygonIndices = geometry.GetPolygonPointIndicesData();
  const uint32_t subs = geometry.GetSubGeometryCount();
  subGeometryStorage.resize(subs);
  for (uint32_t i = 0; i < subs; ++i) {
    QLSubGeometryCounts& c = subGeometryStorage[i];
    XSI::ULONG points = 0, segments = 0, triangles = 0;
    geometry.GetSubGeometryCounts(i, points, segments, triangles);
    c.pointCount = points, c.segmentCount = segments, c.triangleCount = triangles;
  }
  m.subGeometryCount = subs;
  m.subGeometries = subs ? subGeometryStorage.data() : nullptr;
  return m;
}

QLKDTreeNode::~QLKDTreeNode() {
  delete left;
  delete right;
}

QLGeometry::QLGeometry() : kdTreeRoot(new QLKDTreeNode) {}

QLGeometry::~QLGeometry() {
  clear();
  delete kdTreeRoot;
}

void QLGeometry::destroyViews() {
  for (QLGeometry* view : subGeometries) delete view;
  subGeometries.clear();
}

void QLGeometry::clear() {
  boundaryEdges.clear();
  creaseEdges.clear();
  clusterEdges.clear();
  silhouetteEdges.clear();
  intersectionEdges.clear();
  resetVisibility();
  destroyViews();
  // A view's stores and pools are always empty: only the owner fills them.
  pointStore_.clear();
  edgeStore_.clear();
  triangleStore_.clear();
  polygonStore_.clear();
  pointEdgePool_.clear();
  pointTrianglePool_.clear();
  edgeTrianglePool_.clear();
  pointNeighbourPool_.clear();
  polygonNeighbourPool_.clear();
  continuationPool_.clear();
  edgePolygonPool_.clear();
  polygonEdgePool_.clear();
  polygonIndexPool_.clear();
  points.clear();
  edges.clear();
  triangles.clear();
  polygons.clear();
  pointCount = 0;
  edgeCount = 0;
}

void QLGeometry::buildSubGeometries(const QLMeshArrays& mesh) {
  destroyViews();
  ownsElements = 1;
  if (mesh.subGeometryCount == 0 || !mesh.subGeometries) {
    flat = 1;
    return;
  }
  flat = 0;
  subGeometries.reserve(mesh.subGeometryCount);
  uint32_t points = 0, segments = 0, tris = 0;
  for (uint32_t i = 0; i < mesh.subGeometryCount; ++i) {
    const QLSubGeometryCounts& c = mesh.subGeometries[i];
    QLGeometry* view = new QLGeometry;
    view->subIndex = static_cast<int32_t>(i);
    view->flat = 1;
    view->ownsElements = 0;
    view->pointCount = c.pointCount;
    view->edgeCount = c.segmentCount;
    view->triangleCount = c.triangleCount;
    view->pointOffset = static_cast<int32_t>(points);
    view->edgeOffset = static_cast<int32_t>(segments);
    view->triangleOffset = static_cast<int32_t>(tris);
    points += c.pointCount, segments += c.segmentCount, tris += c.triangleCount;
    subGeometries.push_back(view);
  }
}

void QLGeometry::createPointRecords(uint32_t count) {
  pointStore_.assign(count, QLPoint());
  points.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    pointStore_[i].index = static_cast<int32_t>(i);
    points[i] = &pointStore_[i];
  }
  pointCount = count;
}

void QLGeometry::updatePoints(const QLMeshArrays& mesh) {
  if (built && !matchesTopology(mesh)) {
    rebuild(mesh);
    return;
  }
  const uint32_t n = mesh.positions ? mesh.pointCount : 0;
  resetBounds(boundsMin, boundsMax);
  // Records are only recreated while nothing refers to them: a built geometry with a
  // changed count was rebuilt above, and an unbuilt one has no edges or triangles.
  if (n != pointCount) createPointRecords(n);

  if (subGeometries.empty()) {
    for (uint32_t i = 0; i < n; ++i) {
      QLPoint& p = *points[i];
      p.position = toVector(mesh.positions + 3 * i);
      growBounds(boundsMin, boundsMax, p.position);
    }
    if (n == 0) boundsMin = boundsMax = QLVector3{};
    center = (boundsMin + boundsMax) * 0.5f;
    radius = length(boundsMax - boundsMin) * 0.5f;
    return;
  }

  // Views: the parent's own centre and radius stay as they are (cull classifies the views).
  uint32_t global = 0;
  for (QLGeometry* view : subGeometries) {
    resetBounds(view->boundsMin, view->boundsMax);
    for (uint32_t k = 0; k < view->pointCount && global < n; ++k, ++global) {
      QLPoint& p = *points[global];
      p.position = toVector(mesh.positions + 3 * global);
      growBounds(view->boundsMin, view->boundsMax, p.position);
      growBounds(boundsMin, boundsMax, p.position);
    }
    if (view->pointCount == 0) view->boundsMin = view->boundsMax = QLVector3{};
    view->center = (view->boundsMin + view->boundsMax) * 0.5f;
    view->radius = length(view->boundsMax - view->center);
  }
}

bool QLGeometry::matchesTopology(const QLMeshArrays& mesh) const {
  if (!built || pointCount != mesh.pointCount || edgeCount != mesh.segmentCount ||
      triangles.size() != mesh.triangleCount || builtPolygonCount_ != mesh.polygonCount ||
      builtPolygonIndexCount_ != mesh.polygonIndexCount ||
      subGeometries.size() != mesh.subGeometryCount)
    return false;
  for (uint32_t i = 0; i < mesh.subGeometryCount; ++i) {
    const QLGeometry& v = *subGeometries[i];
    const QLSubGeometryCounts& c = mesh.subGeometries[i];
    if (v.pointCount != c.pointCount || v.edgeCount != c.segmentCount ||
        v.triangleCount != c.triangleCount)
      return false;
  }
  return true;
}

bool QLGeometry::rebuild(const QLMeshArrays& mesh) {
  clear();
  built = 0;
  builtPolygonCount_ = 0;
  builtPolygonIndexCount_ = 0;
  const std::string problem = findInconsistency(mesh);
  if (!problem.empty()) {
    logLine("Quillo: cannot build the mesh topology: " + problem + ".", XSI::siErrorMsg);
    return false;
  }
  buildSubGeometries(mesh);
  updatePoints(mesh);
  buildEdges(mesh);
  buildTriangles(mesh);
  buildPolygons(mesh);
  buildEdgeAdjacency();
  built = 1;
  builtPolygonCount_ = mesh.polygonCount;
  builtPolygonIndexCount_ = mesh.polygonIndexCount;
  fillViews();
  markAllVisible();
  return true;
}

// B4: edge records and each point's `edges` (a counting sort by point keeps edge order).
void QLGeometry::buildEdges(const QLMeshArrays& mesh) {
  const uint32_t s = mesh.segmentCount;
  edgeCount = s;
  edgeStore_.assign(s, QLEdge());
  edges.resize(s);
  for (uint32_t j = 0; j < s; ++j) {
    QLEdge& e = edgeStore_[j];
    e.index = static_cast<int32_t>(j);
    e.pointIndices[0] = mesh.segments[2 * j];
    e.pointIndices[1] = mesh.segments[2 * j + 1];
    e.first = points[e.pointIndices[0]];
    e.second = points[e.pointIndices[1]];
    edges[j] = &e;
  }
  groupByOwner(
      pointCount,
      [this](auto&& emit) {
        for (QLEdge& e : edgeStore_) emit(e.pointIndices[0], &e), emit(e.pointIndices[1], &e);
      },
      pointEdgePool_, [this](uint32_t i, QLSpan<QLEdge*> list) { pointStore_[i].edges = list; });
}

// B5: triangle records, their normals, and each point's `triangles`.
void QLGeometry::buildTriangles(const QLMeshArrays& mesh) {
  const uint32_t t = mesh.triangleCount;
  triangleStore_.assign(t, QLTriangle());
  triangles.resize(t);
  for (uint32_t j = 0; j < t; ++j) {
    QLTriangle& tri = triangleStore_[j];
    tri.index = static_cast<int32_t>(j);
    for (int k = 0; k < 3; ++k) {
      tri.pointIndices[k] = mesh.triangles[3 * j + k];
      tri.points[k] = points[tri.pointIndices[k]];
    }
    tri.normal =
        triangleNormal(tri.points[0]->position, tri.points[1]->position, tri.points[2]->position);
    triangles[j] = &tri;
  }
  groupByOwner(
      pointCount,
      [this](auto&& emit) {
        for (QLTriangle& tri : triangleStore_)
          for (int k = 0; k < 3; ++k) emit(tri.pointIndices[k], &tri);
      },
      pointTrianglePool_,
      [this](uint32_t i, QLSpan<QLTriangle*> list) { pointStore_[i].triangles = list; });
}

// B6: polygon records, each polygon's `edges` and each edge's `polygons`.
void QLGeometry::buildPolygons(const QLMeshArrays& mesh) {
  const uint32_t p = mesh.polygonCount;
  polygonStore_.assign(p, QLPolygon());
  polygons.resize(p);
  uint32_t used = 0;
  for (uint32_t j = 0; j < p; ++j) used += static_cast<uint32_t>(mesh.polygonCounts[j]);
  polygonIndexPool_.assign(mesh.polygonIndices, mesh.polygonIndices + used);

  // occurrences[i]: how often point i appears in the polygon at hand (0 outside it);
  // addedBy[e]: 1 + the last polygon that took edge e, so that a polygon takes it once.
  std::vector<uint32_t> occurrences(pointCount, 0);
  std::vector<uint32_t> addedBy(edgeCount, 0);
  std::vector<uint32_t> edgeStart(p + 1, 0);
  for (uint32_t j = 0, at = 0; j < p; ++j) {
    QLPolygon& poly = polygonStore_[j];
    poly.index = static_cast<int32_t>(j);
    const uint32_t count = static_cast<uint32_t>(mesh.polygonCounts[j]);
    poly.pointIndices = QLSpan<int32_t>(polygonIndexPool_.data() + at, count);
    at += count;
    polygons[j] = &poly;
    edgeStart[j] = static_cast<uint32_t>(polygonEdgePool_.size());
    for (int32_t i : poly.pointIndices) ++occurrences[i];
    for (int32_t i : poly.pointIndices) {
      for (QLEdge* e : points[i]->edges) {
        if (addedBy[e->index] == j + 1) continue;
        const int32_t a = e->pointIndices[0], b = e->pointIndices[1];
        const uint32_t matches = a == b ? occurrences[a] : occurrences[a] + occurrences[b];
        if (matches != 2) continue;
        addedBy[e->index] = j + 1;
        polygonEdgePool_.push_back(e);
      }
    }
    for (int32_t i : poly.pointIndices) occurrences[i] = 0;
  }
  edgeStart[p] = static_cast<uint32_t>(polygonEdgePool_.size());
  polygonEdgePool_.shrink_to_fit();
  for (uint32_t j = 0; j < p; ++j)
    polygonStore_[j].edges =
        QLSpan<QLEdge*>(polygonEdgePool_.data() + edgeStart[j], edgeStart[j + 1] - edgeStart[j]);

  groupByOwner(
      edgeCount,
      [this](auto&& emit) {
        for (QLPolygon& poly : polygonStore_)
          for (QLEdge* e : poly.edges) emit(e->index, &poly);
      },
      edgePolygonPool_,
      [this](uint32_t i, QLSpan<QLPolygon*> list) { edgeStore_[i].polygons = list; });
}

// B7: per edge, adjacent triangles, boundary flag, polygon and point neighbours and
// continuations. Each pool is sized by a counting pass first, so the spans can point
// into it while it is filled.
void QLGeometry::buildEdgeAdjacency() {
  size_t triangleRefs = 0, polygonRefs = 0, pointRefs = 0;
  for (const QLEdge& e : edgeStore_) {
    for (const QLTriangle* tri : e.first->triangles)
      for (int k = 0; k < 3; ++k) triangleRefs += tri->pointIndices[k] == e.pointIndices[1];
    for (const QLPolygon* poly : e.polygons)
      for (const QLEdge* f : poly->edges) polygonRefs += f->index != e.index;
    for (const QLEdge* f : e.first->edges) pointRefs += f->index != e.index;
    for (const QLEdge* f : e.second->edges) pointRefs += f->index != e.index;
  }
  edgeTrianglePool_.clear();
  edgeTrianglePool_.reserve(triangleRefs);
  polygonNeighbourPool_.clear();
  polygonNeighbourPool_.reserve(polygonRefs);
  pointNeighbourPool_.clear();
  pointNeighbourPool_.reserve(pointRefs);

  for (QLEdge& e : edgeStore_) {
    size_t begin = edgeTrianglePool_.size();
    for (QLTriangle* tri : e.first->triangles)
      for (int k = 0; k < 3; ++k)
        if (tri->pointIndices[k] == e.pointIndices[1]) edgeTrianglePool_.push_back(tri);
    e.triangles = QLSpan<QLTriangle*>(edgeTrianglePool_.data() + begin,
                                      static_cast<uint32_t>(edgeTrianglePool_.size() - begin));

    e.isBoundary = e.triangles.size() > 1 ? 0 : 1;
    if (e.isBoundary) boundaryEdges.push_back(&e);

    begin = polygonNeighbourPool_.size();
    for (const QLPolygon* poly : e.polygons)
      for (QLEdge* f : poly->edges)
        if (f->index != e.index) polygonNeighbourPool_.push_back(f);
    e.polygonNeighbours =
        QLSpan<QLEdge*>(polygonNeighbourPool_.data() + begin,
                        static_cast<uint32_t>(polygonNeighbourPool_.size() - begin));

    begin = pointNeighbourPool_.size();
    for (QLEdge* f : e.first->edges)
      if (f->index != e.index) pointNeighbourPool_.push_back(f);
    for (QLEdge* f : e.second->edges)
      if (f->index != e.index) pointNeighbourPool_.push_back(f);
    e.pointNeighbours = QLSpan<QLEdge*>(pointNeighbourPool_.data() + begin,
                                        static_cast<uint32_t>(pointNeighbourPool_.size() - begin));
  }
  assert(edgeTrianglePool_.size() == triangleRefs);
  assert(polygonNeighbourPool_.size() == polygonRefs);
  assert(pointNeighbourPool_.size() == pointRefs);
  buildContinuations();
}

// B7.5: the straightest onward edge at each end that leaves the edge's own polygons.
void QLGeometry::buildContinuations() {
  continuationPool_.clear();
  continuationPool_.reserve(2 * static_cast<size_t>(edgeCount));
  // excludedFor[f] == 1 + e: edge f belongs to one of edge e's polygons.
  std::vector<uint32_t> excludedFor(edgeCount, 0);

  for (QLEdge& e : edgeStore_) {
    const uint32_t mark = static_cast<uint32_t>(e.index) + 1;
    for (const QLPolygon* poly : e.polygons)
      for (const QLEdge* f : poly->edges) excludedFor[f->index] = mark;

    // Winner at `at` (the end whose index is `atIndex`), looking away from `from`.
    auto straightest = [&](const QLPoint* at, int32_t atIndex, const QLPoint* from) {
      const QLVector3 d1 = from->position - at->position;
      QLEdge* best = nullptr;
      float bestAngle = 0.0f;
      for (QLEdge* f : at->edges) {
        if (f->index == e.index || excludedFor[f->index] == mark) continue;
        const QLVector3 d2 = f->pointIndices[0] == atIndex
                                 ? f->second->position - f->first->position
                                 : f->first->position - f->second->position;
        const float angle = angleBetween(d1, d2);
        if (angle > bestAngle) bestAngle = angle, best = f;
      }
      return best;
    };

    const size_t begin = continuationPool_.size();
    if (QLEdge* f = straightest(e.second, e.pointIndices[1], e.first))
      continuationPool_.push_back(f);
    if (QLEdge* f = straightest(e.first, e.pointIndices[0], e.second))
      continuationPool_.push_back(f);
    e.continuations = QLSpan<QLEdge*>(continuationPool_.data() + begin,
                                      static_cast<uint32_t>(continuationPool_.size() - begin));
  }
}

// B8: each view lists its consecutive range of the parent's records.
void QLGeometry::fillViews() {
  for (QLGeometry* view : subGeometries) {
    view->points.assign(points.begin() + view->pointOffset,
                        points.begin() + view->pointOffset + view->pointCount);
    view->edges.assign(edges.begin() + view->edgeOffset,
                       edges.begin() + view->edgeOffset + view->edgeCount);
    view->triangles.assign(triangles.begin() + view->triangleOffset,
                           triangles.begin() + view->triangleOffset + view->triangleCount);
  }
}

void QLGeometry::resetVisibility() {
  visiblePoints.clear();
  visibleEdges.clear();
  visiblePointCount = 0;
  visibleEdgeCount = 0;
  for (QLPoint* p : points) p->visible = 0;
  for (QLEdge* e : edges) e->visible = 0;
}

void QLGeometry::markAllVisible() {
  visiblePoints.clear();
  visibleEdges.clear();
  visiblePoints.reserve(points.size());
  visibleEdges.reserve(edges.size());
  for (QLPoint* p : points) {
    p->visible = 1;
    visiblePoints.push_back(p);
  }
  for (QLEdge* e : edges) {
    e->visible = 1;
    visibleEdges.push_back(e);
  }
  visiblePointCount = pointCount;
  visibleEdgeCount = edgeCount;
}

void QLGeometry::logDirtyState(XSI::CICEGeometry* host) {
  XSI::Application().LogMessage("Get Dirty State Called!!!", 8);
  if (!host || !host->IsDirty(15)) return;
  int count = 0;
  for (XSI::ULONG state : {1u, 2u, 4u, 8u}) count += host->IsDirty(state) ? 1 : 0;
  XSI::Application().LogMessage(XSI::CString("Geometry Dirty State : ") + std::to_string(count), 8);
  host->ClearState();
}

void QLGeometry::updateNormals(const QLMeshArrays& mesh, XSI::CICEGeometry* host) {
  logDirtyState(host);

  // The host's current triangle indices are used when they describe the built
  // topology; otherwise (or for an index out of range) the records' own corners.
  const bool useHost = mesh.triangles && matchesTopology(mesh);
  for (QLTriangle* tri : triangles) {
    const QLPoint* corner[3] = {tri->points[0], tri->points[1], tri->points[2]};
    if (useHost) {
      const int32_t* idx = mesh.triangles + 3 * static_cast<size_t>(tri->index);
      if (indexInRange(idx[0], pointCount) && indexInRange(idx[1], pointCount) &&
          indexInRange(idx[2], pointCount))
        corner[0] = points[idx[0]], corner[1] = points[idx[1]], corner[2] = points[idx[2]];
    }
    const QLVector3& p0 = corner[0]->position;
    tri->normal = triangleNormal(p0, corner[1]->position, corner[2]->position);
    tri->frontFacing = dot(viewPosition - p0, tri->normal) > 0.0f ? 1 : 0;
  }

  for (QLPoint* p : visiblePoints) {
    QLVector3 sum;
    for (const QLTriangle* tri : p->triangles) sum += tri->normal;
    p->normal = normalizeIfLong(sum);
    p->offTangent = 0;
    for (const QLEdge* e : p->edges) {
      const QLPoint* other = e->pointIndices[0] == p->index ? e->second : e->first;
      if (std::fabs(dot(p->normal, other->position - p->position)) > 0.5f) {
        p->offTangent = 1;
        break;
      }
    }
  }
}

}  // namespace quillo
