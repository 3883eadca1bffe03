// The intersection pass over two interpenetrating spheres: the indexed pass against its floor
// (every triangle's and edge's box once), on a still mesh (a camera move) and on one that
// moves every time, and against the full scan it replaces.
#include <algorithm>
#include <cfloat>

#include "bench/bench_support.h"
#include "scene/passes.h"
#include "scene/triangle_index.h"

namespace qbench {

namespace {

// Least work of the pass: read every triangle of every view into a box, and every edge into
// a box tested against the other views' bounds.
uint32_t boxesFloor(const quillo::QLGeometry& g, std::vector<quillo::QLBox>& boxes) {
  std::vector<quillo::QLBox> bounds(g.subGeometries.size());
  boxes.resize(g.triangles.size());
  size_t at = 0;
  for (size_t v = 0; v < g.subGeometries.size(); ++v) {
    quillo::QLBox& b = bounds[v];
    for (int k = 0; k < 3; ++k) b.lo[k] = FLT_MAX, b.hi[k] = -FLT_MAX;
    for (const quillo::QLTriangle* tri : g.subGeometries[v]->triangles) {
      quillo::QLBox& t = boxes[at++];
      const quillo::QLVector3 *p0 = &tri->points[0]->position, *p1 = &tri->points[1]->position,
                              *p2 = &tri->points[2]->position;
      t.lo[0] = std::min({p0->x, p1->x, p2->x}), t.hi[0] = std::max({p0->x, p1->x, p2->x});
      t.lo[1] = std::min({p0->y, p1->y, p2->y}), t.hi[1] = std::max({p0->y, p1->y, p2->y});
      t.lo[2] = std::min({p0->z, p1->z, p2->z}), t.hi[2] = std::max({p0->z, p1->z, p2->z});
      for (int k = 0; k < 3; ++k)
        b.lo[k] = std::min(b.lo[k], t.lo[k]), b.hi[k] = std::max(b.hi[k], t.hi[k]);
    }
  }
  uint32_t near = 0;
  for (size_t v = 0; v < g.subGeometries.size(); ++v)
    for (const quillo::QLEdge* e : g.subGeometries[v]->edges) {
      quillo::QLBox b;
      const quillo::QLVector3 &a = e->first->position, &c = e->second->position;
      b.lo[0] = std::min(a.x, c.x), b.hi[0] = std::max(a.x, c.x);
      b.lo[1] = std::min(a.y, c.y), b.hi[1] = std::max(a.y, c.y);
      b.lo[2] = std::min(a.z, c.z), b.hi[2] = std::max(a.z, c.z);
      for (size_t w = 0; w < bounds.size(); ++w) near += w != v && b.overlaps(bounds[w]);
    }
  return near;
}

bool sameResults(const quillo::QLGeometry& a, const quillo::QLGeometry& b) {
  if (a.intersectionEdges.size() != b.intersectionEdges.size()) return false;
  for (size_t i = 0; i < a.intersectionEdges.size(); ++i)
    if (a.intersectionEdges[i]->index != b.intersectionEdges[i]->index ||
        a.intersectionEdges[i]->t != b.intersectionEdges[i]->t)
      return false;
  return true;
}

void indexed(benchmark::State& state, const MeshEntry* entry) {
  const MeshArrays arrays(entry->mesh());
  quillo::QLGeometry g;
  g.rebuild(arrays.get());
  std::vector<quillo::QLBox> boxes;
  runAgainstFloor(
      state, g.triangles.size(), [&] { markIntersectionEdges(g); },
      [&] { benchmark::DoNotOptimize(boxesFloor(g, boxes)); });
  state.counters["edges_found"] = g.intersectionEdges.size();
  if (entry->sizeClass > 40000) return;
  // Small enough for the full scan: check the results and time the scan once.
  quillo::QLGeometry reference;
  reference.rebuild(arrays.get());
  const Clock::time_point start = Clock::now();
  quillo::markIntersectionEdgesReference(reference);
  const double scan = secondsSince(start);
  if (!sameResults(g, reference)) state.SkipWithError("indexed pass differs from the full scan");
  const Clock::time_point again = Clock::now();
  markIntersectionEdges(g);
  state.counters["speedup_vs_full_scan"] = scan / secondsSince(again);
}

// The same pass on a mesh that moves before every pass (the points shifted back and forth by
// a small amount, normals refreshed, outside the time), so that the pass builds its indices
// each time.
void moving(benchmark::State& state, const MeshEntry* entry) {
  const qhost::Mesh& mesh = entry->mesh();
  qhost::Mesh shifted = mesh;
  for (size_t i = 0; i < shifted.positions.size(); i += 3) shifted.positions[i] += 1e-3;
  const MeshArrays arrays(mesh), shiftedArrays(shifted);
  quillo::QLGeometry g;
  g.rebuild(arrays.get());
  std::vector<quillo::QLBox> boxes;
  bool there = false;
  runAgainstFloor(
      state, g.triangles.size(),
      [&] {
        there = !there;
        const quillo::QLMeshArrays& next = there ? shiftedArrays.get() : arrays.get();
        g.updatePoints(next);
        g.updateNormals(next);
      },
      [&] { markIntersectionEdges(g); }, [&] { benchmark::DoNotOptimize(boxesFloor(g, boxes)); });
  state.counters["edges_found"] = g.intersectionEdges.size();
}

void fullScan(benchmark::State& state, const MeshEntry* entry) {
  const MeshArrays arrays(entry->mesh());
  quillo::QLGeometry g;
  g.rebuild(arrays.get());
  std::vector<quillo::QLBox> boxes;
  runAgainstFloor(
      state, g.triangles.size(), [&] { quillo::markIntersectionEdgesReference(g); },
      [&] { benchmark::DoNotOptimize(boxesFloor(g, boxes)); });
}

}  // namespace

void registerIntersection() {
  for (const MeshEntry& e : catalogue()) {
    if (e.shape != "twospheres") continue;
    benchmark::RegisterBenchmark(("intersection/" + e.name).c_str(), indexed, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("intersection_moving/" + e.name).c_str(), moving, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (e.sizeClass <= 40000)
      benchmark::RegisterBenchmark(("intersection_full_scan/" + e.name).c_str(), fullScan, &e)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
  }
}

}  // namespace qbench
