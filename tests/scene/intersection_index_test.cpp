// The indexed intersection pass against the full scan, and the triangle index itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_gen.h"
#include "scene/geometry.h"
#include "scene/passes.h"
#include "scene/triangle_index.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLEdge;
using quillo::QLGeometry;

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(TriangleIndex, FloatStepsAreThoseOfNextafter) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float cases[] = {0.0f,  -0.0f,  tiny,     -tiny,     FLT_MIN,  -FLT_MIN, 1.0f,
                         -1.0f, 1e-30f, -3.5e12f, FLT_MAX,   -FLT_MAX, inf,      -inf,
                         nan,   -nan,   0.1f,     -123.456f, 2 * tiny, -2 * tiny};
  for (const float x : cases) {
    EXPECT_EQ(bitsOf(quillo::floatBelow(x)), bitsOf(std::nextafter(x, -FLT_MAX))) << x;
    EXPECT_EQ(bitsOf(quillo::floatAbove(x)), bitsOf(std::nextafter(x, FLT_MAX))) << x;
  }
}

// Every triangle its own polygon (three points, three segments), as a file of loose
// triangles gives them; `xyz` holds nine coordinates per triangle.
qhost::Mesh triangleSoup(const std::vector<double>& xyz) {
  qhost::Mesh m;
  m.positions = xyz;
  for (int32_t i = 0; i < static_cast<int32_t>(xyz.size() / 3); i += 3) {
    m.polygonCounts.push_back(3);
    m.polygonIndices.insert(m.polygonIndices.end(), {i, i + 1, i + 2});
  }
  qhost::buildTopology(m);
  return m;
}

// Deterministic coordinates in [lo, hi) (mt19937 output is the same on every platform).
class Coordinates {
 public:
  explicit Coordinates(uint32_t seed) : rng_(seed) {}
  double next(double lo, double hi) { return lo + (hi - lo) * (rng_() / 4294967296.0); }
  // A multiple of `step` in [lo, hi]: many exact coincidences of corners, edges and planes.
  double onLattice(double lo, double hi, double step) {
    return lo + step * static_cast<int>(next(0, (hi - lo) / step + 1));
  }

 private:
  std::mt19937 rng_;
};

// Triangles with corners on a coarse lattice: coplanar pairs, edges through corners
// and through other triangles' sides, repeated triangles.
qhost::Mesh latticeSoup(uint32_t seed, int count) {
  Coordinates c(seed);
  std::vector<double> xyz;
  for (int i = 0; i < 9 * count; ++i) xyz.push_back(c.onLattice(-1, 1, 0.5));
  return triangleSoup(xyz);
}

// Thin and degenerate triangles: a third corner close to (or on) the line of the other
// two, zero-length sides, and a few ordinary ones.
qhost::Mesh sliverSoup(uint32_t seed, int count) {
  Coordinates c(seed);
  std::vector<double> xyz;
  for (int i = 0; i < count; ++i) {
    double a[3], b[3];
    for (double& v : a) v = c.next(-1, 1);
    for (double& v : b) v = c.next(-1, 1);
    const double s = c.next(0, 1);
    const double offsets[] = {0.0, 1e-7, 1e-5, 1e-3, 0.3};
    const double off = offsets[i % 5];
    xyz.insert(xyz.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
    if (i % 7 == 3) {
      xyz.insert(xyz.end(), {a[0], a[1], a[2]});  // two corners at one place
      continue;
    }
    for (int k = 0; k < 3; ++k) xyz.push_back(a[k] + s * (b[k] - a[k]) + (k == 1 ? off : 0.0));
  }
  return triangleSoup(xyz);
}

// Small boxes and spheres scattered through a unit cube, many of them overlapping.
qhost::Mesh scatteredParts(uint32_t seed, int count) {
  Coordinates c(seed);
  std::vector<qhost::Mesh> parts;
  for (int i = 0; i < count; ++i) {
    const double x = c.next(-1, 1), y = c.next(-1, 1), z = c.next(-1, 1), r = c.next(0.1, 0.4);
    qhost::Mesh part = i % 2 ? qhost::makeUVSphere(r, 8, 5) : qhost::makeBox(r, 1.5 * r, r);
    parts.push_back(qhost::translated(qhost::rotated(part, x, y, 1, 40 * z), x, y, z));
  }
  return qhost::mergeParts(parts);
}

struct Case {
  std::string name;
  std::function<qhost::Mesh()> mesh;
  bool crosses;  // whether any edge is expected to be flagged
};

const std::vector<Case>& cases() {
  using namespace qhost;
  static const std::vector<Case> all = {
      {"piercing cubes", qtest::interpenetratingCubes, true},
      {"cubes apart", qtest::apartCubes, false},
      {"faces touching",
       [] {
         return mergeParts({qtest::cube(), translated(qtest::cube(), 1, 0, 0)});
       },
       false},
      // Edges in the shared face plane cross the planes of the side faces on their border.
      {"faces touching, offset",
       [] {
         return mergeParts({qtest::cube(), translated(qtest::cube(), 1, 0.3, 0.2)});
       },
       true},
      {"corners touching",
       [] {
         return mergeParts({qtest::cube(), translated(qtest::cube(), 1, 1, 1)});
       },
       false},
      {"coplanar grids",
       [] {
         return mergeParts({makeGrid(4, 4, 2, 2), translated(makeGrid(3, 5, 2, 2), 0.3, 0, 0.3)});
       },
       false},
      {"grid through grid lines",
       [] {
         return mergeParts(
             {makeGrid(8, 8, 2, 2),
              translated(rotated(makeGrid(8, 8, 2, 2), 1, 0, 0, 90), 0.125, 0.1, 0.25)});
       },
       true},
      {"grid through grid corners",
       [] {
         return mergeParts({makeGrid(4, 4, 2, 2),
                            translated(rotated(makeGrid(4, 4, 2, 2), 1, 0, 0, 90), 0, 0.1, 0)});
       },
       true},
      {"sphere inside sphere",
       [] {
         return mergeParts({makeUVSphere(1, 16, 8), makeUVSphere(0.5, 12, 6)});
       },
       false},
      {"box partly inside sphere",
       [] {
         return mergeParts(
             {makeUVSphere(1, 16, 8), translated(makeBox(0.8, 0.8, 0.8, 2), 0.7, 0, 0)});
       },
       true},
      {"crossing spheres",
       [] {
         return mergeParts(
             {makeUVSphere(1, 24, 12), translated(makeUVSphere(1, 20, 10), 1, 0.1, 0.05)});
       },
       true},
      {"torus and rod",
       [] {
         return mergeParts({makeTorus(1, 0.3, 24, 8), translated(makeBox(3, 0.1, 0.1), 0, 0, 1)});
       },
       true},
      {"three views",
       [] {
         return mergeParts({makeBox(1, 1, 1, 2), translated(makeBox(1, 1, 1, 2), 0.5, 0.2, 0.1),
                            translated(makeUVSphere(0.6, 12, 6), 0.2, 0.5, 0.3)});
       },
       true},
      {"many small parts", [] { return scatteredParts(7, 40); }, true},
      {"lattice soup",
       [] {
         return mergeParts({latticeSoup(1, 80), latticeSoup(2, 80), latticeSoup(3, 40)});
       },
       true},
      {"slivers",
       [] {
         return mergeParts({sliverSoup(4, 150), sliverSoup(5, 150)});
       },
       true},
  };
  return all;
}

// Runs the full scan on one build of the mesh and the indexed pass on another, both
// starting from t = `presetT` on every edge, and compares everything the passes write.
void expectSameResults(QLGeometry& reference, QLGeometry& indexed, float presetT,
                       const std::string& label) {
  for (QLGeometry* g : {&reference, &indexed})
    for (QLEdge* e : g->edges) qtest::setBoth(g->frame().t, e->index, e->t, presetT);
  quillo::markIntersectionEdgesReference(reference);
  markIntersectionEdges(indexed);

  ASSERT_EQ(indexed.intersectionEdges.size(), reference.intersectionEdges.size()) << label;
  for (size_t i = 0; i < reference.intersectionEdges.size(); ++i)
    ASSERT_EQ(indexed.intersectionEdges[i]->index, reference.intersectionEdges[i]->index)
        << label << ", entry " << i;
  for (size_t i = 0; i < reference.edges.size(); ++i) {
    const QLEdge& r = *reference.edges[i];
    const QLEdge& x = *indexed.edges[i];
    ASSERT_EQ(x.isIntersection, r.isIntersection) << label << ", edge " << i;
    // Flagged edges carry the t of the same triangle; the others keep the one they had.
    const float expected = r.isIntersection ? r.t : presetT;
    ASSERT_EQ(bitsOf(x.t), bitsOf(expected)) << label << ", edge " << i;
  }
}

TEST(IndexedIntersection, MatchesTheFullScan) {
  for (const Case& c : cases()) {
    const qhost::Mesh mesh = c.mesh();
    auto reference = qtest::buildGeometry(mesh);
    auto indexed = qtest::buildGeometry(mesh);
    expectSameResults(*reference, *indexed, -1.0f, c.name);
    EXPECT_EQ(!reference->intersectionEdges.empty(), c.crosses) << c.name;
    // A second run over the flags and t of the first.
    expectSameResults(*reference, *indexed, 0.25f, c.name + ", again");
  }
}

// Sub-geometries that move between evaluations: the pass sees the refreshed normals.
TEST(IndexedIntersection, MatchesTheFullScanAfterARefresh) {
  const qhost::Mesh start = qhost::mergeParts(
      {qhost::makeUVSphere(1, 16, 8), qhost::translated(qhost::makeUVSphere(1, 16, 8), 3, 0, 0)});
  auto reference = qtest::buildGeometry(start);
  auto indexed = qtest::buildGeometry(start);
  for (double x : {3.0, 1.5, 0.7, 0.0}) {
    qhost::Mesh moved =
        qhost::mergeParts({qhost::makeUVSphere(1, 16, 8),
                           qhost::translated(qhost::makeUVSphere(1, 16, 8), x, 0.1, 0)});
    const qtest::MeshArrays arrays(moved);
    for (QLGeometry* g : {reference.get(), indexed.get()}) {
      g->updatePoints(arrays);
      g->updateNormals(arrays);
    }
    expectSameResults(*reference, *indexed, -1.0f, "offset " + std::to_string(x));
  }
}

// Points that move make the pass refit its hierarchies, and a move that makes triangles
// degenerate (kept aside) or whole again builds them anew: each pass matches the full scan.
TEST(IndexedIntersection, MatchesTheFullScanWhenTrianglesCollapseAndReturn) {
  const qhost::Mesh start = qhost::mergeParts(
      {qhost::makeUVSphere(1, 16, 8), qhost::translated(qhost::makeUVSphere(1, 16, 8), 1.2, 0, 0)});
  qhost::Mesh collapsed = start;
  // A point of the second sphere onto its neighbour: the triangles at both lose a side.
  const size_t moved = start.pointCount() - 20;
  for (int k = 0; k < 3; ++k)
    collapsed.positions[3 * moved + k] = start.positions[3 * (moved + 1) + k];
  qhost::Mesh nudged = start;
  for (size_t i = 0; i < nudged.positions.size(); i += 3) nudged.positions[i] += 0.05;
  auto reference = qtest::buildGeometry(start);
  auto indexed = qtest::buildGeometry(start);
  expectSameResults(*reference, *indexed, -1.0f, "start");
  const std::pair<const char*, const qhost::Mesh*> frames[] = {{"nudged", &nudged},
                                                               {"collapsed", &collapsed},
                                                               {"start again", &start},
                                                               {"nudged again", &nudged}};
  for (const auto& [name, mesh] : frames) {
    const qtest::MeshArrays arrays(*mesh);
    for (QLGeometry* g : {reference.get(), indexed.get()}) {
      g->updatePoints(arrays);
      g->updateNormals(arrays);
    }
    expectSameResults(*reference, *indexed, -1.0f, name);
  }
}

TEST(TriangleIndex, ReturnsNearbyTrianglesInIndexOrderAndKeepsDegenerateOnesAside) {
  // Views: a cube, a 4 x 4 grid of 2 x 2 units (32 triangles), and one triangle with a
  // zero-length side far away.
  qhost::Mesh grid = qhost::makeGrid(4, 4, 2, 2);
  qhost::Mesh degenerate = triangleSoup({5, 5, 5, 5, 5, 5, 6, 5, 5});
  auto g = qtest::buildGeometry(
      qhost::mergeParts({qtest::cube(), qhost::mergeParts({grid, degenerate})}));
  ASSERT_EQ(g->subGeometries.size(), 3u);
  quillo::QLTriangleIndex index;
  index.build(*g->subGeometries[1]);
  EXPECT_EQ(index.keptAsideCount(), 0u);
  std::vector<uint32_t> found;
  quillo::QLBox nowhere;
  nowhere.lo[0] = nowhere.lo[1] = nowhere.lo[2] = 10;
  nowhere.hi[0] = nowhere.hi[1] = nowhere.hi[2] = 11;
  index.query(nowhere, found);
  EXPECT_TRUE(found.empty());

  // A small box about the grid point (0.5, 0, 0.5): the triangles of the four quads
  // around it, not the whole grid.
  quillo::QLBox around;
  around.lo[0] = 0.45f, around.lo[1] = -0.05f, around.lo[2] = 0.45f;
  around.hi[0] = 0.55f, around.hi[1] = 0.05f, around.hi[2] = 0.55f;
  index.query(around, found);
  EXPECT_GE(found.size(), 4u);
  EXPECT_LE(found.size(), 8u);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));

  index.build(*g->subGeometries[2]);
  EXPECT_EQ(index.keptAsideCount(), 1u);
  index.query(nowhere, found);
  EXPECT_EQ(found, std::vector<uint32_t>{0});
}

}  // namespace
