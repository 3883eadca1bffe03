// Fuzz target: the topology build on hostile meshes (tests/fuzz/fuzz_mesh.h), built once per
// input. A consistent mesh builds and matches itself, an inconsistent one is refused and
// leaves nothing; moved points refresh in place (the continuations, read then, meet their
// edges), and (for one input in four) a changed point count rebuilds. The passes on the
// built geometry are fuzz_passes.
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_mesh.h"

using namespace qfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  bool broken = false;
  FuzzMesh mesh = decodeInput(in, broken);

  QLGeometry g;
  const bool built = g.rebuild(mesh.arrays());
  QUILLO_FUZZ_CHECK(built != broken,
                    broken ? "an inconsistent mesh was built" : "a consistent mesh was refused");
  if (!built) {
    QUILLO_FUZZ_CHECK(g.built == 0 && g.points.empty() && g.edges.empty() && g.triangles.empty(),
                      "a refused build left records");
    return 0;
  }
  QUILLO_FUZZ_CHECK(g.matchesTopology(mesh.arrays()), "a built mesh does not match itself");
  QUILLO_FUZZ_CHECK(g.subGeometries.size() == mesh.subs.size(), "views are not the parts");

  // Moved points refresh in place; a changed topology rebuilds.
  for (double& c : mesh.positions)
    if (in.ConsumeBool()) c = coordinate(in);
  g.updatePoints(mesh.arrays());
  QUILLO_FUZZ_CHECK(g.matchesTopology(mesh.arrays()) && g.points.size() == g.pointCount,
                    "moved points changed the topology");
  // The continuations, found for every edge at the first read (from the build's positions),
  // continue an edge at one of its own points (a few edges are looked at: reading every
  // edge's would cost a fifth of the inputs).
  for (size_t i = 0; i < g.edges.size() && i < 8; ++i)
    for (const QLEdge* f : g.continuationsOf(*g.edges[i]))
      QUILLO_FUZZ_CHECK(f->first == g.edges[i]->first || f->first == g.edges[i]->second ||
                            f->second == g.edges[i]->first || f->second == g.edges[i]->second,
                        "a continuation does not meet its edge");
  if (in.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
    mesh.positions.insert(mesh.positions.end(), {1.0, 2.0, 3.0});
    if (!mesh.subs.empty()) ++mesh.subs.back().pointCount;
    g.updatePoints(mesh.arrays());
    QUILLO_FUZZ_CHECK(g.matchesTopology(mesh.arrays()) && g.points.size() == g.pointCount &&
                          g.pointCount == mesh.positions.size() / 3,
                      "a changed point count was refreshed, not rebuilt");
  }
  return 0;
}
