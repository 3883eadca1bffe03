// The visibility pass: the frustum cull, the passes that show or hide everything, and the
// visible boundary edges.
#include "scene/visibility.h"

#include <algorithm>
#include <cstdint>

#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

namespace {

// `visible` = v on every point and edge of the lists.
void setAllVisible(QLGeometry& g, uint8_t v) {
  QLFrameArrays& a = g.frame();
  auto setAll = [&](const auto& records, QLPool<uint8_t>& entries) {
    forEachChunk(
        records.size(),
        [&](size_t, size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) {
            records[i]->visible = v;
            entries[g.placeOf(records[i])] = v;
          }
        },
        kCheapLoop);
  };
  setAll(g.points, a.pointVisible);
  setAll(g.edges, a.edgeVisible);
}

// The points inside the frustum, in index order, into visiblePoints, marked 1 in `marks`.
void takeInside(QLGeometry& g, const QLCamera& camera, uint8_t* marks) {
  const QLVector3* positions = g.frame().positions.data();
  QLChunkLists<QLPoint*>& chunkPoints = g.visibilityCache().chunkPoints;
  auto takeView = [&](int32_t r, uint32_t begin, uint32_t count) {
    if (r == 0) return;
    chunkPoints.collect(count, g.visiblePoints, [&](size_t k, std::vector<QLPoint*>& out) {
      const size_t i = begin + k;
      if (r == 2 || camera.containsPoint(positions[i])) {
        marks[i] = 1;
        out.push_back(g.points[i]);
      }
    });
  };
  if (g.subGeometries.empty()) {
    g.cullResult = camera.classifySphere(g.center, g.radius);
    takeView(g.cullResult, 0, static_cast<uint32_t>(g.points.size()));
  } else {
    uint32_t global = 0;
    for (QLGeometry* view : g.subGeometries) {
      view->cullResult = camera.classifySphere(view->center, view->radius);
      const uint32_t count =
          std::min<uint32_t>(view->pointCount, static_cast<uint32_t>(g.points.size()) - global);
      takeView(view->cullResult, global, count);
      global += count;
    }
  }
}

}  // namespace

void cull(QLGeometry& g, const QLCamera& camera) {
  // resetVisibility, except that each flag is written once, after the passes below:
  // pendingMarks holds the point flags while the pass runs (0 hidden, 1 inside, 2 noted as
  // the far end of a visible edge).
  QLVisibilityCache& cache = g.visibilityCache();
  g.visiblePoints.clear();
  g.visibleEdges.clear();
  QLFrameArrays& a = g.frame();
  cache.pendingMarks.assign(g.points.size(), 0);
  uint8_t* marks = cache.pendingMarks.data();
  takeInside(g, camera, marks);

  // The far ends of visible edges are only marked after all edges, so that a point reached
  // through one visible edge does not make its other edges visible. Chunk by chunk: the
  // visible edges, and the hidden ends they reach in the order they reach them; the ends are
  // then noted once each, in that order.
  cache.pendingPoints.clear();
  const int32_t* ends = a.ends.data();
  uint8_t* edgeVisible = a.edgeVisible.data();
  QLEdge* store = g.edgeRecords();
  const size_t count = g.edges.size();
  const size_t chunks = chunkCount(count);
  std::vector<std::vector<QLEdge*>>& lists = cache.chunkEdges.reset(chunks);
  std::vector<std::vector<int32_t>>& reached = cache.chunkIndices.reset(chunks);
  forEachChunk(count, [&](size_t c, size_t b, size_t e) {
    for (size_t j = b; j < e; ++j) {
      const int32_t i0 = ends[2 * j], i1 = ends[2 * j + 1];
      const uint8_t v = marks[i0] == 1 || marks[i1] == 1 ? 1 : 0;
      keep(edgeVisible[j], store[j].visible, v);
      if (!v) continue;
      lists[c].push_back(store + j);
      if (marks[i0] == 0) reached[c].push_back(i0);
      if (marks[i1] == 0) reached[c].push_back(i1);
    }
  });
  cache.chunkEdges.join(g.visibleEdges);
  for (size_t c = 0; c < chunks; ++c)
    for (int32_t i : reached[c]) {
      if (marks[i]) continue;
      marks[i] = 2;
      cache.pendingPoints.push_back(g.points[i]);
    }
  g.visiblePoints.insert(g.visiblePoints.end(), cache.pendingPoints.begin(),
                         cache.pendingPoints.end());
  uint8_t* pointVisible = a.pointVisible.data();
  QLPoint* pointRecords = g.pointRecords();
  forEachChunk(
      g.points.size(),
      [&](size_t, size_t b, size_t e) {
        for (size_t i = b; i < e; ++i)
          keep(pointVisible[i], pointRecords[i].visible, static_cast<uint8_t>(marks[i] ? 1 : 0));
      },
      kCheapLoop);

  g.visiblePointCount = static_cast<uint32_t>(g.visiblePoints.size());
  g.visibleEdgeCount = static_cast<uint32_t>(g.visibleEdges.size());
}

void resetVisibility(QLGeometry& g) {
  g.visiblePoints.clear();
  g.visibleEdges.clear();
  g.visiblePointCount = 0;
  g.visibleEdgeCount = 0;
  setAllVisible(g, 0);
}

void markAllVisible(QLGeometry& g) {
  setAllVisible(g, 1);
  listAllVisible(g);
}

void listAllVisible(QLGeometry& g) {
  g.visiblePoints.assign(g.points.begin(), g.points.end());
  g.visibleEdges.assign(g.edges.begin(), g.edges.end());
  g.visiblePointCount = g.pointCount;
  g.visibleEdgeCount = g.edgeCount;
}

void collectVisibleBoundaryEdges(QLGeometry& g) {
  g.boundaryEdges.clear();
  const uint8_t* boundary = g.frame().boundary.data();
  for (QLEdge* edge : g.visibleEdges)
    if (boundary[g.placeOf(edge)]) g.boundaryEdges.push_back(edge);
}

}  // namespace quillo
