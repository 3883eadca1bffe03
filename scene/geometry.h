// Mesh topology built from host geometry arrays: points, edges, triangles, polygons,
// their adjacency, the per-element flags of the feature passes and the sub-geometry views.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "base/storage.h"
#include "base/vector.h"
#include "scene/continuations.h"
#include "scene/derived.h"
#include "scene/line_families.h"

namespace quillo {

class QLCamera;
struct QLPoint;
struct QLEdge;
class QLTriangle;
struct QLPolygon;
struct QLVisibilityCache;
struct QLSilhouetteCache;
struct QLCreaseCache;
struct QLIntersectionCache;

template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Writes `value` into an entry of the frame arrays and into the record field it stands for,
// both only where the entry holds other bits. Returns whether it wrote.
template <class T>
bool keep(T& entry, T& field, const T& value) {
  if (sameBits(entry, value)) return false;
  entry = value;
  field = value;
  return true;
}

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
  int32_t index = 0;       // point index (global index in a geometry with views)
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
  uint8_t inCluster = 0;       // selectClusterEdges
  uint8_t isBoundary = 0;      // full build: fewer than two adjacent triangles
  uint8_t isCrease = 0;        // markCreaseEdges
  uint8_t isSilhouette = 0;    // testSilhouette
  uint8_t visible = 0;         // cull / markAllVisible
  QLPoint* first = nullptr;    // record of pointIndices[0]
  QLPoint* second = nullptr;   // record of pointIndices[1]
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
  QLPool<QLVector3> positions;   // updatePoints
  QLPool<QLVector3> normals;     // updateNormals
  QLPool<uint8_t> offTangent;    // updateNormals
  QLPool<float> facing;          // computePointFacing
  QLPool<int8_t> facingSigns;    // computePointFacing (0 until it runs)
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
  QLPool<int32_t> ends;  // pointIndices, two per edge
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
  QLPool<uint8_t> cluster;  // selectClusterEdges
  QLPool<float> t;          // −1 until a pass sets it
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
  // The flags of an edge family (the family table's flag column): entry i is edge i's.
  QLPool<uint8_t>& familyFlags(QLEdgeFamily family) {
    QLPool<uint8_t>* const flags[] = {&intersection, &cluster, &boundary, &crease, &silhouette};
    return *flags[static_cast<uint32_t>(family)];
  }
  const QLPool<uint8_t>& familyFlags(QLEdgeFamily family) const {
    return const_cast<QLFrameArrays*>(this)->familyFlags(family);
  }

  void initEdge(size_t i) {
    edgeVisible[i] = silhouette[i] = crease[i] = intersection[i] = cluster[i] = 0;
    creaseCurrent[i] = 0;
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
// on several threads (base/parallel.h) with the results of one loop; a geometry is still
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
  // The edge list of a family (the family table's edge-list column).
  std::vector<QLEdge*>& familyEdges(QLEdgeFamily family) {
    std::vector<QLEdge*>* const lists[] = {&intersectionEdges, &clusterEdges, &boundaryEdges,
                                           &creaseEdges, &silhouetteEdges};
    return *lists[static_cast<uint32_t>(family)];
  }
  QLVector3 center;     // centre of the bounding box
  float radius = 0.0f;  // half the bounding-box diagonal
  uint8_t built = 0;    // 1 once a full build has completed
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
  // Recomputes triangle normals and facing against viewPosition, then the normals and
  // offTangent of the visible points. (A node logs the host's dirty state before it:
  // logDirtyState, node_bodies/host_geometry.h.)
  void updateNormals(const QLMeshArrays& mesh);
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
  // points, on the pass threads, from the positions of the build: QLContinuations::require);
  // like every other use of a geometry it must not run on two threads at once.
  QLRecordRange<QLEdge> continuationsOf(const QLEdge& e) {
    QLGeometry& o = owner();
    const uint32_t* winners = o.continuations_.require(o.continuationInput(), o.versions_.topology);
    const uint32_t k = 2 * placeOf(&e);
    return {k, k + 2, winners, o.edgeBase(), QLContinuations::kNone};
  }
  QLRecordRange<QLEdge> edgesOf(const QLPolygon& p) const {
    return stored(owner().polygonEdges_, placeOf(&p), owner().edgeBase());
  }
  QLRecordRange<QLEdge> pointNeighboursOf(const QLEdge& e) const {
    const QLGeometry& o = owner();
    const uint32_t place = placeOf(&e);
    const int32_t* ends = o.frame_.ends.data() + 2 * static_cast<size_t>(place);
    return {{static_cast<uint32_t>(ends[0]), static_cast<uint32_t>(ends[1])},
            o.frame_.pointEdgeStart.data(),
            o.frame_.pointEdges.data(),
            o.edgeBase(),
            place};
  }
  QLRecordRange<QLEdge> polygonNeighboursOf(const QLEdge& e) const {
    const QLGeometry& o = owner();
    const uint32_t place = placeOf(&e);
    const uint32_t first = o.edgePolygons_.start[place];
    return {o.edgePolygons_.items.data() + first,
            o.edgePolygons_.start[place + 1] - first,
            o.polygonEdges_.start.data(),
            o.polygonEdges_.items.data(),
            o.edgeBase(),
            place};
  }

  // --- What the passes read and write ---
  // The passes are functions of their own over a top-level geometry (scene/passes.h: one
  // header per pass); the views are read through their lists (and walked by their parent's
  // markIntersectionEdges). They read the frame arrays, keep their own state in the caches
  // below and write through the writers here, each of which writes an entry and the record
  // field that mirrors it together, only where the entry changes.

  void setT(uint32_t edge, float t);
  void setSilhouette(uint32_t edge, uint8_t v);
  void setIntersection(uint32_t edge, uint8_t v);
  void setCrease(uint32_t edge, uint8_t v);
  // Sets the cluster flag of every edge to selected(edge index) and lists the selected edges in
  // clusterEdges, in index order. On a top-level geometry.
  template <class Selected>
  void selectClusterEdges(Selected selected) {
    clusterEdges.clear();
    for (QLEdge* edge : edges) {
      const uint8_t in = selected(edge->index) ? 1 : 0;
      setFamilyFlag(placeOf(edge), QLEdgeFamily::Cluster, in);
      if (in) clusterEdges.push_back(edge);
    }
  }
  // The family flag of the edge at position `edge`: its frame entry and the record field that
  // mirrors it (isIntersection, inCluster, isBoundary, isCrease, isSilhouette), written together
  // where the entry changes. The one writer of those record fields.
  void setFamilyFlag(uint32_t edge, QLEdgeFamily family, uint8_t v);

  // Positions of records of this geometry's stores (the owner's, for a view): the index of
  // their entries in the frame arrays.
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
  // The point and edge records of the owner in one block each, at their positions.
  QLPoint* pointRecords() { return owner().pointStore_.data(); }
  QLEdge* edgeRecords() { return owner().edgeStore_.data(); }
  // Versions of what the derived data is made from (scene/derived.h).
  const QLVersions& versions() const { return owner().versions_; }
  // The state each pass keeps from run to run (its scratch and caches, defined with the pass),
  // made at its first run.
  QLVisibilityCache& visibilityCache();
  QLSilhouetteCache& silhouetteCache();
  QLCreaseCache& creaseCache();
  QLIntersectionCache& intersectionCache();
  // The unit of the model as last built (1 before): modelUnit of the bounds of its triangles'
  // corners at the build (of all its points when it has no triangle). The length tests of the
  // passes are made in it, so that a model gives the same lines in millimetres as in metres. A
  // view answers with its parent's.
  float modelUnit() const { return owner().modelUnit_; }

 private:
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
  // The polygon records and their point indices (the first step of buildPolygons).
  void createPolygonRecords(const QLMeshArrays& mesh);
  // The normals and offTangent of the visible points whose positions or triangles changed
  // (all of them when `trianglesTurned`); the second step of updateNormals.
  void updatePointNormals(bool trianglesTurned);
  // What the continuations are found from (continuationsOf): the build's lists and the
  // current positions.
  QLContinuationInput continuationInput() const;
  void fillViews();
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

  QLGeometry* parent_ = nullptr;  // the top-level geometry of a view
  float modelUnit_ = 1.0f;        // see modelUnit
  // Set when readPositions changed a position; updateNormals then recomputes every visible
  // point's normal (and clears it).
  bool positionsMoved_ = false;
  // Versions of what the derived data is made from (scene/derived.h).
  QLVersions versions_;
  // True when the triangle normals were computed from the built corners (the build does).
  bool normalsFromBuiltCorners_ = false;
  // Element records of a top-level geometry; the lists above point into them.
  QLRecordStore<QLPoint> pointStore_;
  QLRecordStore<QLEdge> edgeStore_;
  QLRecordStore<QLTriangle> triangleStore_;
  QLRecordStore<QLPolygon> polygonStore_;
  // The records' adjacency lists beyond those of the frame arrays (the points' edges and
  // triangles), in index form: owner i's entries are items[start[i] .. start[i + 1]).
  QLIndexLists edgePolygons_;
  QLIndexLists polygonEdges_;
  // The continuations of the edges, found at the first read after a build.
  QLContinuations continuations_;
  QLPool<int32_t> polygonIndexPool_;
  // Counts of the last full build, for matchesTopology.
  uint32_t builtPolygonCount_ = 0;
  uint32_t builtPolygonIndexCount_ = 0;
  // Per-chunk lists and groups of the build's chunked loops (see forEachChunk).
  QLChunkLists<QLEdge*> chunkEdges_;
  QLGroupScratch groupScratch_;
  // The passes' own state (visibilityCache(), ...).
  std::unique_ptr<QLVisibilityCache> visibilityCache_;
  std::unique_ptr<QLSilhouetteCache> silhouetteCache_;
  std::unique_ptr<QLCreaseCache> creaseCache_;
  std::unique_ptr<QLIntersectionCache> intersectionCache_;
  // Where each polygon's point indices start in polygonIndexPool_, during buildPolygons.
  QLPool<uint32_t> polygonStart_;

  QLFrameArrays frame_;
};

// The writers are inline: the passes call them once per edge.
inline void QLGeometry::setT(uint32_t edge, float t) {
  QLGeometry& o = owner();
  keep(o.frame_.t[edge], o.edgeStore_[edge].t, t);
}

inline void QLGeometry::setSilhouette(uint32_t edge, uint8_t v) {
  QLGeometry& o = owner();
  keep(o.frame_.silhouette[edge], o.edgeStore_[edge].isSilhouette, v);
}

inline void QLGeometry::setIntersection(uint32_t edge, uint8_t v) {
  QLGeometry& o = owner();
  keep(o.frame_.intersection[edge], o.edgeStore_[edge].isIntersection, v);
}

inline void QLGeometry::setCrease(uint32_t edge, uint8_t v) {
  QLGeometry& o = owner();
  keep(o.frame_.crease[edge], o.edgeStore_[edge].isCrease, v);
}

}  // namespace quillo
