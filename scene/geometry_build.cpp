// The full build of QLGeometry from the host arrays: the records, their adjacency lists, the
// index lists and per-element state the passes read, and the sub-geometry views.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "frame/log.h"
#include "scene/geometry.h"
#include "scene/geometry_detail.h"
#include "scene/index_lists.h"
#include "scene/visibility.h"

namespace quillo {

// The full build computes the adjacency over flat arrays (host indices, the frame arrays of
// positions and far ends, the index lists) and writes each record block in one pass over its
// owners: walking the records neighbour by neighbour would make a big mesh's build wait on
// memory at every step. Every step runs in chunks on a big mesh (base/parallel.h) and gives
// the lists of one loop. The lists are kept in index form only (the records reach them
// through their geometry); the points' lists end up in the frame arrays.
struct QLGeometry::BuildLists {
  QLIndexLists pointEdges;      // edges at each point, in edge order
  QLIndexLists pointTriangles;  // triangles at each point, in triangle order
};

namespace {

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

// The normals of triangles [begin, end) into normals[begin .. end), each as triangleNormal
// gives it. Four are worked out at once in the lanes of a register: their square roots and
// quotients are rounded as the single ones are.
void triangleNormals(const QLVector3* pos, const int32_t* corners, size_t begin, size_t end,
                     float area, QLVector3* normals) {
  size_t j = begin;
#if defined(__SSE2__) || defined(_M_X64)
  for (; j + 4 <= end; j += 4) {
    alignas(16) float x[4], y[4], z[4];
    for (size_t l = 0; l < 4; ++l) {
      const int32_t* c = corners + 3 * (j + l);
      const QLVector3 n = cross(pos[c[0]] - pos[c[1]], pos[c[0]] - pos[c[2]]);
      x[l] = n.x, y[l] = n.y, z[l] = n.z;
    }
    const __m128 vx = _mm_load_ps(x), vy = _mm_load_ps(y), vz = _mm_load_ps(z);
    const __m128 len = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
    // A normal not longer than kMinLength·area (or NaN) is divided by `area` (1 for a model
    // of size 1, which leaves it as it is).
    const __m128 longer = _mm_cmpgt_ps(len, _mm_set1_ps(kMinLength * area));
    const __m128 divisor =
        _mm_or_ps(_mm_and_ps(longer, len), _mm_andnot_ps(longer, _mm_set1_ps(area)));
    _mm_store_ps(x, _mm_div_ps(vx, divisor));
    _mm_store_ps(y, _mm_div_ps(vy, divisor));
    _mm_store_ps(z, _mm_div_ps(vz, divisor));
    for (size_t l = 0; l < 4; ++l) normals[j + l] = {x[l], y[l], z[l]};
  }
#endif
  for (; j < end; ++j) {
    const int32_t* c = corners + 3 * j;
    normals[j] = triangleNormal(pos[c[0]], pos[c[1]], pos[c[2]], area);
  }
}

// The unit of a model (modelUnit) from the bounds of the points that are corners of its
// triangles: loose points and segments make no surface larger. [lo, hi], the bounds of all its
// points, for a mesh without triangles.
float surfaceUnit(const QLVector3* pos, const int32_t* corners, size_t cornerCount,
                  const QLVector3& lo, const QLVector3& hi) {
  if (cornerCount == 0) return modelUnit(lo, hi);
  const size_t chunks = chunkCount(cornerCount);
  QLVector3 bounds[2 * kMostChunks];  // a rebuild allocates nothing for it
  for (size_t c = 0; c < chunks; ++c) resetBounds(bounds[2 * c], bounds[2 * c + 1]);
  forEachChunkOf(cornerCount, chunks, [&](size_t c, size_t begin, size_t end) {
    QLVector3 clo = bounds[2 * c], chi = bounds[2 * c + 1];
    for (size_t k = begin; k < end; ++k) growBounds(clo, chi, pos[corners[k]]);
    bounds[2 * c] = clo, bounds[2 * c + 1] = chi;
  });
  QLVector3 surfaceLo, surfaceHi;
  resetBounds(surfaceLo, surfaceHi);
  for (size_t c = 0; c < chunks; ++c)
    joinBounds(surfaceLo, surfaceHi, bounds[2 * c], bounds[2 * c + 1]);
  return modelUnit(surfaceLo, surfaceHi);
}

}  // namespace

bool QLGeometry::rebuild(const QLMeshArrays& mesh) {
  // The views made below take the lists of the views they replace, so that a rebuild of the
  // same mesh allocates nothing for them.
  std::vector<ViewLists> viewLists = takeViewLists();
  clear();
  built = 0;
  builtPolygonCount_ = 0;
  builtPolygonIndexCount_ = 0;
  const std::string problem = findInconsistency(mesh);
  if (!problem.empty()) {
    logMessage("Quillo: cannot build the mesh topology: " + problem + ".", LogSeverity::Error);
    return false;
  }
  buildSubGeometries(mesh, std::move(viewLists));
  // The build marks every point visible: its records are made so.
  readPositions(mesh, true);
  modelUnit_ = surfaceUnit(frame_.positions.data(), mesh.triangles, 3 * size_t{mesh.triangleCount},
                           boundsMin, boundsMax);
  // The points' lists are made in the frame's arrays, whose capacity stays between builds.
  BuildLists lists;
  swapPointLists(lists);
  buildTriangles(mesh, lists);
  buildEdges(mesh, lists);
  buildPolygons(mesh, lists);
  groupScratch_.release();
  // The points' lists are read by the passes and the records alike.
  swapPointLists(lists);
  built = 1;
  builtPolygonCount_ = mesh.polygonCount;
  builtPolygonIndexCount_ = mesh.polygonIndexCount;
  fillViews();
  normalsFromBuiltCorners_ = true;  // buildTriangles
  // The build has set every point's and edge's `visible` (as markAllVisible would, without
  // another pass over the records).
  listAllVisible(*this);
  return true;
}

void QLGeometry::swapPointLists(BuildLists& lists) {
  frame_.pointEdgeStart.swap(lists.pointEdges.start);
  frame_.pointEdges.swap(lists.pointEdges.items);
  frame_.pointTriangleStart.swap(lists.pointTriangles.start);
  frame_.pointTriangles.swap(lists.pointTriangles.items);
}

void QLGeometry::buildSubGeometries(const QLMeshArrays& mesh, std::vector<ViewLists>&& spare) {
  destroyViews();
  ownsElements = 1;
  if (mesh.subGeometryCount == 0 || !mesh.subGeometries) {
    flat = 1;
    return;
  }
  flat = 0;
  subGeometries.reserve(mesh.subGeometryCount);
  uint32_t pointSum = 0, segments = 0, tris = 0;
  for (uint32_t i = 0; i < mesh.subGeometryCount; ++i) {
    const QLSubGeometryCounts& c = mesh.subGeometries[i];
    QLGeometry* view = new QLGeometry;
    view->subIndex = static_cast<int32_t>(i);
    view->flat = 1;
    view->ownsElements = 0;
    view->parent_ = this;
    view->pointCount = c.pointCount;
    view->edgeCount = c.segmentCount;
    view->triangleCount = c.triangleCount;
    view->pointOffset = static_cast<int32_t>(pointSum);
    view->edgeOffset = static_cast<int32_t>(segments);
    view->triangleOffset = static_cast<int32_t>(tris);
    if (i < spare.size()) {
      spare[i].points.clear(), spare[i].edges.clear(), spare[i].triangles.clear();
      view->points.swap(spare[i].points);
      view->edges.swap(spare[i].edges);
      view->triangles.swap(spare[i].triangles);
    }
    pointSum += c.pointCount, segments += c.segmentCount, tris += c.triangleCount;
    subGeometries.push_back(view);
  }
}

// Edge records with their triangles and boundary flags, each point's `edges` (a counting sort
// by point keeps edge order), and the edges' ends and far ends in the frame arrays. Expects the
// points' triangles (buildTriangles).
void QLGeometry::buildEdges(const QLMeshArrays& mesh, BuildLists& lists) {
  const uint32_t s = mesh.segmentCount;
  const int32_t* seg = mesh.segments;
  // Most edges have one or two triangles: the lists then grow into one block.
  frame_.edgeTriangles.reserve(2 * static_cast<size_t>(s));
  fillLists(s, frame_.edgeTriangleStart, frame_.edgeTriangles, [&](size_t, uint32_t e, auto&& put) {
    // The triangles at both ends, once for each pair of corners at the two ends.
    // Both ends' lists run in triangle order and hold a triangle once per corner
    // there, so the two lists are merged (without reading the triangles' corners).
    const uint32_t a = static_cast<uint32_t>(seg[2 * e]), b = static_cast<uint32_t>(seg[2 * e + 1]);
    const uint32_t *i = lists.pointTriangles.begin(a), *iEnd = lists.pointTriangles.end(a);
    const uint32_t *j = lists.pointTriangles.begin(b), *jEnd = lists.pointTriangles.end(b);
    while (i != iEnd && j != jEnd) {
      if (*i != *j) {
        *i < *j ? ++i : ++j;
        continue;
      }
      const uint32_t triangle = *i;
      uint32_t atA = 0, atB = 0;
      for (; i != iEnd && *i == triangle; ++i) ++atA;
      for (; j != jEnd && *j == triangle; ++j) ++atB;
      for (uint32_t r = atA * atB; r > 0; --r) put(triangle);
    }
  });
  const uint32_t* triangleStart = frame_.edgeTriangleStart.data();
  frame_.boundary.resize(s);
  edgeCount = s;
  edges.resize(s);
  frame_.resetEdges(s);
  frame_.ends.resize(2 * static_cast<size_t>(s));
  // Point record i is pointStore_[i] (as points[i] lists it).
  QLPoint* const pointBase = pointStore_.data();
  // Records made in one loop count the points' ends for the counting sort below.
  const bool counted = chunkCount(s) == 1 && groupsInOneLoop(pointCount, s);
  if (counted) lists.pointEdges.start.assign(static_cast<size_t>(pointCount) + 1, 0);
  uint32_t* const endsAt = counted ? lists.pointEdges.start.data() : nullptr;
  edgeStore_.build(s, [&](size_t j, QLEdge& e) {
    e.index = static_cast<int32_t>(j);
    for (size_t k = 0; k < 2; ++k) {
      e.pointIndices[k] = frame_.ends[2 * j + k] = mesh.segments[2 * j + k];
      if (endsAt) ++endsAt[e.pointIndices[k]];
    }
    e.first = pointBase + e.pointIndices[0];
    e.second = pointBase + e.pointIndices[1];
    edges[j] = &e;
    frame_.initEdge(j);
    e.visible = frame_.edgeVisible[j] = 1;
    e.isBoundary = frame_.boundary[j] = triangleStart[j + 1] - triangleStart[j] > 1 ? 0 : 1;
  });
  chunkEdges_.collect(s, boundaryEdges, [&](size_t i, std::vector<QLEdge*>& boundaries) {
    if (frame_.boundary[i]) boundaries.push_back(&edgeStore_[i]);
  });
  // The far ends are written as the edges are placed, while the segment is at hand (on one
  // chunk the segments are then read in order).
  frame_.edgeOthers.resize(2 * static_cast<size_t>(s));
  int32_t* const others = frame_.edgeOthers.data();
  groupByOwner(
      pointCount, s,
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j) {
          const uint32_t edge = static_cast<uint32_t>(j);
          emit(static_cast<uint32_t>(seg[2 * j]), edge);
          emit(static_cast<uint32_t>(seg[2 * j + 1]), edge);
        }
      },
      lists.pointEdges, groupScratch_,
      [seg, others](uint32_t at, uint32_t e, uint32_t k) {
        const int32_t a = seg[2 * static_cast<size_t>(e)], b = seg[2 * static_cast<size_t>(e) + 1];
        others[k] = a == static_cast<int32_t>(at) ? b : a;
      },
      counted);
}

// Triangle records, their normals, and each point's `triangles`.
void QLGeometry::buildTriangles(const QLMeshArrays& mesh, BuildLists& lists) {
  const uint32_t t = mesh.triangleCount;
  frame_.corners.resize(3 * static_cast<size_t>(t));
  frame_.triangleNormals.resize(t);
  frame_.resetTriangles(t);
  triangles.resize(t);
  const QLVector3* pos = frame_.positions.data();
  QLPoint* const pointBase = pointStore_.data();
  // Records made in one loop count the points' corners for the counting sort below.
  const size_t cornerCount = 3 * static_cast<size_t>(t);
  const bool counted = chunkCount(t) == 1 && groupsInOneLoop(pointCount, cornerCount);
  if (counted) lists.pointTriangles.start.assign(static_cast<size_t>(pointCount) + 1, 0);
  uint32_t* const cornersAt = counted ? lists.pointTriangles.start.data() : nullptr;
  auto fill = [&](size_t j, QLTriangle& tri) {
    tri.index = static_cast<int32_t>(j);
    for (size_t k = 0; k < 3; ++k) {
      tri.pointIndices[k] = frame_.corners[3 * j + k] = mesh.triangles[3 * j + k];
      tri.points[k] = pointBase + tri.pointIndices[k];
      if (cornersAt) ++cornersAt[tri.pointIndices[k]];
    }
    tri.normal = frame_.triangleNormals[j];
    frame_.initTriangle(j);
    triangles[j] = &tri;
  };
  const int32_t* corners = mesh.triangles;
  QLVector3* normals = frame_.triangleNormals.data();
  const float area = modelUnit_ * modelUnit_;
  triangleStore_.buildInRuns(
      t,
      [=](size_t begin, size_t end) { triangleNormals(pos, corners, begin, end, area, normals); },
      fill);
  groupByOwner(
      pointCount, cornerCount,
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j)
          emit(static_cast<uint32_t>(mesh.triangles[j]), static_cast<uint32_t>(j / 3));
      },
      lists.pointTriangles, groupScratch_, [](uint32_t, uint32_t, uint32_t) {}, counted);
}

void QLGeometry::createPolygonRecords(const QLMeshArrays& mesh) {
  const uint32_t p = mesh.polygonCount;
  // Polygon j's point indices are polygonIndexPool_[first[j] .. first[j + 1]).
  QLPool<uint32_t>& first = polygonStart_;
  first.resize(static_cast<size_t>(p) + 1);
  first[p] = countsToOffsets(mesh.polygonCounts, p, first.data());
  polygonIndexPool_.resize(first[p]);
  forEachChunk(
      polygonIndexPool_.size(),
      [&](size_t, size_t begin, size_t end) {
        std::copy(mesh.polygonIndices + begin, mesh.polygonIndices + end,
                  polygonIndexPool_.begin() + static_cast<std::ptrdiff_t>(begin));
      },
      kCheapLoop);
  polygons.resize(p);
  polygonStore_.build(p, [&](size_t j, QLPolygon& poly) {
    poly.index = static_cast<int32_t>(j);
    poly.pointIndices =
        QLSpan<int32_t>(polygonIndexPool_.data() + first[j], first[j + 1] - first[j]);
    polygons[j] = &poly;
  });
}

// Polygon records, each polygon's `edges` and each edge's `polygons`.
void QLGeometry::buildPolygons(const QLMeshArrays& mesh, BuildLists& lists) {
  createPolygonRecords(mesh);
  const uint32_t p = mesh.polygonCount;
  const QLPool<uint32_t>& first = polygonStart_;
  // Walking the polygon's points, and each point's edges, an edge is taken where it is first
  // met (at the first of its ends in the polygon's list, once for a loop listed twice) when
  // its ends occur twice in the polygon together (a loop: its point occurs twice).
  const uint32_t* pointEdgeStart = lists.pointEdges.start.data();
  const uint32_t* pointEdges = lists.pointEdges.items.data();
  const int32_t* edgeOthers = frame_.edgeOthers.data();
  std::vector<PolygonPoints> polygonPoints(chunkCount(p));
  QLIndexLists& polygonEdges = polygonEdges_;
  polygonEdges.items.reserve(mesh.polygonIndexCount);  // about one edge per corner
  // Filled in one loop, the lists count the edges' polygons for the counting sort below.
  const bool counted = chunkCount(p) == 1 && groupsInOneLoop(edgeCount, p);
  if (counted) edgePolygons_.start.assign(static_cast<size_t>(edgeCount) + 1, 0);
  uint32_t* const polygonsAt = counted ? edgePolygons_.start.data() : nullptr;
  const int32_t* const pool = polygonIndexPool_.data();
  fillLists(p, polygonEdges.start, polygonEdges.items, [&](size_t c, uint32_t j, auto&& putEdge) {
    auto put = [&](uint32_t e) {
      putEdge(e);
      if (polygonsAt) ++polygonsAt[e];
    };
    // The polygon's points as its record lists them, read from the pool (the records are
    // not read again).
    const QLSpan<const int32_t> corners(pool + first[j], first[j + 1] - first[j]);
    PolygonPoints& inPolygon = polygonPoints[c];
    inPolygon.reset(corners.data(), corners.size());
    if (inPolygon.distinct()) {
      // Every corner occurs once: an edge is taken at its first end, when the other end is a
      // later corner (a loop never is; the last corner has none). The lists are read through
      // copies local to this loop, which the stores of the puts cannot reach: they stay in
      // registers.
      const uint32_t* const starts = pointEdgeStart;
      const uint32_t* const edgesAt = pointEdges;
      const int32_t* const others = edgeOthers;
      const int32_t* const cornerList = corners.data();
      const uint32_t n = corners.size();
      for (uint32_t q = 0; q + 1 < n; ++q) {
        const int32_t i = cornerList[q];
        const uint32_t end = starts[i + 1];
        for (uint32_t k = starts[i]; k < end; ++k) {
          const int32_t other = others[k];
          bool later = false;
          for (uint32_t r = q + 1; r < n; ++r) later |= cornerList[r] == other;
          if (later) put(edgesAt[k]);
        }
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
  groupByOwner(
      edgeCount, p,
      [&](size_t begin, size_t end, auto&& emit) {
        for (size_t j = begin; j < end; ++j)
          for (const uint32_t* e = polygonEdges.begin(j); e != polygonEdges.end(j); ++e)
            emit(*e, static_cast<uint32_t>(j));
      },
      edgePolygons_, groupScratch_, [](uint32_t, uint32_t, uint32_t) {}, counted);
}

QLContinuationInput QLGeometry::continuationInput() const {
  QLContinuationInput in;
  in.pointCount = pointCount, in.edgeCount = edgeCount, in.polygonCount = builtPolygonCount_;
  in.positions = frame_.positions.data();
  in.pointEdgeStart = frame_.pointEdgeStart.data();
  in.pointEdges = frame_.pointEdges.data();
  in.edgeOthers = frame_.edgeOthers.data();
  in.edgeEnds = frame_.ends.data();
  in.edgePolygonStart = edgePolygons_.start.data();
  in.edgePolygons = edgePolygons_.items.data();
  in.minProduct = kMinLength * modelUnit_ * modelUnit_;
  return in;
}

// Each view lists its consecutive range of the parent's records.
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

}  // namespace quillo
