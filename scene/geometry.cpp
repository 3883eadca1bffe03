// Life cycle of QLGeometry: creation, clearing, the frame's rebuild-or-refresh decision and
// the reading of positions.
#include "scene/geometry.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "scene/geometry_detail.h"
#include "scene/passes.h"

namespace quillo {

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

std::vector<QLGeometry::ViewLists> QLGeometry::takeViewLists() {
  std::vector<ViewLists> lists(subGeometries.size());
  for (size_t i = 0; i < subGeometries.size(); ++i) {
    lists[i].points.swap(subGeometries[i]->points);
    lists[i].edges.swap(subGeometries[i]->edges);
    lists[i].triangles.swap(subGeometries[i]->triangles);
  }
  return lists;
}

void QLGeometry::clear() {
  ++versions_.shape;
  ++versions_.topology;
  ++versions_.normals;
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
    resetVisibility(*this);
  }
  destroyViews();
  // A view's stores and pools are always empty: only the owner fills them.
  pointStore_.clear();
  frame_.clear();
  edgeStore_.clear();
  triangleStore_.clear();
  polygonStore_.clear();
  edgePolygons_.clear();
  polygonEdges_.clear();
  continuations_.clear();
  polygonIndexPool_.clear();
  points.clear();
  edges.clear();
  triangles.clear();
  polygons.clear();
  pointCount = 0;
  edgeCount = 0;
}

bool QLGeometry::createPointRecords(uint32_t count, const double* xyz, bool forBuild) {
  const uint8_t visible = forBuild ? 1 : 0;
  points.resize(count);
  frame_.resetPoints(count);
  std::atomic<bool> moved{false};
  pointStore_.build(count, [&](size_t i, QLPoint& p) {
    p.index = static_cast<int32_t>(i);
    points[i] = &p;
    frame_.initPoint(i);
    const QLVector3 position = toVector(xyz + 3 * i);
    p.position = frame_.positions[i] = position;
    p.visible = frame_.pointVisible[i] = visible;
    // The build's counting sorts write every start of the points' lists.
    if (!forBuild) frame_.pointEdgeStart[i] = frame_.pointTriangleStart[i] = 0;
    if (!sameBits(position, QLVector3()) && !moved.load(std::memory_order_relaxed))
      moved.store(true, std::memory_order_relaxed);
  });
  pointCount = count;
  return moved;
}

bool QLGeometry::update(const QLMeshArrays& mesh, bool topologyChanged) {
  if ((topologyChanged || !matchesTopology(mesh) || !hasPositions(mesh)) && rebuild(mesh))
    return true;
  readPositions(mesh);
  return false;
}

void QLGeometry::updatePoints(const QLMeshArrays& mesh) {
  if (built && (!matchesTopology(mesh) || !hasPositions(mesh))) {
    rebuild(mesh);
    return;
  }
  readPositions(mesh);
}

void QLGeometry::readPositions(const QLMeshArrays& mesh, bool forBuild) {
  const uint32_t n = mesh.positions ? mesh.pointCount : 0;
  resetBounds(boundsMin, boundsMax);
  // Records are only recreated while nothing refers to them: a built geometry has the
  // count of `mesh` (see updatePoints), and an unbuilt one has no edges or triangles. New
  // records are made at their positions, which are then only read for the bounds.
  const bool created = n != pointCount;
  // The continuations still to be found are those of the build's positions.
  if (!created && built && continuations_.pending(versions_.topology))
    continuations_.keepBuildPositions(frame_.positions.data(), pointCount);
  std::atomic<bool> moved{created && createPointRecords(n, mesh.positions, forBuild)};

  QLVector3* positions = frame_.positions.data();
  QLPoint* records = pointStore_.data();
  auto take = [&](uint32_t i, bool& chunkMoved) {
    if (created) return positions[i];
    const QLVector3 position = toVector(mesh.positions + 3 * static_cast<size_t>(i));
    if (keep(positions[i], records[i].position, position)) chunkMoved = true;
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
      bool chunkMoved = false;
      for (size_t i = begin + b; i < begin + e; ++i)
        growBounds(clo, chi, take(static_cast<uint32_t>(i), chunkMoved));
      if (chunkMoved) moved.store(true, std::memory_order_relaxed);
    });
    for (size_t c = 0; c < chunks; ++c)
      joinBounds(lo, hi, chunkBounds[2 * c], chunkBounds[2 * c + 1]);
  };
  if (subGeometries.empty()) {
    takeRange(0, n, boundsMin, boundsMax);
    if (n == 0) boundsMin = boundsMax = QLVector3{};
    center = (boundsMin + boundsMax) * 0.5f;
    radius = length(boundsMax - boundsMin) * 0.5f;
    if (moved) positionsMoved_ = true, ++versions_.shape;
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
  if (moved) positionsMoved_ = true, ++versions_.shape;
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

bool QLGeometry::hasPositions(const QLMeshArrays& mesh) {
  return mesh.pointCount == 0 || mesh.positions;
}

void QLFrameArrays::resetPoints(size_t count) {
  for (auto* a : {&positions, &normals}) a->resize(count);
  for (auto* a : {&offTangent, &pointVisible, &normalCurrent}) a->resize(count);
  facing.resize(count);
  facingSigns.resize(count);
  pointEdgeStart.resize(count + 1);
  pointTriangleStart.resize(count + 1);
  pointEdgeStart[count] = pointTriangleStart[count] = 0;
  pointEdges.clear();
  edgeOthers.clear();
  pointTriangles.clear();
}

void QLFrameArrays::resetEdges(size_t count) {
  for (auto* a : {&edgeVisible, &silhouette, &crease, &intersection, &cluster, &creaseCurrent})
    a->resize(count);
  t.resize(count);
}

void QLFrameArrays::resetTriangles(size_t count) {
  frontFacing.resize(count);
}

void QLFrameArrays::clear() {
  resetPoints(0);
  pointEdgeStart.clear();
  pointTriangleStart.clear();
  resetEdges(0);
  resetTriangles(0);
  corners.clear();
  triangleNormals.clear();
  ends.clear();
  edgeTriangleStart.clear();
  edgeTriangles.clear();
  boundary.clear();
}

namespace {

// The state a pass keeps, made at its first run.
template <class T>
T& madeAtFirstUse(std::unique_ptr<T>& state) {
  if (!state) state = std::make_unique<T>();
  return *state;
}

}  // namespace

QLVisibilityCache& QLGeometry::visibilityCache() {
  return madeAtFirstUse(visibilityCache_);
}
QLSilhouetteCache& QLGeometry::silhouetteCache() {
  return madeAtFirstUse(silhouetteCache_);
}
QLCreaseCache& QLGeometry::creaseCache() {
  return madeAtFirstUse(creaseCache_);
}
QLIntersectionCache& QLGeometry::intersectionCache() {
  return madeAtFirstUse(intersectionCache_);
}

}  // namespace quillo
