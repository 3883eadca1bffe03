// Mesh topology built from host geometry arrays: points, edges, triangles, polygons,
// their adjacency, the per-element flags of the feature passes and the sub-geometry views.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "scene/parallel.h"
#include "scene/storage.h"
#include "scene/vector.h"

namespace XSI {
class CICEGeometry;
}

namespace quillo {

class QLCamera;
struct QLPoint;
struct QLEdge;
class QLTriangle;
struct QLPolygon;
struct QLIntersectionScratch;

// A fixed run of elements inside an array owned by a QLGeometry: pointer + count.
// QLPolygon::pointIndices is one; it stays valid until the next `rebuild` or `clear`.
template <class T>
class QLSpan {
 public:
  QLSpan() = default;
  QLSpan(T* data, uint32_t count) : data_(data), count_(count) {}
  T* begin() const { return data_; }
  T* end() const { return data_ + count_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](uint32_t i) const { return data_[i]; }
  T* data() const { return data_; }

 private:
  T* data_ = nullptr;
  uint32_t count_ = 0;
};

// An adjacency list of a QLGeometry as record pointers: the records named by 32-bit indices,
// read from one or more runs of an index pool. Run g of `groups` is
// items[runStart[g] .. runStart[g + 1]) (or one run given by its bounds); the runs are read in
// order and an index equal to `skip` is left out. So one range type serves a stored list (one
// run), a fixed pair with a mark for "none" (one run of two, skipping the mark), the edges of an
// edge's polygons without the edge itself (one run per polygon) and the edges at an edge's two
// ends without it (two runs). Iterating yields T*. A range and its iterators are small values that
// read the geometry's pools: they stay valid until the next `rebuild` or `clear`, also when
// the range they came from is gone.
template <class T>
class QLRecordRange {
  struct Runs {
    uint32_t group(uint32_t g) const { return groups ? groups[g] : own[g]; }
    uint32_t runBegin(uint32_t g) const { return runStart ? runStart[group(g)] : own[0]; }
    uint32_t runEnd(uint32_t g) const { return runStart ? runStart[group(g) + 1] : own[1]; }
    const uint32_t* groups = nullptr;  // null: the groups are `own`
    // The groups given by value, or without runStart the bounds of the one run.
    uint32_t own[2] = {0, 0};
    uint32_t groupCount = 0;
    const uint32_t* runStart = nullptr;
    const uint32_t* items = nullptr;
    T* base = nullptr;
    uint32_t skip = 0;
  };

 public:
  static constexpr uint32_t kNoSkip = 0xffffffffu;

  class iterator {
   public:
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    T* operator*() const { return runs_.base + runs_.items[k_]; }
    iterator& operator++() {
      ++k_;
      settle();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of the same list compare by position.
    bool operator==(const iterator& o) const { return group_ == o.group_ && k_ == o.k_; }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    friend class QLRecordRange;
    iterator(const Runs& runs, uint32_t group) : runs_(runs), group_(group) {
      if (group_ < runs_.groupCount) {
        k_ = runs_.runBegin(group_);
        settle();
      }
    }
    // Moves on to the next entry that is not skipped, across runs; past the last run the
    // iterator equals end().
    void settle() {
      for (;;) {
        if (k_ < runs_.runEnd(group_)) {
          if (runs_.items[k_] != runs_.skip) return;
          ++k_;
          continue;
        }
        if (++group_ == runs_.groupCount) {
          k_ = 0;
          return;
        }
        k_ = runs_.runBegin(group_);
      }
    }
    Runs runs_;
    uint32_t group_ = 0;
    uint32_t k_ = 0;
  };

  QLRecordRange() = default;
  // Runs of the `count` groups listed at `groups`.
  QLRecordRange(const uint32_t* groups, uint32_t count, const uint32_t* runStart,
                const uint32_t* items, T* base, uint32_t skip = kNoSkip) {
    runs_.groups = groups, runs_.groupCount = count;
    runs_.runStart = runStart, runs_.items = items, runs_.base = base, runs_.skip = skip;
  }
  // Runs of the one or two groups given by value.
  QLRecordRange(std::initializer_list<uint32_t> groups, const uint32_t* runStart,
                const uint32_t* items, T* base, uint32_t skip = kNoSkip) {
    assert(groups.size() <= 2);
    for (uint32_t v : groups) runs_.own[runs_.groupCount++] = v;
    runs_.runStart = runStart, runs_.items = items, runs_.base = base, runs_.skip = skip;
  }

  // The one run items[begin .. end).
  QLRecordRange(uint32_t begin, uint32_t end, const uint32_t* items, T* base,
                uint32_t skip = kNoSkip) {
    runs_.own[0] = begin, runs_.own[1] = end, runs_.groupCount = 1;
    runs_.items = items, runs_.base = base, runs_.skip = skip;
  }

  iterator begin() const { return iterator(runs_, 0); }
  iterator end() const {
    iterator e;
    e.group_ = runs_.groupCount;
    return e;
  }
  // Counted by walking the runs.
  uint32_t size() const {
    uint32_t n = 0;
    for (auto it = begin(), e = end(); it != e; ++it) ++n;
    return n;
  }
  bool empty() const { return begin() == end(); }
  // Entry i, found by walking the runs. Precondition: i < size().
  T* operator[](uint32_t i) const {
    auto it = begin();
    while (i-- > 0) ++it;
    return *it;
  }

 private:
  Runs runs_;
};

// Counts of one host sub-geometry; the whole geometry lists the sub-geometries'
// points, segments and triangles consecutively, in sub-geometry order.
struct QLSubGeometryCounts {
  uint32_t pointCount = 0;
  uint32_t segmentCount = 0;
  uint32_t triangleCount = 0;
};

// Read-only view of the host arrays a topology is built from. Nothing is owned;
// the arrays must stay alive for the call that takes the view.
struct QLMeshArrays {
  uint32_t pointCount = 0;
  const double* positions = nullptr;  // 3·pointCount doubles, x y z per point
  uint32_t segmentCount = 0;
  const int32_t* segments = nullptr;  // 2·segmentCount point indices
  uint32_t triangleCount = 0;
  const int32_t* triangles = nullptr;  // 3·triangleCount point indices
  uint32_t polygonCount = 0;
  const int32_t* polygonCounts = nullptr;  // point count of each polygon
  uint32_t polygonIndexCount = 0;
  // Concatenated point indices of all polygons: counts {4, 3} and indices
  // {0, 1, 2, 3, 2, 1, 4} are the quad 0-1-2-3 and the triangle 2-1-4.
  const int32_t* polygonIndices = nullptr;
  uint32_t subGeometryCount = 0;  // 0 when the geometry is one piece
  const QLSubGeometryCounts* subGeometries = nullptr;
};

// Fills a view of the arrays of an open host geometry. `subGeometryStorage` receives
// the sub-geometry counts (the view points into it); its capacity is kept between calls.
QLMeshArrays readMeshArrays(const XSI::CICEGeometry& geometry,
                            std::vector<QLSubGeometryCounts>& subGeometryStorage);

// The adjacency lists of the records are kept by their geometry in 32-bit index pools and
// read through it, with the same entries in the same order:
//   point's `edges`                QLGeometry::edgesOf(point)
//   point's `triangles`            QLGeometry::trianglesOf(point)
//   edge's `triangles`             QLGeometry::trianglesOf(edge)
//   edge's `polygons`              QLGeometry::polygonsOf(edge)
//   edge's `continuations`         QLGeometry::continuationsOf(edge)
//   edge's `pointNeighbours`       QLGeometry::pointNeighboursOf(edge), made from the ends' edges
//   edge's `polygonNeighbours`     QLGeometry::polygonNeighboursOf(edge), made from the edges of
//                                  the edge's polygons
//   polygon's `edges`              QLGeometry::edgesOf(polygon)
// The examples below use the quad with segments 0-1, 1-2, 2-3, 3-0 and triangles (0,1,2),
// (0,2,3).

// One mesh point. Lists: its edges in edge order (point 0 of the quad: {0, 3}; an edge
// from the point to itself is listed twice) and its triangles in triangle order (a
// triangle that uses the point twice is listed twice; the quad's point 2: {0, 1}, point 1: {0}).
struct QLPoint {
  int32_t index = 0;  // point index (global index in a geometry with views)
  uint8_t offTangent = 0;  // 1: an edge neighbour lies > 0.5 units off the tangent plane
  float facing = 0.0f;     // written by computePointFacing
  int32_t facingSign = 0;  // -1 when facing < 0, else +1 (written by computePointFacing)
  QLVector3 position;
  QLVector3 normal;     // written by updateNormals for visible points
  uint8_t visible = 0;  // written by cull / markAllVisible, cleared by resetVisibility
  uint8_t emitted = 0;  // lighter mark, cleared by resetLighterMarks
};

// One host segment. Lists:
// - triangles: those containing both ends, in the order of the first point's triangles
//   (quad: edge 0-1 lists {0}; a closed manifold edge lists exactly two);
// - pointNeighbours: the other edges at the first point, then the other edges at the second
//   point, each group in edge order (quad: edge 0 (0-1) lists {3, 1});
// - polygonNeighbours: the other edges of every polygon containing this edge, polygon after
//   polygon, each in the order of the polygon's `edges` (quad: edge 0 lists {3, 1, 2});
// - continuations, 0 to 2 entries: the straightest onward edge at the second point, then at
//   the first point, skipping every edge of this edge's own polygons. On a row of points
//   0, 1, 2, 3 of a flat grid, the edge from 2 to 1 lists {edge 1-0, edge 2-3} (the collinear
//   edges beyond 1, then beyond 2); empty on a lone quad;
// - polygons: those containing this edge, in polygon order (quad: edge 0 lists {0}).
struct QLEdge {
  int32_t index = 0;  // segment index
  // First and second point index, as the host lists them: segment 3 of the quad is {3, 0}.
  int32_t pointIndices[2] = {0, 0};
  uint8_t visited = 0;  // chaining mark
  // Feature point on the edge as the weight of the first point:
  // position = t·first + (1 − t)·second. −1 until a pass sets it.
  float t = -1.0f;
  uint8_t isIntersection = 0;  // markIntersectionEdges
  uint8_t inCluster = 0;       // cluster node
  uint8_t isBoundary = 0;      // full build: fewer than two adjacent triangles
  uint8_t isCrease = 0;        // markCreaseEdges
  uint8_t isSilhouette = 0;    // testSilhouette
  uint8_t visible = 0;         // cull / markAllVisible
  QLPoint* first = nullptr;    // record of pointIndices[0]
  QLPoint* second = nullptr;   // record of pointIndices[1]

  // 0 when `visited`; otherwise the flag of the family of the line type code:
  // −4 isIntersection, −3 inCluster, −2 isBoundary, −1 isCrease, any other isSilhouette.
  uint8_t lineTypeFlag(int32_t type) const;
};

// One host triangle.
class QLTriangle {
 public:
  virtual ~QLTriangle() = default;

  // Corners in host order and their point indices: the quad's triangle 1 is (0, 2, 3),
  // so points[1] is the record of point 2.
  QLPoint* points[3] = {nullptr, nullptr, nullptr};
  int32_t index = 0;  // triangle index
  int32_t pointIndices[3] = {0, 0, 0};
  QLVector3 normal;         // unit normal (p0 − p1) × (p0 − p2); zero-area: unnormalised
  uint8_t frontFacing = 0;  // 1 when the triangle faces the geometry's viewPosition

  // (u, v) with p ≈ p0 + u·(p1 − p0) + v·(p2 − p0) for the current corner positions.
  // Precondition: all three corners are set.
  virtual void barycentric(const QLVector3& p, float& u, float& v) const;
  // True as soon as one corner, in corner order, is visible.
  bool hasVisibleCorner() const;
};

// One host polygon. List: its edges, those whose two ends are both points of the polygon,
// in the order found when walking the polygon's points and each point's `edges` (quad:
// {0, 3, 1, 2}: point 0 gives edges 0 and 3, point 1 gives edge 1, point 2 gives edge 2).
struct QLPolygon {
  int32_t index = 0;  // polygon index
  // The polygon's point indices in host order, e.g. {0, 1, 2, 3} for the quad.
  QLSpan<int32_t> pointIndices;
};

// Node of the spatial tree; only an empty root exists.
struct QLKDTreeNode {
  QLKDTreeNode() = default;
  ~QLKDTreeNode();
  QLKDTreeNode(const QLKDTreeNode&) = delete;
  QLKDTreeNode& operator=(const QLKDTreeNode&) = delete;

  QLVector3 boxMin;
  QLVector3 boxMax;
  std::vector<uint32_t> pointIndices;  // point indices of a leaf; empty in the root
  QLKDTreeNode* left = nullptr;        // owned, may be null
  QLKDTreeNode* right = nullptr;       // owned, may be null
};

// The per-element state of a top-level geometry in flat arrays, entry i belonging to element
// i (the record at position i of `points`, `edges` or `triangles`). The passes read only these
// and write them; each record field they define is kept equal to its entry, written only where
// the entry changes (so that a still mesh leaves its records clean in the cache). The
// topology lists are written by the full build and only read afterwards.
struct QLFrameArrays {
  // Points.
  QLPool<QLVector3> positions;  // updatePoints
  QLPool<QLVector3> normals;    // updateNormals
  QLPool<uint8_t> offTangent;   // updateNormals
  QLPool<float> facing;         // computePointFacing
  QLPool<int8_t> facingSigns;   // computePointFacing (0 until it runs)
  QLPool<uint8_t> pointVisible;  // cull, markAllVisible, resetVisibility
  // 1 while point i's normal and offTangent are those of the current positions and triangle
  // normals (updateNormals then leaves them as they are).
  QLPool<uint8_t> normalCurrent;
  // Point i's edges (its `edges` list) are pointEdges[pointEdgeStart[i] .. pointEdgeStart[i + 1]),
  // their far ends edgeOthers[...] of the same range.
  QLPool<uint32_t> pointEdgeStart;
  QLPool<uint32_t> pointEdges;
  QLPool<int32_t> edgeOthers;
  // Point i's triangles (its `triangles` list) are
  // pointTriangles[pointTriangleStart[i] .. pointTriangleStart[i + 1]).
  QLPool<uint32_t> pointTriangleStart;
  QLPool<uint32_t> pointTriangles;
  // Triangles.
  QLPool<int32_t> corners;  // pointIndices, three per triangle
  QLPool<QLVector3> triangleNormals;
  QLPool<uint8_t> frontFacing;
  // Edges.
  QLPool<int32_t> ends;   // pointIndices, two per edge
  // Edge i's triangles (its `triangles` list) are
  // edgeTriangles[edgeTriangleStart[i] .. edgeTriangleStart[i + 1]); a non-boundary edge has at
  // least two.
  QLPool<uint32_t> edgeTriangleStart;
  QLPool<uint32_t> edgeTriangles;
  QLPool<uint8_t> boundary;
  QLPool<uint8_t> edgeVisible;
  QLPool<uint8_t> silhouette;
  QLPool<uint8_t> crease;
  QLPool<uint8_t> intersection;
  QLPool<float> t;  // −1 until a pass sets it
  // 1 while edge i's crease flag is the one markCreaseEdges would give it again (same angle,
  // same triangle normals).
  QLPool<uint8_t> creaseCurrent;

  // Size the arrays of `count` elements, leaving the entries to be written: the record
  // stores write each entry with its record (initPoint, initEdge, initTriangle), in chunks.
  // resetPoints empties the points' edge and triangle lists, whose starts are written with
  // the records (or, in a build, by the build).
  void resetPoints(size_t count);
  void resetEdges(size_t count);
  void resetTriangles(size_t count);
  // The entries of a new record (what the record's own defaults say); its lists are set
  // apart (createPointRecords).
  void initPoint(size_t i) {
    positions[i] = normals[i] = QLVector3();
    offTangent[i] = 0, facing[i] = 0.0f, facingSigns[i] = 0, pointVisible[i] = 0;
    normalCurrent[i] = 0;
  }
  void initEdge(size_t i) {
    edgeVisible[i] = silhouette[i] = crease[i] = intersection[i] = creaseCurrent[i] = 0;
    t[i] = -1.0f;
  }
  void initTriangle(size_t i) { frontFacing[i] = 0; }
  void clear();
};

// The topology of one host mesh, or a view of one of its sub-geometries.
//
// A top-level geometry owns its element records (kept in per-geometry pools) and its
// views; a view lists a consecutive range of the parent's records without owning them.
// Record pointers stay valid until the next `rebuild` or `clear`; refreshes
// (`updatePoints` with an unchanged topology, `updateNormals`, the passes) only
// rewrite fields in place and allocate nothing per element once capacities are reached.
// The passes work on the frame arrays (QLFrameArrays) and keep the records' fields equal to
// them; a field written straight into a record is not seen by the next pass.
// On a large mesh the refreshes and the per-frame passes split their loops into chunks run
// on several threads (scene/parallel.h) with the results of one loop; a geometry is still
// used by one caller at a time.
class QLGeometry {
 public:
  QLGeometry();
  ~QLGeometry();
  QLGeometry(const QLGeometry&) = delete;
  QLGeometry& operator=(const QLGeometry&) = delete;

  QLKDTreeNode* kdTreeRoot = nullptr;  // owned; empty zero box, never subdivided
  // Owned views, one per host sub-geometry, in sub-geometry order; empty for a one-piece mesh.
  std::vector<QLGeometry*> subGeometries;
  uint8_t flat = 0;            // 1: no sub-geometries (points addressed directly); 1 in every view
  uint8_t ownsElements = 0;    // 1 in the top-level geometry, 0 in a view
  int32_t subIndex = 0;        // position of this view among its parent's views
  int32_t pointOffset = 0;     // index of the view's first point in the parent's points
  int32_t triangleOffset = 0;  // index of the view's first triangle in the parent's triangles
  int32_t edgeOffset = 0;      // index of the view's first edge in the parent's edges
  // Record lists; position = index. In a view, entry i is the parent's record
  // pointOffset + i (resp. edgeOffset + i, triangleOffset + i): with sub-geometries of 8
  // and 4 points, view 1's points[0] is the parent's points[8], whose index is 8.
  QLRecordList<QLPoint> points;
  QLRecordList<QLEdge> edges;
  // Points that passed the last visibility pass: those inside the frustum in index
  // order, then the outside ends of visible edges in the order the edges reach them.
  // Points 0, 1 inside and point 4 reached only through edge 1-4 give {0, 1, 4}.
  std::vector<QLPoint*> visiblePoints;
  // Edges with at least one end inside, in index order (edge 1-4 above is listed).
  std::vector<QLEdge*> visibleEdges;
  QLRecordList<QLTriangle> triangles;
  QLRecordList<QLPolygon> polygons;
  // Build: edges with fewer than two triangles, in index order ({0, 1, 2, 3} on the
  // lone quad, empty on a cube). The family lists below are refilled by their passes.
  std::vector<QLEdge*> boundaryEdges;
  std::vector<QLEdge*> creaseEdges;        // markCreaseEdges
  std::vector<QLEdge*> clusterEdges;       // cluster node
  std::vector<QLEdge*> silhouetteEdges;    // silhouette node
  std::vector<QLEdge*> intersectionEdges;  // markIntersectionEdges
  QLVector3 center;                        // centre of the bounding box
  float radius = 0.0f;                     // half the bounding-box diagonal
  uint8_t built = 0;                       // 1 once a full build has completed
  uint32_t pointCount = 0;
  uint32_t edgeCount = 0;
  uint32_t triangleCount = 0;  // number of triangles of a view (set by buildSubGeometries)
  uint32_t visibleEdgeCount = 0;
  uint32_t visiblePointCount = 0;
  QLVector3 boundsMin;
  QLVector3 boundsMax;
  QLVector3 viewPosition;      // camera position for the triangle facing test
  uint8_t cullingEnabled = 0;  // camera-culling setting of the owning scene node
  int32_t cullResult = 0;      // last frustum class: 0 outside, 1 intersecting, 2 inside

  // --- Topology (build and refresh) ---

  // Full build from the host arrays. Returns false, logs the cause and leaves the
  // geometry empty and unbuilt when the arrays are inconsistent (an index outside its
  // count, polygon counts beyond the index list, sub-geometry counts beyond the totals).
  bool rebuild(const QLMeshArrays& mesh);
  // Returns the geometry to the empty state; keeps `built`, flags and pool capacity.
  void clear();
  // The record lists of a view, kept for the view that replaces it.
  struct ViewLists {
    QLRecordList<QLPoint> points;
    QLRecordList<QLEdge> edges;
    QLRecordList<QLTriangle> triangles;
  };
  // Destroys the views and creates one per host sub-geometry (none: flat = 1); view i takes
  // spare[i]'s lists (emptied, their capacity kept) when there is one.
  void buildSubGeometries(const QLMeshArrays& mesh, std::vector<ViewLists>&& spare = {});
  // The one decision of a frame: a full build when `topologyChanged` is set or `mesh` does not
  // match the built topology (nothing built yet included), else the positions read in place
  // (updatePoints). A build that fails leaves the geometry unbuilt with the points of `mesh`
  // read (when its positions are given), as updatePoints of an unbuilt geometry does.
  // Positions are read once either way. Returns true when it built.
  bool update(const QLMeshArrays& mesh, bool topologyChanged);
  // Reads positions and recomputes bounds. Same point count: positions are rewritten
  // in place. A built geometry whose topology no longer matches `mesh` is rebuilt
  // instead, so that no record is refreshed against another topology; an unbuilt one only
  // (re)creates its point records.
  void updatePoints(const QLMeshArrays& mesh);
  // Logs the dirty state, recomputes triangle normals and facing against
  // viewPosition, then the normals and offTangent of the visible points.
  // `host` may be null (only the first log line is written then).
  void updateNormals(const QLMeshArrays& mesh, XSI::CICEGeometry* host);
  // Logs "Get Dirty State Called!!!", and the dirty count when the host geometry is
  // dirty (then clears the host's dirty state). `host` may be null.
  void logDirtyState(XSI::CICEGeometry* host);
  // Empties both visible lists and clears every point's and edge's `visible`.
  void resetVisibility();
  // Lists every point and edge as visible, in index order.
  void markAllVisible();
  // True when `mesh` has the point, segment, triangle, polygon, polygon-index and
  // sub-geometry counts this geometry was built from (false when not built).
  bool matchesTopology(const QLMeshArrays& mesh) const;

  // The per-element state the passes read (all empty in a view, whose parent holds it; an
  // entry is indexed by the record's position in the parent's lists). Writing an entry
  // changes the input of the next pass without touching the record.
  QLFrameArrays& frame() { return owner().frame_; }
  const QLFrameArrays& frame() const { return owner().frame_; }

  // --- Adjacency lists (see QLPoint) ---
  // Each takes a record of this geometry (or of its parent, for a view) and lists records of
  // the same top-level geometry.

  QLRecordRange<QLEdge> edgesOf(const QLPoint& p) const {
    const QLFrameArrays& f = owner().frame_;
    return stored(f.pointEdgeStart, f.pointEdges, placeOf(&p), owner().edgeBase());
  }
  QLRecordRange<QLTriangle> trianglesOf(const QLPoint& p) const {
    const QLFrameArrays& f = owner().frame_;
    return stored(f.pointTriangleStart, f.pointTriangles, placeOf(&p), owner().triangleBase());
  }
  QLRecordRange<QLTriangle> trianglesOf(const QLEdge& e) const {
    const QLFrameArrays& f = owner().frame_;
    return stored(f.edgeTriangleStart, f.edgeTriangles, placeOf(&e), owner().triangleBase());
  }
  QLRecordRange<QLPolygon> polygonsOf(const QLEdge& e) const {
    return stored(owner().edgePolygons_, placeOf(&e), owner().polygonBase());
  }
  // The first call after a build finds the continuations of every edge (one pass over the
  // points, on the pass threads, from the positions of the build); like every other use of a
  // geometry it must not run on two threads at once.
  QLRecordRange<QLEdge> continuationsOf(const QLEdge& e) const {
    const QLGeometry& o = owner();
    if (o.continuationsPending_) o.findContinuations();
    const uint32_t k = 2 * placeOf(&e);
    return {k, k + 2, o.continuations_.data(), o.edgeBase(), kNoContinuation};
  }
  QLRecordRange<QLEdge> edgesOf(const QLPolygon& p) const {
    return stored(owner().polygonEdges_, placeOf(&p), owner().edgeBase());
  }
  QLRecordRange<QLEdge> pointNeighboursOf(const QLEdge& e) const {
    const QLGeometry& o = owner();
    const uint32_t place = placeOf(&e);
    const int32_t* ends = o.frame_.ends.data() + 2 * static_cast<size_t>(place);
    return {{static_cast<uint32_t>(ends[0]), static_cast<uint32_t>(ends[1])},
            o.frame_.pointEdgeStart.data(), o.frame_.pointEdges.data(), o.edgeBase(), place};
  }
  QLRecordRange<QLEdge> polygonNeighboursOf(const QLEdge& e) const {
    const QLGeometry& o = owner();
    const uint32_t place = placeOf(&e);
    const uint32_t first = o.edgePolygons_.start[place];
    return {o.edgePolygons_.items.data() + first, o.edgePolygons_.start[place + 1] - first,
            o.polygonEdges_.start.data(), o.polygonEdges_.items.data(), o.edgeBase(), place};
  }

  // --- Feature-edge passes ---
  // They run on a top-level geometry; the views are read through their lists (and walked by
  // their parent's markIntersectionEdges).

  // Rebuilds the visible lists from the camera's frustum.
  void cull(const QLCamera& camera);
  // facing = direction to viewPoint · normal − bias, for the visible points.
  void computePointFacing(const QLVector3& viewPoint, float bias);
  // Silhouette test of one edge; on true sets isSilhouette and t. Expects
  // computePointFacing for the same view point.
  bool testSilhouette(QLEdge& edge, const QLVector3& viewPoint, uint8_t smooth);
  // Clears isSilhouette on every visible edge and refills silhouetteEdges with those
  // testSilhouette accepts, in visible-edge order. Expects computePointFacing for the same
  // view point.
  void testSilhouettes(const QLVector3& viewPoint, uint8_t smooth);
  // Clears isSilhouette on every visible edge and empties silhouetteEdges.
  void clearSilhouettes();
  // Refills boundaryEdges with the visible edges that are boundaries, in visible-edge order.
  void collectVisibleBoundaryEdges();
  // Refills creaseEdges from the visible non-boundary edges sharper than `angle` (radians).
  void markCreaseEdges(float angle);
  // Refills intersectionEdges with the view edges that pierce a triangle of another view.
  void markIntersectionEdges();
  // Whether the edge pierces the triangle; sets the edge's t when it crosses the
  // triangle's plane, even if the crossing lies outside the triangle.
  bool crossesTriangle(QLEdge& edge, const QLTriangle& triangle);
  // emitted = 0 on every point.
  void resetLighterMarks();
  // The unit of the model as last built (1 before): modelUnit of the bounds of its triangles'
  // corners at the build (of all its points when it has no triangle). The length tests of the
  // passes are made in it, so that a model gives the same lines in millimetres as in metres. A
  // view answers with its parent's.
  float modelUnit() const { return owner().modelUnit_; }

 private:
  friend void markIntersectionEdgesReference(QLGeometry& geometry);
  QLGeometry& owner() { return parent_ ? *parent_ : *this; }
  const QLGeometry& owner() const { return parent_ ? *parent_ : *this; }
  void destroyViews();
  // Moves the views' record lists out (the views then list nothing).
  std::vector<ViewLists> takeViewLists();
  // New point records (and their frame entries) at the host positions `xyz` (three per
  // point). For a build they are visible and their edge and triangle lists are left to the
  // build to write; otherwise they are not visible and their lists are empty. Returns whether
  // one of them differs from the zero position in its bits.
  bool createPointRecords(uint32_t count, const double* xyz, bool forBuild);
  // Positions and bounds from `mesh`; recreates the point records when the count differs
  // (only while no edge or triangle refers to them).
  // New records are made for a build as createPointRecords says.
  void readPositions(const QLMeshArrays& mesh, bool forBuild = false);
  // False when `mesh` has points but no positions (such arrays cannot be built).
  static bool hasPositions(const QLMeshArrays& mesh);
  struct BuildLists;  // index form of the adjacency during a full build (geometry_build.cpp)
  // Exchanges the points' edge and triangle lists of the frame arrays with those of `lists`.
  void swapPointLists(BuildLists& lists);
  void buildEdges(const QLMeshArrays& mesh, BuildLists& lists);
  void buildTriangles(const QLMeshArrays& mesh, BuildLists& lists);
  void buildPolygons(const QLMeshArrays& mesh, BuildLists& lists);
  // The continuations are found when first read (continuationsOf), from the positions of
  // the build: until then a refresh of the points keeps a copy of those (buildPositions_).
  void findContinuations() const;
  void fillViews();
  // `visible` = v on every point and edge of the lists.
  void setAllVisible(uint8_t v);
  // Every point and edge in the visible lists, in index order (their flags are not touched).
  void listAllVisible();
  // Positions of records of this geometry's stores (the owner's, for a view).
  uint32_t placeOf(const QLPoint* p) const {
    return static_cast<uint32_t>(p - owner().pointStore_.data());
  }
  uint32_t placeOf(const QLEdge* e) const {
    return static_cast<uint32_t>(e - owner().edgeStore_.data());
  }
  uint32_t placeOf(const QLTriangle* t) const {
    return static_cast<uint32_t>(t - owner().triangleStore_.data());
  }
  uint32_t placeOf(const QLPolygon* p) const {
    return static_cast<uint32_t>(p - owner().polygonStore_.data());
  }
  // The stored list of owner `place`.
  template <class T>
  static QLRecordRange<T> stored(const QLPool<uint32_t>& start, const QLPool<uint32_t>& items,
                                 uint32_t place, T* base) {
    return {{place}, start.data(), items.data(), base};
  }
  template <class T>
  static QLRecordRange<T> stored(const QLIndexLists& lists, uint32_t place, T* base) {
    return stored(lists.start, lists.items, place, base);
  }
  // The records' blocks, as the adjacency ranges hand them out (a const geometry still lists
  // writable records, as its record lists do).
  QLEdge* edgeBase() const { return const_cast<QLEdge*>(edgeStore_.data()); }
  QLTriangle* triangleBase() const { return const_cast<QLTriangle*>(triangleStore_.data()); }
  QLPolygon* polygonBase() const { return const_cast<QLPolygon*>(polygonStore_.data()); }
  // What testSilhouette decides for the edge at position `edge`, read from the frame arrays:
  // whether it is a silhouette, and whether and to what it sets t.
  struct SilhouetteTest {
    bool found;
    bool setsT;
    float t;
  };
  SilhouetteTest silhouetteAt(uint32_t edge, const QLVector3& viewPoint, uint8_t smooth) const;
  // crossesTriangle of the edge and triangle at these positions, read from the frame arrays;
  // `t` receives the plane crossing whenever the edge crosses the triangle's plane.
  bool crossingAt(uint32_t edge, uint32_t triangle, float& t, bool& crossesPlane) const;
  // Entry and record field together, written where the entry changes.
  void setT(uint32_t edge, float t);
  void setSilhouette(uint32_t edge, uint8_t v);
  void setIntersection(uint32_t edge, uint8_t v);

  QLGeometry* parent_ = nullptr;  // the top-level geometry of a view
  float modelUnit_ = 1.0f;        // see modelUnit
  // Set when readPositions changed a position; updateNormals then recomputes every visible
  // point's normal (and clears it).
  bool positionsMoved_ = false;
  // Changes whenever the topology, a position or a triangle normal may have changed (clear,
  // rebuild, a refresh that moves a point, normals that turn): what was made from them at
  // one value holds while it stays.
  uint64_t shapeVersion_ = 0;
  uint64_t topologyVersion_ = 0;  // changes with every clear (and so every rebuild)
  // True when the triangle normals were computed from the built corners (the build does).
  bool normalsFromBuiltCorners_ = false;
  // Set when a triangle normal changed; markCreaseEdges then decides every visible edge again
  // (as it does when its angle differs from creaseAngle_), and clears it.
  bool creaseStale_ = true;
  float creaseAngle_ = 0.0f;
  // Element records of a top-level geometry; the lists above point into them.
  QLRecordStore<QLPoint> pointStore_;
  QLRecordStore<QLEdge> edgeStore_;
  QLRecordStore<QLTriangle> triangleStore_;
  QLRecordStore<QLPolygon> polygonStore_;
  // The records' adjacency lists beyond those of the frame arrays (the points' edges and
  // triangles), in index form: owner i's entries are items[start[i] .. start[i + 1]).
  QLIndexLists edgePolygons_;
  QLIndexLists polygonEdges_;
  // Edge i's continuation at its second point, then at its first, in entries 2i and 2i + 1;
  // kNoContinuation where there is none. Made by findContinuations, while
  // continuationsPending_ is set after a build.
  static constexpr uint32_t kNoContinuation = 0xffffffffu;
  mutable QLPool<uint32_t> continuations_;
  mutable bool continuationsPending_ = false;
  // The positions of the build, kept by the first refresh of the points while the
  // continuations are pending.
  mutable QLPool<QLVector3> buildPositions_;
  QLPool<int32_t> polygonIndexPool_;
  // Counts of the last full build, for matchesTopology.
  uint32_t builtPolygonCount_ = 0;
  uint32_t builtPolygonIndexCount_ = 0;
  // Far ends noted by cull through visible edges, and a per-point "already noted"
  // mark; both keep their capacity between passes.
  std::vector<QLPoint*> pendingPoints_;
  std::vector<uint8_t> pendingMarks_;
  // Per-chunk lists of the chunked passes (see forEachChunk).
  QLChunkLists<QLPoint*> chunkPoints_;
  QLChunkLists<QLEdge*> chunkEdges_;
  QLChunkLists<int32_t> chunkIndices_;
  // Per-chunk tables of findContinuations for points of many edges (those of one point),
  // and polygon marks, one per polygon; their capacity is kept between builds.
  struct ContinuationScratch {
    QLPool<QLVector3> directions;
    QLPool<float> lengths;
    QLPool<uint32_t> reachingEdges, rank;
    QLPool<float> xs, ys, zs, row;  // the reaching edges' directions by axis, one row of cosines
    std::vector<uint32_t> marks;
    // Frees the polygon marks, which grow with the mesh: kept, they would add megabytes to
    // what a built geometry holds.
    void release() { std::vector<uint32_t>().swap(marks); }
    // Sizes the lists for a point of n edges, and the rows for m reaching ones.
    void fit(uint32_t n) {
      directions.resize(n), lengths.resize(n);
      reachingEdges.resize(n), rank.resize(n);
    }
    void fitRows(uint32_t m) { xs.resize(m), ys.resize(m), zs.resize(m), row.resize(m); }
  };
  mutable std::vector<ContinuationScratch> continuationScratch_;
  QLGroupScratch groupScratch_;
  // The intersection pass's indices and lists, kept from pass to pass (scene/triangle_index.h).
  std::unique_ptr<QLIntersectionScratch> intersectionScratch_;
  // Where each polygon's point indices start in polygonIndexPool_, during buildPolygons.
  QLPool<uint32_t> polygonStart_;

  QLFrameArrays frame_;
};

}  // namespace quillo
