// The intersection pass of QLGeometry: the edges of each sub-geometry view that pierce a
// triangle of another view, found through a box hierarchy per view, and the plain full scan.
#include <cmath>
#include <memory>
#include <vector>

#include "scene/parallel.h"

#include "scene/geometry.h"
#include "scene/geometry_detail.h"
#include "scene/triangle_index.h"

namespace quillo {

bool QLGeometry::crossingAt(uint32_t edge, uint32_t triangle, float& t, bool& crossesPlane) const {
  const QLFrameArrays& f = frame();
  const QLVector3* pos = f.positions.data();
  const QLVector3& a = pos[f.ends[2 * static_cast<size_t>(edge)]];
  const QLVector3& b = pos[f.ends[2 * static_cast<size_t>(edge) + 1]];
  const int32_t* corners = f.corners.data() + 3 * static_cast<size_t>(triangle);
  const QLVector3& p0 = pos[corners[0]];
  const QLVector3& n = f.triangleNormals[triangle];
  const float da = dot(a - p0, n), db = dot(b - p0, n);
  crossesPlane = (da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f);
  if (!crossesPlane) return false;
  t = std::fabs(db) / (std::fabs(da) + std::fabs(db));
  float u, v;
  barycentricOf(p0, pos[corners[1]], pos[corners[2]], t * a + (1.0f - t) * b, u, v);
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

bool QLGeometry::crossesTriangle(QLEdge& edge, const QLTriangle& triangle) {
  const uint32_t k = placeOf(&edge);
  float t = 0.0f;
  bool crossesPlane = false;
  const bool crosses = crossingAt(k, placeOf(&triangle), t, crossesPlane);
  if (crossesPlane) setT(k, t);
  return crosses;
}

void QLGeometry::setIntersection(uint32_t edge, uint8_t v) {
  QLGeometry& o = owner();
  keep(o.frame_.intersection[edge], o.edgeStore_[edge].isIntersection, v);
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
  // The indices and lists keep their capacity from pass to pass: made anew, the hierarchies
  // of a big mesh would be fresh memory (and its page faults) at every pass. A mesh that has
  // not moved since the last pass (a camera move) keeps its indices as they are; one whose
  // points have moved has them refitted (their shape kept); after a rebuild, or when a
  // triangle joins or leaves those kept aside, they are built again.
  if (!intersectionScratch_) intersectionScratch_ = std::make_unique<QLIntersectionScratch>();
  QLIntersectionScratch& kept = *intersectionScratch_;
  std::vector<QLTriangleIndex>& indices = kept.indices;
  if (indices.size() != views || !kept.shapeMade.current(versions_.shape)) {
    bool refitted = indices.size() == views && kept.topologyMade.current(versions_.topology);
    for (size_t v = 0; v < views && refitted; ++v)
      refitted = indices[v].refitBoxes(*subGeometries[v]);
    if (refitted) {
      forEachChunkOf(views, views, [&](size_t v, size_t, size_t) { indices[v].refitNodes(); });
    } else {
      indices.resize(views);
      std::vector<QLTriangleIndex*> indexOf(views);
      for (size_t v = 0; v < views; ++v) indexOf[v] = &indices[v];
      QLTriangleIndex::buildAll(indexOf.data(), subGeometries.data(), views);
    }
    kept.shapeMade.made(versions_.shape);
    kept.topologyMade.made(versions_.topology);
  }

  const QLFrameArrays& f = frame_;
  const QLVector3* pos = f.positions.data();
  const int32_t* ends = f.ends.data();
  QLEdge* const edgeRecords = edgeStore_.data();
  // Per edge of the view being tested: the first other view it crosses (views when none).
  std::vector<uint32_t>& crossedView = kept.crossedView;
  std::vector<QLIntersectionScratch::Chunk>& scratch = kept.chunks;
  for (QLGeometry* r : subGeometries) {
    const size_t count = r->edges.size();
    const size_t first = static_cast<size_t>(r->edgeOffset);
    crossedView.resize(count);
    const size_t chunks = chunkCount(count);
    if (scratch.size() < chunks) scratch.resize(chunks);
    // Each edge on its own: the other views in order, each one's candidates in index order;
    // the first crossed triangle supplies t. Each chunk writes only its own edges.
    forEachChunkOf(count, chunks, [&](size_t c, size_t begin, size_t end) {
      QLIntersectionScratch::Chunk& own = scratch[c];
      for (size_t i = begin; i < end; ++i) {
        const uint32_t k = static_cast<uint32_t>(first + i);
        uint32_t crossed = static_cast<uint32_t>(views);
        float crossingT = 0.0f;
        QLBox box;
        if (edgeSearchBox(pos[ends[2 * static_cast<size_t>(k)]],
                          pos[ends[2 * static_cast<size_t>(k) + 1]], box)) {
          for (size_t s = 0; s < views && crossed == views; ++s) {
            const QLGeometry& other = *subGeometries[s];
            if (other.subIndex == r->subIndex) continue;
            const QLTriangleIndex& index = indices[s];
            if (index.keptAsideCount() == 0 && !box.overlaps(index.bounds())) continue;
            index.query(box, own.candidates, own.stack);
            const uint32_t triangleOffset = static_cast<uint32_t>(other.triangleOffset);
            for (uint32_t j : own.candidates) {
              bool crossesPlane = false;
              if (!crossingAt(k, triangleOffset + j, crossingT, crossesPlane)) continue;
              crossed = static_cast<uint32_t>(s);
              break;
            }
          }
        }
        crossedView[i] = crossed;
        setIntersection(k, crossed < views ? 1 : 0);
        if (crossed < views) setT(k, crossingT);
      }
    });
    // Listed as the views are taken in turn: the edges crossing the first other view, in
    // index order, then those first crossing the next one.
    for (size_t s = 0; s < views; ++s)
      for (size_t i = 0; i < count; ++i)
        if (crossedView[i] == s) intersectionEdges.push_back(edgeRecords + first + i);
  }
}

void markIntersectionEdgesReference(QLGeometry& g) {
  g.intersectionEdges.clear();
  if (g.subGeometries.size() < 2) return;
  for (QLGeometry* r : g.subGeometries) {
    for (QLEdge* e : r->edges) g.setIntersection(g.placeOf(e), 0);
    for (QLGeometry* s : g.subGeometries) {
      if (s->subIndex == r->subIndex) continue;
      for (QLEdge* e : r->edges) {
        if (e->isIntersection) continue;
        for (const QLTriangle* tri : s->triangles) {
          if (!g.crossesTriangle(*e, *tri)) continue;
          g.setIntersection(g.placeOf(e), 1);
          g.intersectionEdges.push_back(e);
          break;
        }
      }
    }
  }
}

}  // namespace quillo
