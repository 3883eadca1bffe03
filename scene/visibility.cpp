// Visibility of QLGeometry: the frustum cull and the passes that show or hide everything.
#include <algorithm>
#include <cstdint>

#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void QLGeometry::cull(const QLCamera& camera) {
  // resetVisibility, except that each flag is written once, after the passes below:
  // pendingMarks_ holds the point flags while the pass runs (0 hidden, 1 inside, 2 noted as
  // the far end of a visible edge).
  visiblePoints.clear();
  visibleEdges.clear();
  QLFrameArrays& a = frame_;
  const QLVector3* positions = a.positions.data();
  pendingMarks_.assign(points.size(), 0);
  uint8_t* marks = pendingMarks_.data();

  auto takeView = [&](int32_t r, uint32_t begin, uint32_t count) {
    if (r == 0) return;
    chunkPoints_.collect(count, visiblePoints, [&](size_t k, std::vector<QLPoint*>& out) {
      const size_t i = begin + k;
      if (r == 2 || camera.containsPoint(positions[i])) {
        marks[i] = 1;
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

  // The far ends of visible edges are only marked after all edges, so that a point reached
  // through one visible edge does not make its other edges visible. Chunk by chunk: the
  // visible edges, and the hidden ends they reach in the order they reach them; the ends are
  // then noted once each, in that order.
  pendingPoints_.clear();
  const int32_t* ends = a.ends.data();
  uint8_t* edgeVisible = a.edgeVisible.data();
  QLEdge* store = edgeStore_.data();
  const size_t count = edgeStore_.size();
  const size_t chunks = chunkCount(count);
  std::vector<std::vector<QLEdge*>>& lists = chunkEdges_.reset(chunks);
  std::vector<std::vector<int32_t>>& reached = chunkIndices_.reset(chunks);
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
  chunkEdges_.join(visibleEdges);
  for (size_t c = 0; c < chunks; ++c)
    for (int32_t i : reached[c]) {
      if (marks[i]) continue;
      marks[i] = 2;
      pendingPoints_.push_back(points[i]);
    }
  visiblePoints.insert(visiblePoints.end(), pendingPoints_.begin(), pendingPoints_.end());
  uint8_t* pointVisible = a.pointVisible.data();
  QLPoint* pointRecords = pointStore_.data();
  forEachChunk(
      points.size(),
      [&](size_t, size_t b, size_t e) {
        for (size_t i = b; i < e; ++i)
          keep(pointVisible[i], pointRecords[i].visible, static_cast<uint8_t>(marks[i] ? 1 : 0));
      },
      kCheapLoop);

  visiblePointCount = static_cast<uint32_t>(visiblePoints.size());
  visibleEdgeCount = static_cast<uint32_t>(visibleEdges.size());
}

void QLGeometry::resetVisibility() {
  visiblePoints.clear();
  visibleEdges.clear();
  visiblePointCount = 0;
  visibleEdgeCount = 0;
  setAllVisible(0);
}

void QLGeometry::markAllVisible() {
  setAllVisible(1);
  listAllVisible();
}

void QLGeometry::listAllVisible() {
  visiblePoints.assign(points.begin(), points.end());
  visibleEdges.assign(edges.begin(), edges.end());
  visiblePointCount = pointCount;
  visibleEdgeCount = edgeCount;
}

void QLGeometry::setAllVisible(uint8_t v) {
  QLFrameArrays& a = frame();
  auto setAll = [&](const auto& records, QLPool<uint8_t>& entries) {
    forEachChunk(
        records.size(),
        [&](size_t, size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) {
            records[i]->visible = v;
            entries[placeOf(records[i])] = v;
          }
        },
        kCheapLoop);
  };
  setAll(points, a.pointVisible);
  setAll(edges, a.edgeVisible);
}

}  // namespace quillo
