// Full build, refresh and visibility bookkeeping of QLGeometry.
#include "scene/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugin/sdk.h"

namespace quillo {

// Adjacency in index form: owner i's items are items[start[i] .. start[i + 1]). On the quad
// with segments 0-1, 1-2, 2-3, 3-0 the point-edge lists are start {0, 2, 4, 6, 8} and items
// {0, 3, 0, 1, 1, 2, 2, 3}.
struct QLIndexLists {
  QLPool<uint32_t> start;
  QLPool<uint32_t> items;
  const uint32_t* begin(uint32_t owner) const { return items.data() + start[owner]; }
  const uint32_t* end(uint32_t owner) const { return items.data() + start[owner + 1]; }
};

// The full build computes the adjacency over flat arrays (host indices, the side arrays of
// positions and far ends, these index lists) and writes each record pool in one pass over
// its owners: walking the large records neighbour by neighbour would make a big mesh's build
// wait on memory at every step. Every step runs in chunks on a big mesh (scene/parallel.h)
// and gives the lists of one loop.
struct QLGeometry::BuildLists {
  QLIndexLists pointEdges;      // edges at each point, in edge order
  QLIndexLists pointTriangles;  // triangles at each point, in triangle order
  QLIndexLists polygonEdges;    // QLPolygon::edges
  QLIndexLists edgePolygons;    // QLEdge::polygons
};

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

// Grows [lo, hi] by the bounds [otherLo, otherHi] of the points that come after it; of equal
// values the earlier stays, as when growing point by point.
void joinBounds(QLVector3& lo, QLVector3& hi, const QLVector3& otherLo, const QLVector3& otherHi) {
  lo = {std::min(lo.x, otherLo.x), std::min(lo.y, otherLo.y), std::min(lo.z, otherLo.z)};
  hi = {std::max(hi.x, otherHi.x), std::max(hi.y, otherHi.y), std::max(hi.z, otherHi.z)};
}

void resetBounds(QLVector3& lo, QLVector3& hi) {
  const float big = std::numeric_limits<float>::max();
  lo = {big, big, big};
  hi = {-big, -big, -big};
}

bool sameBits(const QLVector3& a, const QLVector3& b) {
  return std::memcmp(&a, &b, sizeof(QLVector3)) == 0;
}

QLVector3 triangleNormal(const QLVector3& p0, const QLVector3& p1, const QLVector3& p2) {
  return normalizeIfLong(cross(p0 - p1, p0 - p2));
}

// Turns per-owner counts into start offsets (in place) and returns the total.
uint32_t countsToOffsets(QLPool<uint32_t>& counts) {
  uint32_t total = 0;
  for (uint32_t& c : counts) {
    uint32_t n = c;
    c = total;
    total += n;
  }
  return total;
}

// Groups items by owner with a counting sort into `out`: owner i's items are
// out.items[out.start[i] .. out.start[i + 1]), in the order of their pairs. The pairs come
// from sources 0 .. sourceCount − 1: pairs(begin, end, emit) calls emit(owner, item) for the
// pairs of sources [begin, end), in order, the same way each time.
//
// On a big mesh the sort runs in chunks, keeping that order: the sources' chunks first sort
// their pairs into ranges of owners (counting, then placing, each chunk after the chunks
// before it within a range), then each range sorts its own pairs by owner.
template <class Pairs>
void groupByOwner(uint32_t ownerCount, size_t sourceCount, Pairs pairs, QLIndexLists& out) {
  const size_t sourceChunks = chunkCount(sourceCount);
  size_t ranges = chunkCount(ownerCount);
  if (sourceChunks == 1 || ranges == 1) {
    out.start.assign(static_cast<size_t>(ownerCount) + 1, 0);
    pairs(size_t{0}, sourceCount, [&](uint32_t owner, uint32_t) { ++out.start[owner]; });
    out.items.resize(countsToOffsets(out.start));
    std::vector<uint32_t> next(out.start.begin(), out.start.end() - 1);
    pairs(size_t{0}, sourceCount,
          [&](uint32_t owner, uint32_t item) { out.items[next[owner]++] = item; });
    return;
  }
  // Owner range r holds the owners [r·2^shift, (r + 1)·2^shift), about `ranges` of them.
  uint32_t shift = 0;
  while ((static_cast<size_t>(ownerCount - 1) >> shift) + 1 > ranges) ++shift;
  ranges = (static_cast<size_t>(ownerCount - 1) >> shift) + 1;
  auto rangeOf = [shift](uint32_t owner) { return static_cast<size_t>(owner >> shift); };
  // at[c·ranges + r]: pairs of source chunk c in range r, then where they go in `byRange`.
  std::vector<size_t> at(sourceChunks * ranges, 0);
  forEachChunkOf(sourceCount, sourceChunks, [&](size_t c, size_t begin, size_t end) {
    size_t* counts = at.data() + c * ranges;
    pairs(begin, end, [&](uint32_t owner, uint32_t) { ++counts[rangeOf(owner)]; });
  });
  std::vector<size_t> rangeStart(ranges + 1);
  size_t total = 0;
  for (size_t r = 0; r < ranges; ++r) {
    rangeStart[r] = total;
    for (size_t c = 0; c < sourceChunks; ++c) {
      const size_t n = at[c * ranges + r];
      at[c * ranges + r] = total;
      total += n;
    }
  }
  rangeStart[ranges] = total;
  struct OwnedItem {
    uint32_t owner, item;
  };
  QLPool<OwnedItem> byRange(total);
  forEachChunkOf(sourceCount, sourceChunks, [&](size_t c, size_t begin, size_t end) {
    size_t* next = at.data() + c * ranges;
    pairs(begin, end, [&](uint32_t owner, uint32_t item) {
      byRange[next[rangeOf(owner)]++] = {owner, item};
    });
  });
  out.start.resize(static_cast<size_t>(ownerCount) + 1);
  out.items.resize(total);
  QLPool<uint32_t> next(ownerCount);
  forEachChunkOf(ranges, ranges, [&](size_t r, size_t, size_t) {
    const size_t begin = r << shift, end = std::min<size_t>((r + 1) << shift, ownerCount);
    std::fill(out.start.begin() + begin, out.start.begin() + end, 0);
    for (size_t k = rangeStart[r]; k < rangeStart[r + 1]; ++k) ++out.start[byRange[k].owner];
    uint32_t offset = static_cast<uint32_t>(rangeStart[r]);
    for (size_t owner = begin; owner < end; ++owner) {
      const uint32_t n = out.start[owner];
      out.start[owner] = next[owner] = offset;
      offset += n;
    }
    for (size_t k = rangeStart[r]; k < rangeStart[r + 1]; ++k)
      out.items[next[byRange[k].owner]++] = byRange[k].item;
  });
  out.start[ownerCount] = static_cast<uint32_t>(total);
}

// The record pool of index lists (`store[i]` for every item, in order), and the span of
// owner i's group in it. The pool must not be resized while spans point into it.
template <class T>
void fillPool(const QLIndexLists& lists, QLRecordStore<T>& store, QLPool<T*>& pool) {
  pool.resize(lists.items.size());
  T* base = store.data();
  forEachChunk(
      lists.items.size(),
      [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) pool[k] = base + lists.items[k];
      },
      kCheapLoop);
}

// Fills the lists of owners 0 .. count − 1 straight into `items`: owner i's list is
// items[start[i] .. start[i + 1]), the values that list(chunk, i, put) passes to put, in
// that order. list runs twice per owner, once to count and once to fill, and must put the
// same values both times; both passes run in the same chunks (forEachChunk).
template <class Items, class List>
void fillLists(uint32_t count, QLPool<uint32_t>& start, Items& items, List list) {
  start.resize(static_cast<size_t>(count) + 1);
  forEachChunk(count, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      uint32_t n = 0;
      list(c, static_cast<uint32_t>(i), [&](const auto&) { ++n; });
      start[i] = n;
    }
  });
  start[count] = 0;
  items.resize(countsToOffsets(start));
  forEachChunk(count, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      auto* out = items.data() + start[i];
      list(c, static_cast<uint32_t>(i), [&](const auto& item) { *out++ = item; });
    }
  });
}

// How often, and first where, points occur in the point list of one polygon. A short list is
// scanned; a long one is looked up in a sorted copy (whose capacity is kept between polygons).
class PolygonPoints {
 public:
  void reset(const int32_t* points, uint32_t count) {
    points_ = points, count_ = count;
    if (count <= kScanned) {
      distinct_ = true;
      for (uint32_t q = 1; q < count; ++q)
        for (uint32_t r = 0; r < q; ++r) distinct_ = distinct_ && points[q] != points[r];
      return;
    }
    sorted_.clear();
    for (uint32_t q = 0; q < count; ++q) sorted_.push_back({points[q], q});
    std::sort(sorted_.begin(), sorted_.end());
    distinct_ = false;  // long lists take the general way
  }
  // True for a short list without a repeated point.
  bool distinct() const { return distinct_; }
  // For a distinct list: whether x occurs after position q.
  bool after(int32_t x, uint32_t q) const {
    for (uint32_t r = q + 1; r < count_; ++r)
      if (points_[r] == x) return true;
    return false;
  }
  // The occurrences of point x and the position of the first one (the count when none).
  void find(int32_t x, uint32_t& occurrences, uint32_t& firstAt) const {
    occurrences = 0, firstAt = count_;
    if (count_ <= kScanned) {
      for (uint32_t q = count_; q-- > 0;)
        if (points_[q] == x) ++occurrences, firstAt = q;
      return;
    }
    const auto byPoint = [](const std::pair<int32_t, uint32_t>& a,
                            const std::pair<int32_t, uint32_t>& b) { return a.first < b.first; };
    const auto [lo, hi] = std::equal_range(sorted_.begin(), sorted_.end(),
                                           std::pair<int32_t, uint32_t>{x, 0}, byPoint);
    occurrences = static_cast<uint32_t>(hi - lo);
    if (lo != hi) firstAt = lo->second;
  }

 private:
  static constexpr uint32_t kScanned = 16;
  const int32_t* points_ = nullptr;
  uint32_t count_ = 0;
  bool distinct_ = true;
  std::vector<std::pair<int32_t, uint32_t>> sorted_;  // (point, position), sorted
};

template <class T>
QLSpan<T*> spanOf(const QLPool<uint32_t>& start, QLPool<T*>& pool, size_t owner) {
  return QLSpan<T*>(pool.data() + start[owner], start[owner + 1] - start[owner]);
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
  for (QLGeometry* view : subGeometries) {
    // The view lists this geometry's records; its destruction must not walk them.
    view->points.clear();
    view->edges.clear();
    delete view;
  }
  subGeometries.clear();
}

void QLGeometry::clear() {
  boundaryEdges.clear();
  creaseEdges.clear();
  clusterEdges.clear();
  silhouetteEdges.clear();
  intersectionEdges.clear();
  if (ownsElements) {
    // The records go below (and the views with them): only the lists need emptying.
    visiblePoints.clear();
    visibleEdges.clear();
    visiblePointCount = 0;
    visibleEdgeCount = 0;
  } else {
    resetVisibility();
  }
  destroyViews();
  // A view's stores and pools are always empty: only the owner fills them.
  pointStore_.clear();
  side_.clear();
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
  points.resize(count);
  pointStore_.build(count, [&](size_t i, QLPoint& p) {
    p.index = static_cast<int32_t>(i);
    points[i] = &p;
  });
  side_.positions.assign(count, QLVector3());
  side_.facingSigns.assign(count, 0);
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

  // The record is written only where the position changes.
  QLVector3* copies = side_.positions.size() == n ? side_.positions.data() : nullptr;
  auto take = [&](uint32_t i) {
    const QLVector3 position = toVector(mesh.positions + 3 * i);
    if (!sameBits(points[i]->position, position)) points[i]->position = position;
    if (copies) copies[i] = position;
    return position;
  };
  // Bounds of the points [begin, end), grown chunk by chunk (min and max give the same
  // result in any order).
  std::vector<QLVector3> chunkBounds;
  auto takeRange = [&](uint32_t begin, uint32_t end, QLVector3& lo, QLVector3& hi) {
    const size_t chunks = chunkCount(end - begin);
    chunkBounds.resize(2 * chunks);
    for (size_t c = 0; c < chunks; ++c) resetBounds(chunkBounds[2 * c], chunkBounds[2 * c + 1]);
    forEachChunk(end - begin, [&](size_t c, size_t b, size_t e) {
      QLVector3& clo = chunkBounds[2 * c];
      QLVector3& chi = chunkBounds[2 * c + 1];
      for (size_t i = begin + b; i < begin + e; ++i)
        growBounds(clo, chi, take(static_cast<uint32_t>(i)));
    });
    for (size_t c = 0; c < chunks; ++c)
      joinBounds(lo, hi, chunkBounds[2 * c], chunkBounds[2 * c + 1]);
  };
  if (subGeometries.empty()) {
    takeRange(0, n, boundsMin, boundsMax);
    if (n == 0) boundsMin = boundsMax = QLVector3{};
    center = (boundsMin + boundsMax) * 0.5f;
    radius = length(boundsMax - boundsMin) * 0.5f;
    return;
  }

  // Views: the parent's own centre and radius stay as they are (cull classifies the views).
  uint32_t global = 0;
  for (QLGeometry* view : subGeometries) {
    resetBounds(view->boundsMin, view->boundsMax);
    const uint32_t end = global + std::min(view->pointCount, n - global);
    takeRange(global, end, view->boundsMin, view->boundsMax);
    global = end;
    joinBounds(boundsMin, boundsMax, view->boundsMin, view->boundsMax);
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
  BuildLists lists;
  buildEdges(mesh, lists);
  buildTriangles(mesh, lists);
  buildPolygons(mesh, lists);
  buildEdgeAdjacency(mesh, lists);
  // The per-frame passes keep the points' edge and triangle lists in index form.
  side_.pointEdgeStart = std::move(lists.pointEdges.start);
  side_.pointTriangleStart = std::move(lists.pointTriangles.start);
  side_.pointTriangles = std::move(lists.pointTriangles.items);
  built = 1;
  builtPolygonCount_ = mesh.polygonCount;
  builtPolygonIndexCount_ = mesh.polygonIndexCount;
  fillViews();
  markAllVisible();
  return true;
}

// B4: edge records and each point's `edges` (a counting sort by point keeps edge order).
void QLGeometry::buildEdges(const QLMeshArrays& mesh, BuildLists& lists) {
  const uint32_t s = mesh.segmentCount;
  edgeCount = s;
  edges.resize(s);
  edgeStore_.build(s, [&](size_t j, QLEdge& e) {
    e.index = static_cast<int32_t>(j);
    e.pointIndices[0] = mesh.segments[2 * j];
    e.pointIndices[1] = mesh.segments[2 * j + 1];
    e.first = points[e.pointIndices[0]];
    e.second = points[e.pointIndices[1]];
    edges[j] = &e;
  });
  groupByOwner(
      pointCount, s,
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j) {
          const uint32_t edge = static_cast<uint32_t>(j);
          emit(static_cast<uint32_t>(mesh.segments[2 * j]), edge);
          emit(static_cast<uint32_t>(mesh.segments[2 * j + 1]), edge);
        }
      },
      lists.pointEdges);
  fillPool(lists.pointEdges, edgeStore_, pointEdgePool_);
  side_.ends.assign(mesh.segments, mesh.segments + 2 * static_cast<size_t>(s));
  side_.edgeOthers.resize(pointEdgePool_.size());
  forEachChunk(pointCount, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      pointStore_[i].edges = spanOf(lists.pointEdges.start, pointEdgePool_, i);
      for (uint32_t k = lists.pointEdges.start[i]; k < lists.pointEdges.start[i + 1]; ++k) {
        const uint32_t e = lists.pointEdges.items[k];
        const int32_t a = mesh.segments[2 * e], b = mesh.segments[2 * e + 1];
        side_.edgeOthers[k] = a == static_cast<int32_t>(i) ? b : a;
      }
    }
  });
}

// B5: triangle records, their normals, and each point's `triangles`.
void QLGeometry::buildTriangles(const QLMeshArrays& mesh, BuildLists& lists) {
  const uint32_t t = mesh.triangleCount;
  side_.corners.assign(mesh.triangles, mesh.triangles + 3 * static_cast<size_t>(t));
  side_.triangleNormals.resize(t);
  triangles.resize(t);
  const QLVector3* pos = side_.positions.data();
  triangleStore_.build(t, [&](size_t j, QLTriangle& tri) {
    tri.index = static_cast<int32_t>(j);
    for (int k = 0; k < 3; ++k) {
      tri.pointIndices[k] = mesh.triangles[3 * j + k];
      tri.points[k] = points[tri.pointIndices[k]];
    }
    tri.normal = triangleNormal(pos[tri.pointIndices[0]], pos[tri.pointIndices[1]],
                                pos[tri.pointIndices[2]]);
    side_.triangleNormals[j] = tri.normal;
    triangles[j] = &tri;
  });
  groupByOwner(
      pointCount, 3 * static_cast<size_t>(t),
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j)
          emit(static_cast<uint32_t>(mesh.triangles[j]), static_cast<uint32_t>(j / 3));
      },
      lists.pointTriangles);
  fillPool(lists.pointTriangles, triangleStore_, pointTrianglePool_);
  forEachChunk(
      pointCount,
      [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
          pointStore_[i].triangles = spanOf(lists.pointTriangles.start, pointTrianglePool_, i);
      },
      kCheapLoop);
}

// B6: polygon records, each polygon's `edges` and each edge's `polygons`.
void QLGeometry::buildPolygons(const QLMeshArrays& mesh, BuildLists& lists) {
  const uint32_t p = mesh.polygonCount;
  // Polygon j's point indices are polygonIndexPool_[first[j] .. first[j + 1]).
  QLPool<uint32_t> first(mesh.polygonCounts, mesh.polygonCounts + p);
  first.push_back(0);
  polygonIndexPool_.assign(mesh.polygonIndices, mesh.polygonIndices + countsToOffsets(first));
  polygons.resize(p);
  polygonStore_.build(p, [&](size_t j, QLPolygon& poly) {
    poly.index = static_cast<int32_t>(j);
    poly.pointIndices =
        QLSpan<int32_t>(polygonIndexPool_.data() + first[j], first[j + 1] - first[j]);
    polygons[j] = &poly;
  });

  // Walking the polygon's points, and each point's edges, an edge is taken where it is first
  // met (at the first of its ends in the polygon's list, once for a loop listed twice) when
  // its ends occur twice in the polygon together (a loop: its point occurs twice).
  const uint32_t* pointEdgeStart = lists.pointEdges.start.data();
  const uint32_t* pointEdges = lists.pointEdges.items.data();
  const int32_t* edgeOthers = side_.edgeOthers.data();
  std::vector<PolygonPoints> polygonPoints(chunkCount(p));
  QLIndexLists& polygonEdges = lists.polygonEdges;
  fillLists(p, polygonEdges.start, polygonEdges.items, [&](size_t c, uint32_t j, auto&& put) {
    const QLSpan<int32_t> corners = polygonStore_[j].pointIndices;
    PolygonPoints& inPolygon = polygonPoints[c];
    inPolygon.reset(corners.data(), corners.size());
    if (inPolygon.distinct()) {
      // Every corner occurs once: an edge is taken at its first end, when the other end is a
      // later corner (a loop never is).
      for (uint32_t q = 0; q < corners.size(); ++q) {
        const int32_t i = corners[q];
        for (uint32_t k = pointEdgeStart[i]; k < pointEdgeStart[i + 1]; ++k)
          if (inPolygon.after(edgeOthers[k], q)) put(pointEdges[k]);
      }
      return;
    }
    for (uint32_t q = 0; q < corners.size(); ++q) {
      const int32_t i = corners[q];
      uint32_t occurrences, firstAt;
      inPolygon.find(i, occurrences, firstAt);
      if (firstAt != q) continue;  // all of the point's edges were met before
      const uint32_t begin = pointEdgeStart[i], end = pointEdgeStart[i + 1];
      for (uint32_t k = begin; k < end; ++k) {
        const uint32_t e = pointEdges[k];
        if (k != begin && pointEdges[k - 1] == e) continue;  // a loop's second entry
        const int32_t other = edgeOthers[k];
        uint32_t matches = occurrences;
        if (other != i) {
          uint32_t otherOccurrences, otherFirstAt;
          inPolygon.find(other, otherOccurrences, otherFirstAt);
          if (otherFirstAt < q) continue;  // met at the other end before
          matches += otherOccurrences;
        }
        if (matches == 2) put(e);
      }
    }
  });
  fillPool(polygonEdges, edgeStore_, polygonEdgePool_);
  forEachChunk(
      p,
      [&](size_t, size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
          polygonStore_[j].edges = spanOf(polygonEdges.start, polygonEdgePool_, j);
      },
      kCheapLoop);

  groupByOwner(
      edgeCount, p,
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j)
          for (const uint32_t* e = polygonEdges.begin(j); e != polygonEdges.end(j); ++e)
            emit(*e, static_cast<uint32_t>(j));
      },
      lists.edgePolygons);
  // The edges' `polygons` spans are set with their other lists (buildEdgeAdjacency).
  fillPool(lists.edgePolygons, polygonStore_, edgePolygonPool_);
}

// B7: per edge, adjacent triangles, boundary flag, polygon and point neighbours and
// continuations. The index lists are complete before any pool is filled, so the spans can
// point into the pools.
void QLGeometry::buildEdgeAdjacency(const QLMeshArrays& mesh, BuildLists& lists) {
  const int32_t* seg = mesh.segments;
  QLPool<uint32_t> triangleStart, polygonNeighbourStart, pointNeighbourStart, continuationStart;
  QLTriangle* const triangleBase = triangleStore_.data();
  QLEdge* const edgeBase = edgeStore_.data();
  fillLists(edgeCount, triangleStart, edgeTrianglePool_, [&](size_t, uint32_t e, auto&& put) {
    const uint32_t a = static_cast<uint32_t>(seg[2 * e]);
    const int32_t b = seg[2 * e + 1];
    for (const uint32_t* j = lists.pointTriangles.begin(a); j != lists.pointTriangles.end(a); ++j)
      for (int k = 0; k < 3; ++k)
        if (mesh.triangles[3 * *j + k] == b) put(triangleBase + *j);
  });
  fillLists(edgeCount, polygonNeighbourStart, polygonNeighbourPool_,
            [&](size_t, uint32_t e, auto&& put) {
              for (const uint32_t* poly = lists.edgePolygons.begin(e);
                   poly != lists.edgePolygons.end(e); ++poly)
                for (const uint32_t* f = lists.polygonEdges.begin(*poly);
                     f != lists.polygonEdges.end(*poly); ++f)
                  if (*f != e) put(edgeBase + *f);
            });
  fillLists(
      edgeCount, pointNeighbourStart, pointNeighbourPool_, [&](size_t, uint32_t e, auto&& put) {
        for (const int32_t end : {seg[2 * e], seg[2 * e + 1]})
          for (const uint32_t* f = lists.pointEdges.begin(end); f != lists.pointEdges.end(end); ++f)
            if (*f != e) put(edgeBase + *f);
      });
  buildContinuations(mesh, lists, continuationStart);
  // One pass over the edge records for all their lists.
  side_.boundary.resize(edgeCount);
  side_.faces.resize(2 * static_cast<size_t>(edgeCount));
  chunkEdges_.collect(edgeCount, boundaryEdges, [&](size_t i, std::vector<QLEdge*>& boundaries) {
    QLEdge& e = edgeStore_[i];
    e.triangles = spanOf(triangleStart, edgeTrianglePool_, i);
    e.isBoundary = e.triangles.size() > 1 ? 0 : 1;
    side_.boundary[i] = e.isBoundary;
    for (uint32_t k = 0; k < 2; ++k)
      side_.faces[2 * i + k] =
          e.isBoundary ? -1 : static_cast<int32_t>(e.triangles[k] - triangleBase);
    if (e.isBoundary) boundaries.push_back(&e);
    e.polygonNeighbours = spanOf(polygonNeighbourStart, polygonNeighbourPool_, i);
    e.pointNeighbours = spanOf(pointNeighbourStart, pointNeighbourPool_, i);
    e.continuations = spanOf(continuationStart, continuationPool_, i);
    e.polygons = spanOf(lists.edgePolygons.start, edgePolygonPool_, i);
  });
}

// B7.5: the straightest onward edge at each end that leaves the edge's own polygons, into
// continuationPool_ (edge i's list starts at start[i]).
void QLGeometry::buildContinuations(const QLMeshArrays& mesh, const BuildLists& lists,
                                    QLPool<uint32_t>& start) {
  const int32_t* seg = mesh.segments;
  const QLVector3* pos = side_.positions.data();
  const uint32_t* pointEdgeStart = lists.pointEdges.start.data();
  const uint32_t* pointEdges = lists.pointEdges.items.data();
  const int32_t* edgeOthers = side_.edgeOthers.data();
  // The winners beyond the second and beyond the first point of each edge, −1 for none.
  std::vector<int32_t> winners(2 * static_cast<size_t>(edgeCount));
  forEachChunk(edgeCount, [&](size_t, size_t begin, size_t end) {
    for (uint32_t e = static_cast<uint32_t>(begin); e < end; ++e) {
      // Whether edge f lies in one of e's polygons: whether it is one of their edges, listed
      // here when there are few, or else whether the two edges share a polygon.
      constexpr uint32_t kListed = 16;
      uint32_t own[kListed];
      uint32_t ownCount = 0;  // kListed + 1: more than that
      for (const uint32_t* poly = lists.edgePolygons.begin(e); poly != lists.edgePolygons.end(e);
           ++poly)
        for (const uint32_t* f = lists.polygonEdges.begin(*poly);
             f != lists.polygonEdges.end(*poly) && ownCount <= kListed; ++f)
          if (ownCount++ < kListed) own[ownCount - 1] = *f;
      auto excluded = [&](uint32_t f) {
        if (ownCount <= kListed) return std::find(own, own + ownCount, f) != own + ownCount;
        for (const uint32_t* p = lists.edgePolygons.begin(e); p != lists.edgePolygons.end(e); ++p)
          for (const uint32_t* q = lists.edgePolygons.begin(f); q != lists.edgePolygons.end(f); ++q)
            if (*p == *q) return true;
        return false;
      };
      // Winner at point `at`, looking away from point `from`; -1 for none. The angle is acos
      // of the clamped cosine, 0 when the lengths' product is below 1e-6. acos falls as the
      // cosine rises, so a cosine clearly above the best one's cannot give a greater angle and
      // one clearly below always does; only near a tie are the two angles computed and
      // compared (equal angles keep the earlier edge).
      auto straightest = [&](int32_t at, int32_t from) {
        constexpr float kTie = 1e-6f;
        const QLVector3 d1 = pos[from] - pos[at];
        const float length1 = length(d1);
        int32_t best = -1;
        float bestCos = 1.0f, bestAngle = 0.0f;  // no winner yet: an angle must exceed 0
        bool bestAngleKnown = true;
        for (uint32_t k = pointEdgeStart[at]; k < pointEdgeStart[at + 1]; ++k) {
          const uint32_t f = pointEdges[k];
          if (f == e || excluded(f)) continue;
          const QLVector3 d2 = pos[edgeOthers[k]] - pos[at];
          const float lengths = length1 * length(d2);
          if (lengths < kMinLength) continue;  // angle 0 never wins
          const float c = std::clamp(dot(d1, d2) / lengths, -1.0f, 1.0f);
          if (c > bestCos + kTie) continue;
          if (c < bestCos - kTie) {
            best = static_cast<int32_t>(f), bestCos = c, bestAngleKnown = false;
            continue;
          }
          if (!bestAngleKnown) bestAngle = std::acos(bestCos), bestAngleKnown = true;
          const float angle = std::acos(c);
          if (angle > bestAngle) best = static_cast<int32_t>(f), bestCos = c, bestAngle = angle;
        }
        return best;
      };
      const int32_t a = seg[2 * e], b = seg[2 * e + 1];
      winners[2 * static_cast<size_t>(e)] = straightest(b, a);
      winners[2 * static_cast<size_t>(e) + 1] = straightest(a, b);
    }
  });
  QLEdge* const edgeBase = edgeStore_.data();
  fillLists(edgeCount, start, continuationPool_, [&](size_t, uint32_t e, auto&& put) {
    for (size_t k = 2 * static_cast<size_t>(e); k < 2 * static_cast<size_t>(e) + 2; ++k)
      if (winners[k] >= 0) put(edgeBase + winners[k]);
  });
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
  visiblePoints.assign(points.begin(), points.end());
  visibleEdges.assign(edges.begin(), edges.end());
  forEachChunk(
      points.size(),
      [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) points[i]->visible = 1;
      },
      kCheapLoop);
  forEachChunk(
      edges.size(),
      [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) edges[i]->visible = 1;
      },
      kCheapLoop);
  visiblePointCount = pointCount;
  visibleEdgeCount = edgeCount;
}

bool QLGeometry::sideArraysReady() const {
  const size_t p = pointStore_.size(), e = edgeStore_.size(), t = triangleStore_.size();
  return ownsElements && points.size() == p && edges.size() == e && triangles.size() == t &&
         side_.positions.size() == p && side_.facingSigns.size() == p &&
         side_.pointEdgeStart.size() == p + 1 && side_.pointTriangleStart.size() == p + 1 &&
         side_.corners.size() == 3 * t && side_.triangleNormals.size() == t &&
         side_.ends.size() == 2 * e && side_.faces.size() == 2 * e && side_.boundary.size() == e;
}

void QLGeometry::SideArrays::clear() {
  positions.clear();
  facingSigns.clear();
  pointEdgeStart.clear();
  edgeOthers.clear();
  pointTriangleStart.clear();
  pointTriangles.clear();
  corners.clear();
  triangleNormals.clear();
  ends.clear();
  faces.clear();
  boundary.clear();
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
  auto hostCorners = [&](uint32_t j, uint32_t* corner) {
    if (!useHost) return false;
    const int32_t* idx = mesh.triangles + 3 * static_cast<size_t>(j);
    if (!indexInRange(idx[0], pointCount) || !indexInRange(idx[1], pointCount) ||
        !indexInRange(idx[2], pointCount))
      return false;
    for (int k = 0; k < 3; ++k) corner[k] = static_cast<uint32_t>(idx[k]);
    return true;
  };

  if (sideArraysReady()) {
    updateNormalsFromSideArrays(hostCorners);
    return;
  }

  // A view (whose records belong to its parent), or points read without a full build: the
  // records are read and written themselves.
  for (QLTriangle* tri : triangles) {
    const QLPoint* corner[3] = {tri->points[0], tri->points[1], tri->points[2]};
    uint32_t idx[3];
    if (hostCorners(static_cast<uint32_t>(tri->index), idx))
      for (int k = 0; k < 3; ++k) corner[k] = points[idx[k]];
    const QLVector3& p0 = corner[0]->position;
    const QLVector3 normal = triangleNormal(p0, corner[1]->position, corner[2]->position);
    const uint8_t front = dot(viewPosition - p0, normal) > 0.0f ? 1 : 0;
    if (!sameBits(tri->normal, normal)) tri->normal = normal;
    if (tri->frontFacing != front) tri->frontFacing = front;
  }
  for (QLPoint* p : visiblePoints) updatePointNormal(*p);
}

void QLGeometry::updatePointNormal(QLPoint& p) {
  QLVector3 sum;
  for (const QLTriangle* tri : p.triangles) sum += tri->normal;
  const QLVector3 normal = normalizeIfLong(sum);
  if (!sameBits(p.normal, normal)) p.normal = normal;
  uint8_t off = 0;
  for (const QLEdge* e : p.edges) {
    const QLPoint* other = e->pointIndices[0] == p.index ? e->second : e->first;
    if (std::fabs(dot(normal, other->position - p.position)) > 0.5f) {
      off = 1;
      break;
    }
  }
  if (p.offTangent != off) p.offTangent = off;
}

template <class HostCorners>
void QLGeometry::updateNormalsFromSideArrays(HostCorners hostCorners) {
  const QLVector3* pos = side_.positions.data();
  const int32_t* corners = side_.corners.data();
  QLVector3* triangleNormals = side_.triangleNormals.data();
  forEachChunk(triangleStore_.size(), [&](size_t, size_t begin, size_t end) {
    for (uint32_t j = static_cast<uint32_t>(begin); j < end; ++j) {
      uint32_t idx[3];
      if (!hostCorners(j, idx))
        for (int k = 0; k < 3; ++k) idx[k] = static_cast<uint32_t>(corners[3 * j + k]);
      const QLVector3& p0 = pos[idx[0]];
      const QLVector3 normal = triangleNormal(p0, pos[idx[1]], pos[idx[2]]);
      const uint8_t front = dot(viewPosition - p0, normal) > 0.0f ? 1 : 0;
      QLTriangle& tri = triangleStore_[j];
      if (!sameBits(tri.normal, normal)) tri.normal = normal;
      if (tri.frontFacing != front) tri.frontFacing = front;
      triangleNormals[j] = normal;
    }
  });

  const uint32_t* triStart = side_.pointTriangleStart.data();
  const uint32_t* tris = side_.pointTriangles.data();
  const uint32_t* edgeStart = side_.pointEdgeStart.data();
  const int32_t* others = side_.edgeOthers.data();
  forEachChunk(visiblePoints.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      QLPoint* p = visiblePoints[v];
      const size_t i = storeIndex(p);
      if (i == SIZE_MAX) {  // not a record of this geometry's store
        updatePointNormal(*p);
        continue;
      }
      QLVector3 sum;
      for (uint32_t k = triStart[i]; k < triStart[i + 1]; ++k) sum += triangleNormals[tris[k]];
      const QLVector3 normal = normalizeIfLong(sum);
      if (!sameBits(p->normal, normal)) p->normal = normal;
      uint8_t off = 0;
      for (uint32_t k = edgeStart[i]; k < edgeStart[i + 1]; ++k)
        if (std::fabs(dot(normal, pos[others[k]] - pos[i])) > 0.5f) {
          off = 1;
          break;
        }
      if (p->offTangent != off) p->offTangent = off;
    }
  });
}

}  // namespace quillo
