// Passes that decide on cheaper quantities than the plain formula (the crease pass on
// cosines) against that formula, including thresholds that tie with an edge's angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "scene/geometry.h"
#include "scene/passes.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLEdge;

// The dihedral angle by its plain formula: acos of the normals' normalised dot product.
float creaseAngle(const quillo::QLGeometry& g, const QLEdge& e) {
  const auto triangles = g.trianglesOf(e);
  const quillo::QLVector3& n = triangles[0]->normal;
  const quillo::QLVector3& m = triangles[1]->normal;
  const float lengths = quillo::length(n) * quillo::length(m);
  return lengths < quillo::kMinLength
             ? 0.0f
             : std::acos(std::clamp(quillo::dot(n, m) / lengths, -1.0f, 1.0f));
}

TEST(CreaseShortcut, SameFlagsAsTheAngleFormula) {
  // A grid with random heights: dihedral angles of every size, and flat quads (angle 0).
  qhost::Mesh mesh = qhost::makeGrid(20, 20, 2, 2);
  std::mt19937 rng(11);
  for (size_t i = 1; i < mesh.positions.size(); i += 3)
    if (rng() % 3) mesh.positions[i] = (rng() / 4294967296.0 - 0.5) * 0.4 * (rng() % 4);
  auto g = qtest::buildGeometry(mesh);

  std::vector<float> angles = {
      -1.0f,      0.0f, 1e-4f, 2e-3f,      0.1f, 0.7853982f,
      1.5707964f, 3.1f, 3.14f, 3.1415927f, 4.0f, std::numeric_limits<float>::quiet_NaN()};
  // Thresholds equal to, and one step either side of, some edges' own angles.
  for (size_t i = 0; i < g->edges.size(); i += 97) {
    const QLEdge& e = *g->edges[i];
    if (e.isBoundary) continue;
    const float a = creaseAngle(*g, e);
    angles.insert(angles.end(), {a, std::nextafter(a, 0.0f), std::nextafter(a, 4.0f)});
  }
  for (float angle : angles) {
    markCreaseEdges(*g, angle);
    size_t listed = 0;
    for (const QLEdge* e : g->edges) {
      if (e->isBoundary) continue;
      const bool expected = creaseAngle(*g, *e) > angle;
      ASSERT_EQ(e->isCrease, expected ? 1 : 0) << "angle " << angle << ", edge " << e->index;
      listed += expected;
    }
    EXPECT_EQ(g->creaseEdges.size(), listed) << "angle " << angle;
  }
}

}  // namespace
