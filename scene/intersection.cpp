// The intersection pass: the edges of each sub-geometry view that pierce a triangle of another
// view, found through a box hierarchy per view, and the plain full scan.
#include "scene/intersection.h"

#include <cmath>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "scene/geometry.h"
#include "scene/geometry_detail.h"
#include "scene/triangle_index.h"

namespace quillo {

namespace {

// crossesTriangle of the edge and triangle at these positions, read from the frame arrays;
// `t` receives the plane crossing whenever the edge crosses the triangle's plane.
bool crossingAt(const QLFrameArrays& f, uint32_t edge, uint32_t triangle, float& t,
                bool& crossesPlane) {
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

}  // namespace

bool crossesTriangle(QLGeometry& g, QLEdge& edge, const QLTriangle& triangle) {
  const uint32_t k = g.placeOf(&edge);
  float t = 0.0f;
  bool crossesPlane = false;
  const bool crosses = crossingAt(g.frame(), k, g.placeOf(&triangle), t, crossesPlane);
  if (crossesPlane) g.setT(k, t);
  return crosses;
}

namespace {

// The indices and lists keep their capacity from pass to pass: made anew, the hierarchies
// of a big mesh would be fresh memory (and its page faults) at every pass. A mesh that has
// not moved since the last pass (a camera move) keeps its indices as they are; one whose
// points have moved has them refitted (their shape kept); after a rebuild, or when a
// triangle joins or leaves those kept aside, they are built again.
void requireIndices(QLGeometry& g, QLIntersectionCache& kept) {
  const size_t views = g.subGeometries.size();
  const QLVersions& versions = g.versions();
  std::vector<QLTriangleIndex>& indices = kept.indices;
  if (indices.size() != views || !kept.shapeMade.current(versions.shape)) {
    bool refitted = indices.size() == views && kept.topologyMade.current(versions.topology);
    for (size_t v = 0; v < views && refitted; ++v)
      refitted = indices[v].refitBoxes(*g.subGeometries[v]);
    if (refitted) {
      forEachChunkOf(views, views, [&](size_t v, size_t, size_t) { indices[v].refitNodes(); });
    } else {
      indices.resize(views);
      std::vector<QLTriangleIndex*> indexOf(views);
      for (size_t v = 0; v < views; ++v) indexOf[v] = &indices[v];
      QLTriangleIndex::buildAll(indexOf.data(), g.subGeometries.data(), views);
    }
    kept.shapeMade.made(versions.shape);
    kept.topologyMade.made(versions.topology);
  }
}

}  // namespace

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
void markIntersectionEdges(QLGeometry& g) {
  g.intersectionEdges.clear();
  if (g.subGeometries.size() < 2) return;
  const size_t views = g.subGeometries.size();
  QLIntersectionCache& kept = g.intersectionCache();
  requireIndices(g, kept);
  const std::vector<QLTriangleIndex>& indices = kept.indices;

  const QLFrameArrays& f = g.frame();
  const QLVector3* pos = f.positions.data();
  const int32_t* ends = f.ends.data();
  QLEdge* const edgeRecords = g.edgeRecords();
  // Per edge of the view being tested: the first other view it crosses (views when none).
  std::vector<uint32_t>& crossedView = kept.crossedView;
  std::vector<QLIntersectionCache::Chunk>& scratch = kept.chunks;
  for (QLGeometry* r : g.subGeometries) {
    const size_t count = r->edges.size();
    const size_t first = static_cast<size_t>(r->edgeOffset);
    crossedView.resize(count);
    const size_t chunks = chunkCount(count);
    if (scratch.size() < chunks) scratch.resize(chunks);
    // Each edge on its own: the other views in order, each one's candidates in index order;
    // the first crossed triangle supplies t. Each chunk writes only its own edges.
    forEachChunkOf(count, chunks, [&](size_t c, size_t begin, size_t end) {
      QLIntersectionCache::Chunk& own = scratch[c];
      for (size_t i = begin; i < end; ++i) {
        const uint32_t k = static_cast<uint32_t>(first + i);
        uint32_t crossed = static_cast<uint32_t>(views);
        float crossingT = 0.0f;
        QLBox box;
        if (edgeSearchBox(pos[ends[2 * static_cast<size_t>(k)]],
                          pos[ends[2 * static_cast<size_t>(k) + 1]], box)) {
          for (size_t s = 0; s < views && crossed == views; ++s) {
            const QLGeometry& other = *g.subGeometries[s];
            if (other.subIndex == r->subIndex) continue;
            const QLTriangleIndex& index = indices[s];
            if (index.keptAsideCount() == 0 && !box.overlaps(index.bounds())) continue;
            index.query(box, own.candidates, own.stack);
            const uint32_t otherOffset = static_cast<uint32_t>(other.triangleOffset);
            for (uint32_t j : own.candidates) {
              bool crossesPlane = false;
              if (!crossingAt(f, k, otherOffset + j, crossingT, crossesPlane)) continue;
              crossed = static_cast<uint32_t>(s);
              break;
            }
          }
        }
        crossedView[i] = crossed;
        g.setIntersection(k, crossed < views ? 1 : 0);
        if (crossed < views) g.setT(k, crossingT);
      }
    });
    // Listed as the views are taken in turn: the edges crossing the first other view, in
    // index order, then those first crossing the next one.
    for (size_t s = 0; s < views; ++s)
      for (size_t i = 0; i < count; ++i)
        if (crossedView[i] == s) g.intersectionEdges.push_back(edgeRecords + first + i);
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
          if (!crossesTriangle(g, *e, *tri)) continue;
          g.setIntersection(g.placeOf(e), 1);
          g.intersectionEdges.push_back(e);
          break;
        }
      }
    }
  }
}

}  // namespace quillo
