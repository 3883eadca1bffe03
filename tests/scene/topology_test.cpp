// Full build, refresh and bookkeeping of QLGeometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "node_bodies/host_geometry.h"
#include "scene/geometry.h"
#include "scene/passes.h"
#include "support/capture_host.h"
#include "support/scene_fixtures.h"

namespace {

using qtest::MeshArrays;
using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLPoint;
using quillo::QLPolygon;
using quillo::QLTriangle;
using quillo::QLVector3;

// Collects record indices in list order, so comparing the result with an expected vector checks
// the order of an adjacency list as well as its members.
template <class T>
std::vector<int32_t> indicesOf(const T& list) {
  std::vector<int32_t> out;
  for (const auto* record : list) out.push_back(record->index);
  return out;
}

bool contains(const quillo::QLSpan<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A fixture as a factory, so that its mesh is made only when the loop reaches it, under the trace
// that names it.
struct NamedMesh {
  const char* name;
  std::function<qhost::Mesh()> make;
};

// Invariants every build must satisfy, checked on each fixture.
TEST(Topology, AdjacencyInvariantsOnEveryFixture) {
  const NamedMesh meshes[] = {
      {"quad", qtest::quad},
      {"grid", [] { return qtest::grid(3, 2); }},
      {"cube", qtest::cube},
      {"ring", [] { return qtest::ring(6); }},
      {"sphere", qtest::uvSphere},
      {"two cubes", qtest::interpenetratingCubes},
      {"cube and quad", qtest::cubeAndQuad},
  };
  for (const NamedMesh& m : meshes) {
    SCOPED_TRACE(m.name);
    const qhost::Mesh mesh = m.make();
    auto g = qtest::buildGeometry(mesh);
    // These checks stop the test on failure because the loops below index the record arrays by
    // position and would otherwise run past their ends.
    ASSERT_EQ(g->built, 1);
    ASSERT_EQ(g->points.size(), mesh.pointCount());
    ASSERT_EQ(g->edges.size(), mesh.segmentCount());
    ASSERT_EQ(g->triangles.size(), mesh.triangleCount());
    ASSERT_EQ(g->polygons.size(), mesh.polygonCount());
    for (uint32_t i = 0; i < g->points.size(); ++i) {
      const QLPoint* p = g->points[i];
      EXPECT_EQ(p->index, static_cast<int32_t>(i));
      const auto pointEdges = g->edgesOf(*p);
      // A point lists its edges by ascending index. Equal neighbours would pass this check too,
      // since it only refuses a step downwards.
      EXPECT_TRUE(std::is_sorted(pointEdges.begin(), pointEdges.end(),
                                 [](auto* a, auto* b) { return a->index < b->index; }));
      for (const QLEdge* e : g->edgesOf(*p))
        EXPECT_TRUE(e->first == p || e->second == p) << "point " << i << " edge " << e->index;
    }
    // Counts the flags set on the edges, so that the separate boundaryEdges list can be held
    // against them after the loop.
    size_t boundaries = 0;
    for (const QLEdge* e : g->edges) {
      EXPECT_EQ(e->first, g->points[e->pointIndices[0]]);
      EXPECT_EQ(e->second, g->points[e->pointIndices[1]]);
      EXPECT_EQ(e->t, -1.0f);
      // Fewer than two triangles makes a boundary, so an edge without triangles counts as one,
      // while an edge shared by three does not.
      EXPECT_EQ(e->isBoundary, g->trianglesOf(*e).size() < 2 ? 1 : 0);
      boundaries += e->isBoundary;
      for (const QLTriangle* t : g->trianglesOf(*e)) {
        const int32_t* c = t->pointIndices;
        EXPECT_TRUE(std::count(c, c + 3, e->pointIndices[0]) &&
                    std::count(c, c + 3, e->pointIndices[1]));
      }
      // The neighbours are the edges at the first point followed by those at the second, with the
      // edge itself left out of both, hence minus 2. On the single quad that is 2 + 2 - 2 = 2. The
      // formula needs two distinct ends: a segment from a point to itself stands twice in that
      // point's list.
      EXPECT_EQ(g->pointNeighboursOf(*e).size(),
                g->edgesOf(*e->first).size() + g->edgesOf(*e->second).size() - 2);
      // At most one continuation is chosen per end. An end where no edge qualifies adds nothing,
      // so a list of one does not tell by itself which end it belongs to.
      EXPECT_LE(g->continuationsOf(*e).size(), 2u);
      for (const QLPolygon* poly : g->polygonsOf(*e)) {
        EXPECT_TRUE(contains(poly->pointIndices, e->pointIndices[0]));
        EXPECT_TRUE(contains(poly->pointIndices, e->pointIndices[1]));
      }
      for (const QLEdge* f : g->continuationsOf(*e))
        for (const QLPolygon* poly : g->polygonsOf(*e)) {
          // An edge that shares a polygon with this one turns a corner of that polygon and does
          // not carry the line on, so it must not appear among the continuations.
          const auto polygonEdges = g->edgesOf(*poly);
          EXPECT_EQ(std::count(polygonEdges.begin(), polygonEdges.end(), f), 0);
        }
    }
    EXPECT_EQ(g->boundaryEdges.size(), boundaries);
    for (const QLPolygon* poly : g->polygons)
      for (const QLEdge* e : g->edgesOf(*poly)) {
        // The two lists must mirror each other: a polygon that lists an edge is listed by that
        // edge exactly once, even though both ends of the edge are corners at which it can be
        // found.
        const auto edgePolygons = g->polygonsOf(*e);
        EXPECT_EQ(std::count(edgePolygons.begin(), edgePolygons.end(), poly), 1);
      }
    // Everything is visible after a build.
    EXPECT_EQ(g->visiblePointCount, g->pointCount);
    EXPECT_EQ(g->visibleEdgeCount, g->edgeCount);
  }
}

TEST(Topology, ClosedMeshesHaveNoBoundary) {
  const NamedMesh meshes[] = {
      {"cube", qtest::cube},
      {"sphere", qtest::uvSphere},
      {"torus", [] { return qhost::makeTorus(2, 0.5, 8, 5); }},
  };
  for (const NamedMesh& m : meshes) {
    SCOPED_TRACE(m.name);
    auto g = qtest::buildGeometry(m.make());
    EXPECT_TRUE(g->boundaryEdges.empty());
    for (const QLEdge* e : g->edges) {
      // One triangle lies on either side. The diagonals that split quads into triangles are not
      // segments and have no edge record, so they do not enter this count.
      EXPECT_EQ(g->trianglesOf(*e).size(), 2u) << "edge " << e->index;
      EXPECT_EQ(e->isBoundary, 0);
    }
  }
}

TEST(Topology, SingleQuad) {
  auto g = qtest::buildGeometry(qtest::quad());
  ASSERT_EQ(g->edgeCount, 4u);
  EXPECT_EQ(indicesOf(g->boundaryEdges), (std::vector<int32_t>{0, 1, 2, 3}));
  // The order comes from walking the corners and taking each corner's edges by index, skipping
  // those already taken: point 0 gives 0 and 3, point 1 adds 1, point 2 adds 2, and point 3 has
  // nothing new.
  EXPECT_EQ(indicesOf(g->edgesOf(*g->polygons[0])), (std::vector<int32_t>{0, 3, 1, 2}));
  // The diagonal runs from point 0 to point 2, so point 0 is a corner of both triangles and point
  // 1 of the first alone.
  EXPECT_EQ(indicesOf(g->trianglesOf(*g->points[0])), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(indicesOf(g->trianglesOf(*g->points[1])), (std::vector<int32_t>{0}));
  // Edge j runs from point j to point j + 1 (mod 4): its point neighbours are the
  // edge before it (at its first point), then the edge after it.
  for (int32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const QLEdge* e = g->edges[j];
    EXPECT_EQ(e->isBoundary, 1);
    EXPECT_EQ(g->trianglesOf(*e).size(), 1u);
    // Adding 3 steps back by one without going negative: for edge 0 the edge before is (0 + 3) % 4
    // = 3.
    EXPECT_EQ(indicesOf(g->pointNeighboursOf(*e)),
              (std::vector<int32_t>{(j + 3) % 4, (j + 1) % 4}));
    std::vector<int32_t> others = indicesOf(g->polygonNeighboursOf(*e));
    // Sorted because the list follows the polygon's own edge order, which is not ascending. The
    // exact order is checked for edge 0 after the loop.
    std::sort(others.begin(), others.end());
    std::vector<int32_t> expected;
    for (int32_t k = 0; k < 4; ++k)
      if (k != j) expected.push_back(k);
    EXPECT_EQ(others, expected);
    // The one other edge at either end belongs to the same polygon and is therefore excluded,
    // which leaves no candidate.
    EXPECT_TRUE(g->continuationsOf(*e).empty());
    EXPECT_EQ(indicesOf(g->polygonsOf(*e)), (std::vector<int32_t>{0}));
  }
  // This is the polygon's list 0, 3, 1, 2 with the edge itself removed.
  EXPECT_EQ(indicesOf(g->polygonNeighboursOf(*g->edges[0])), (std::vector<int32_t>{3, 1, 2}));
}

TEST(Topology, GridContinuationsAreCollinearSecondPointFirst) {
  const int n = 4;
  auto g = qtest::buildGeometry(qtest::grid(n, n));
  // Points are numbered row by row with n + 1 to a row, so the remainder and the quotient give
  // column and row. With n = 4, point 6 is column 1, row 1 and interior, while point 4 ends the
  // first row and is not.
  auto interior = [&](const QLPoint* p) {
    const int i = p->index % (n + 1), j = p->index / (n + 1);
    return i > 0 && i < n && j > 0 && j < n;
  };
  auto direction = [](const QLPoint* from, const QLPoint* to) {
    return quillo::normalizeIfLong(to->position - from->position);
  };
  // Far end of f seen from p.
  auto farEnd = [](const QLEdge* f, const QLPoint* p) {
    return f->first == p ? f->second : f->first;
  };
  int checked = 0;
  for (const QLEdge* e : g->edges) {
    // Only between interior points does the line go on at both ends. There, four edges meet: the
    // edge itself, two that share a quad with it and are excluded, and the one straight ahead.
    if (!interior(e->first) || !interior(e->second)) continue;
    SCOPED_TRACE(e->index);
    ASSERT_EQ(g->continuationsOf(*e).size(), 2u);
    // The order in the list is part of the contract: the continuation at the second point comes
    // first, the one at the first point after it.
    const QLEdge* atSecond = g->continuationsOf(*e)[0];
    const QLEdge* atFirst = g->continuationsOf(*e)[1];
    ASSERT_TRUE(atSecond->first == e->second || atSecond->second == e->second);
    ASSERT_TRUE(atFirst->first == e->first || atFirst->second == e->first);
    const QLVector3 along = direction(e->first, e->second);
    EXPECT_EQ(direction(e->second, farEnd(atSecond, e->second)), along);
    // Taken from the far end towards the first point, so that both continuations run the same way
    // as the edge and can be compared with one vector.
    EXPECT_EQ(direction(farEnd(atFirst, e->first), e->first), along);
    ++checked;
  }
  // Proves that the filter above did not skip everything. For n = 4 the interior is 3 by 3 points,
  // with 3 rows of 2 edges in each direction: 2 * 2 * 3 = 12.
  EXPECT_EQ(checked, 2 * (n - 2) * (n - 1));
}

TEST(Topology, ViewsOfEightAndFourPoints) {
  auto g = qtest::buildGeometry(qtest::cubeAndQuad());
  EXPECT_EQ(g->flat, 0);
  EXPECT_EQ(g->ownsElements, 1);
  ASSERT_EQ(g->subGeometries.size(), 2u);
  // Offsets are where a view's records start in the parent's arrays, so each is the sum of the
  // counts before it: the quad follows the cube's 8 points, 12 edges and 12 triangles. The radii
  // are half diagonals, about 0.866 for the unit cube and 0.707 for the unit quad.
  struct Expected {
    int32_t pointOffset, edgeOffset, triangleOffset;
    uint32_t points, edges, triangles;
    float radius;
  };
  const Expected expected[] = {{0, 0, 0, 8, 12, 12, std::sqrt(3.0f) / 2},
                               {8, 12, 12, 4, 4, 2, std::sqrt(2.0f) / 2}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QLGeometry& v = *g->subGeometries[i];
    const Expected& x = expected[i];
    EXPECT_EQ(v.subIndex, i);
    EXPECT_EQ(v.flat, 1);
    EXPECT_EQ(v.ownsElements, 0);
    EXPECT_EQ(v.pointOffset, x.pointOffset);
    EXPECT_EQ(v.edgeOffset, x.edgeOffset);
    EXPECT_EQ(v.triangleOffset, x.triangleOffset);
    EXPECT_EQ(v.pointCount, x.points);
    EXPECT_EQ(v.edgeCount, x.edges);
    EXPECT_EQ(v.triangleCount, x.triangles);
    ASSERT_EQ(v.points.size(), x.points);
    ASSERT_EQ(v.edges.size(), x.edges);
    ASSERT_EQ(v.triangles.size(), x.triangles);
    // A view lists the parent's own records, so the pointers are equal.
    EXPECT_EQ(v.points[0], g->points[x.pointOffset]);
    // The index in a record stays global: the first point of the second view has index 8. Indexing
    // a view's arrays with it requires taking off the view's offset first.
    EXPECT_EQ(v.points[0]->index, x.pointOffset);
    EXPECT_EQ(v.edges[0], g->edges[x.edgeOffset]);
    EXPECT_EQ(v.triangles[0], g->triangles[x.triangleOffset]);
    EXPECT_EQ(v.center, (QLVector3{0, 0, 0}));
    EXPECT_FLOAT_EQ(v.radius, x.radius);
    ASSERT_NE(v.kdTreeRoot, nullptr);
  }
  // The quad's edges refer to the shared records with global indices.
  EXPECT_EQ(g->subGeometries[1]->edges[0]->pointIndices[0], 8);
  EXPECT_EQ(g->subGeometries[1]->edges[0]->first, g->points[8]);
}

// A view answers every adjacency list of the records it lists with its parent's.
TEST(Topology, ViewsReadTheParentsLists) {
  auto g = qtest::buildGeometry(qtest::cubeAndQuad());
  for (QLGeometry* v : g->subGeometries) {
    SCOPED_TRACE(v->subIndex);
    for (const QLPoint* p : v->points) {
      EXPECT_EQ(indicesOf(v->edgesOf(*p)), indicesOf(g->edgesOf(*p)));
      EXPECT_EQ(indicesOf(v->trianglesOf(*p)), indicesOf(g->trianglesOf(*p)));
    }
    for (const QLEdge* e : v->edges) {
      EXPECT_EQ(indicesOf(v->trianglesOf(*e)), indicesOf(g->trianglesOf(*e)));
      EXPECT_EQ(indicesOf(v->polygonsOf(*e)), indicesOf(g->polygonsOf(*e)));
      EXPECT_EQ(indicesOf(v->pointNeighboursOf(*e)), indicesOf(g->pointNeighboursOf(*e)));
      EXPECT_EQ(indicesOf(v->polygonNeighboursOf(*e)), indicesOf(g->polygonNeighboursOf(*e)));
      EXPECT_EQ(indicesOf(v->continuationsOf(*e)), indicesOf(g->continuationsOf(*e)));
      // Keeps the comparisons above meaningful: two lists that were both empty by mistake would
      // also be equal.
      EXPECT_FALSE(g->trianglesOf(*e).empty()) << "edge " << e->index;
    }
  }
  // The quad's edge 0 (points 8-9) in view 1: its polygon neighbours are the quad's other edges.
  const QLGeometry& quad = *g->subGeometries[1];
  EXPECT_EQ(indicesOf(quad.polygonNeighboursOf(*quad.edges[0])).size(), 3u);
}

TEST(Topology, OneSubGeometryStillGetsAView) {
  auto g = qtest::buildGeometry(qhost::mergeParts({qtest::cube()}));
  EXPECT_EQ(g->flat, 0);
  ASSERT_EQ(g->subGeometries.size(), 1u);
  EXPECT_EQ(g->subGeometries[0]->points.size(), 8u);
}

TEST(Topology, EmptyGeometry) {
  QLGeometry g;
  // An empty mesh is a successful build, not a refused one, so it returns true and sets built.
  EXPECT_TRUE(g.rebuild(MeshArrays(qhost::Mesh())));
  EXPECT_EQ(g.built, 1);
  EXPECT_EQ(g.pointCount, 0u);
  EXPECT_TRUE(g.visiblePoints.empty());
  EXPECT_TRUE(g.visibleEdges.empty());
  EXPECT_EQ(g.radius, 0.0f);
  // The tree has a root even without points, a leaf whose box corner is zero and not a leftover
  // extreme from a search for the bounds.
  ASSERT_NE(g.kdTreeRoot, nullptr);
  EXPECT_EQ(g.kdTreeRoot->left, nullptr);
  EXPECT_EQ(g.kdTreeRoot->boxMax, (QLVector3{0, 0, 0}));
}

// A quad whose point 0 carries an extra segment to a point at `offset` from it; the
// quad's triangles alone give point 0 its normal (the Y axis).
qhost::Mesh quadWithSpur(double dx, double dy) {
  qhost::Mesh m = qtest::quad();
  // The quad has points 0 to 3, so the added one becomes point 4, which the new segment refers to.
  // The coordinates in the braces are computed before the insertion can move the vector's storage.
  m.positions.insert(m.positions.end(), {m.positions[0] + dx, m.positions[1] + dy, m.positions[2]});
  m.segments.insert(m.segments.end(), {0, 4});
  return m;
}

TEST(Topology, OffTangentIsAnAbsoluteDistance) {
  struct Case {
    double dx, dy;
    uint8_t expected;
  };
  // The limit lies between 0.4 and 0.6 on either side of the plane. A ratio to the edge length
  // would judge the other way round: 0.4 off over a length of 0.5 is 0.8 and must pass, while 0.6
  // off over about 10 is only 0.06 and must be flagged.
  const Case cases[] = {
      {0.3, 0.0, 0},   // in the tangent plane
      {0.3, 0.4, 0},   // 0.4 off
      {0.3, 0.6, 1},   // 0.6 off
      {0.3, -0.6, 1},  // below the plane
      {10.0, 0.6, 1},  // a long edge: still 0.6 units, not a ratio
  };
  qtest::CaptureHostGuard host;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    const qhost::Mesh mesh = quadWithSpur(c.dx, c.dy);
    auto g = qtest::buildGeometry(mesh);
    g->updateNormals(MeshArrays(mesh));
    // The sign of the normal depends on the winding of the triangles, which does not matter here.
    EXPECT_FLOAT_EQ(std::fabs(g->points[0]->normal.y), 1.0f);
    EXPECT_EQ(g->points[0]->offTangent, c.expected);
    EXPECT_EQ(g->points[2]->offTangent, 0);
  }
}

TEST(Topology, DegenerateTriangleKeepsZeroNormal) {
  qhost::Mesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 1, 0, 1,  // a proper triangle
                 0, 1, 0, 0, 2, 0};          // collinear with point 0
  m.triangles = {0, 1, 2, 0, 3, 4};
  m.segments = {0, 1, 1, 2, 2, 0, 0, 3, 3, 4, 4, 0};
  qtest::CaptureHostGuard host;
  auto g = qtest::buildGeometry(m);
  // Points 0, 3 and 4 lie on the Y axis, so the cross product of the triangle's sides is zero. It
  // has to stay zero, since dividing it by its length would give NaN.
  EXPECT_EQ(g->triangles[1]->normal, (QLVector3{0, 0, 0}));
  g->updateNormals(MeshArrays(m));
  EXPECT_EQ(g->triangles[1]->normal, (QLVector3{0, 0, 0}));
  // Point 0 is a corner of both triangles. The zero normal adds nothing to the sum, so the proper
  // triangle alone decides the result.
  EXPECT_EQ(g->points[0]->normal, g->triangles[0]->normal);
  EXPECT_FLOAT_EQ(length(g->points[0]->normal), 1.0f);
  // Point 3 belongs to the degenerate triangle only, so its sum is zero and is left that way.
  EXPECT_EQ(g->points[3]->normal, (QLVector3{0, 0, 0}));
}

TEST(Topology, TriangleFacingFollowsViewPosition) {
  const qhost::Mesh mesh = qtest::quad();
  auto g = qtest::buildGeometry(mesh);
  qtest::CaptureHostGuard host;
  const float side = g->triangles[0]->normal.y;  // ±1: the quad lies in the XZ plane
  ASSERT_FLOAT_EQ(std::fabs(side), 1.0f);
  // Multiplying by side puts the viewer where the normal points, whichever way the quad is wound.
  g->viewPosition = {0, 5 * side, 0};
  g->updateNormals(MeshArrays(mesh));
  EXPECT_EQ(g->triangles[0]->frontFacing, 1);
  EXPECT_EQ(g->triangles[1]->frontFacing, 1);
  g->viewPosition = {0, -5 * side, 0};
  // Facing is worked out in updateNormals from the view position, so the call has to be repeated
  // after the viewer moves.
  g->updateNormals(MeshArrays(mesh));
  EXPECT_EQ(g->triangles[0]->frontFacing, 0);
}

TEST(Topology, RefreshRewritesPositionsInPlace) {
  const qhost::Mesh mesh = qtest::cube();
  auto g = qtest::buildGeometry(mesh);
  // Records kept from before the refresh: with the same topology, updatePoints writes into the
  // existing ones and pointers to them stay valid.
  const QLPoint* before = g->points[3];
  const QLEdge* edge = g->edges[5];
  const qhost::Mesh moved = qhost::translated(mesh, 10, 0, 0);
  EXPECT_TRUE(g->matchesTopology(MeshArrays(moved)));
  g->updatePoints(MeshArrays(moved));
  EXPECT_EQ(g->points[3], before);
  EXPECT_EQ(g->edges[5], edge);
  // Element 9 is the x of point 3, as each point takes three values.
  EXPECT_FLOAT_EQ(g->points[3]->position.x, static_cast<float>(moved.positions[9]));
  EXPECT_FLOAT_EQ(g->center.x, 10.0f);
  // The unit cube spans -0.5 to 0.5, so moved by 10 it starts at 9.5. The radius does not change
  // with a translation.
  EXPECT_FLOAT_EQ(g->boundsMin.x, 9.5f);
  EXPECT_FLOAT_EQ(g->radius, std::sqrt(3.0f) / 2);
}

// Continuations are found when first read, from the positions of the build, however often
// the points move before that (and a rebuild at the moved positions gives others).
TEST(Topology, ContinuationsReadAfterAMoveAreThoseOfTheBuild) {
  const qhost::Mesh mesh = qhost::makeUVSphere(1, 12, 6);
  qhost::Mesh moved = mesh, movedAgain = mesh;
  // Shifts each coordinate by a different amount, so the angles between edges change and not just
  // the place of the mesh. The sines make the shifts the same on each run.
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    moved.positions[i] += 0.3 * std::sin(7.0 * static_cast<double>(i));
    movedAgain.positions[i] -= 0.2 * std::cos(5.0 * static_cast<double>(i));
  }
  auto continuations = [](QLGeometry& g) {
    std::vector<std::vector<int32_t>> all;
    // Reading the list is what makes the geometry find the continuations, so where this lambda is
    // called matters in the steps below.
    for (const QLEdge* e : g.edges) all.push_back(indicesOf(g.continuationsOf(*e)));
    return all;
  };
  const auto atBuild = continuations(*qtest::buildGeometry(mesh));
  // If the moved mesh had the same continuations, the checks below would pass even with the wrong
  // positions in use.
  ASSERT_NE(continuations(*qtest::buildGeometry(moved)), atBuild);
  auto g = qtest::buildGeometry(mesh);
  g->updatePoints(MeshArrays(moved));
  // The second move matters: keeping just the positions from before the latest move would leave
  // those of the first move, not those of the build.
  g->updatePoints(MeshArrays(movedAgain));
  EXPECT_EQ(continuations(*g), atBuild);
  // Read once, they stay; a rebuild finds them again at its own positions.
  g->updatePoints(MeshArrays(moved));
  EXPECT_EQ(continuations(*g), atBuild);
  g->rebuild(MeshArrays(moved));
  EXPECT_EQ(continuations(*g), continuations(*qtest::buildGeometry(moved)));
}

TEST(Topology, RefreshAgainstAnotherTopologyRebuilds) {
  auto g = qtest::buildGeometry(qtest::cube());
  const qhost::Mesh sphere = qtest::uvSphere();
  EXPECT_FALSE(g->matchesTopology(MeshArrays(sphere)));
  // With other counts the refresh turns into a full rebuild, so record pointers taken earlier can
  // be relied on only if matchesTopology was true beforehand.
  g->updatePoints(MeshArrays(sphere));
  EXPECT_EQ(g->built, 1);
  EXPECT_EQ(g->points.size(), sphere.pointCount());
  EXPECT_EQ(g->edges.size(), sphere.segmentCount());
  EXPECT_TRUE(g->matchesTopology(MeshArrays(sphere)));
  for (const QLEdge* e : g->edges) EXPECT_EQ(e->first, g->points[e->pointIndices[0]]);
}

TEST(Topology, MatchesTopologyComparesEveryCount) {
  const qhost::Mesh base = qtest::cubeAndQuad();
  auto g = qtest::buildGeometry(base);
  EXPECT_TRUE(g->matchesTopology(MeshArrays(base)));
  // Each change alters one thing by one element: three coordinates are a point, two indices a
  // segment, three a triangle. The last swaps 8 and 4 between the sub-geometries, which keeps the
  // total at 12 and shows that the counts are compared part by part.
  const std::function<void(qhost::Mesh&)> changes[] = {
      [](qhost::Mesh& m) { m.positions.resize(m.positions.size() - 3); },
      [](qhost::Mesh& m) { m.segments.resize(m.segments.size() - 2); },
      [](qhost::Mesh& m) { m.triangles.resize(m.triangles.size() - 3); },
      [](qhost::Mesh& m) { m.polygonCounts.pop_back(); },
      [](qhost::Mesh& m) { m.polygonIndices.push_back(0); },
      [](qhost::Mesh& m) { m.subGeometries.pop_back(); },
      [](qhost::Mesh& m) {
        std::swap(m.subGeometries[0].pointCount, m.subGeometries[1].pointCount);
      },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    qhost::Mesh m = base;
    changes[i](m);
    EXPECT_FALSE(g->matchesTopology(MeshArrays(m))) << "change " << i;
  }
  // A geometry that was not built matches nothing, not even an empty mesh whose counts are all
  // zero like its own.
  EXPECT_FALSE(QLGeometry().matchesTopology(MeshArrays(qhost::Mesh())));
}

TEST(Topology, InconsistentArraysAreRefusedWithTheirCause) {
  struct Case {
    const char* name;
    std::function<void(qhost::Mesh&)> spoil;
    const char* cause;
  };
  // The message names the element, not the array position: segments[3] is the second end of
  // segment 1, triangles[5] the last corner of triangle 1. Index 4 is the first one out of range
  // for four points. A polygon count of -1 also spoils the sum, but the negative count is what
  // gets reported.
  const Case cases[] = {
      {"segment", [](qhost::Mesh& m) { m.segments[3] = 9; }, "segment 1 refers to point 9 of 4"},
      {"negative", [](qhost::Mesh& m) { m.segments[0] = -1; }, "segment 0 refers to point -1 of 4"},
      {"triangle", [](qhost::Mesh& m) { m.triangles[5] = 4; }, "triangle 1 refers to point 4 of 4"},
      {"most negative", [](qhost::Mesh& m) { m.triangles[4] = INT32_MIN; },
       "triangle 1 refers to point -2147483648 of 4"},
      {"negative polygon count", [](qhost::Mesh& m) { m.polygonCounts[0] = -1; },
       "polygon 0 has a negative point count"},
      {"polygon", [](qhost::Mesh& m) { m.polygonIndices[2] = 7; },
       "polygon 0 refers to point 7 of 4"},
      {"polygon counts", [](qhost::Mesh& m) { m.polygonCounts[0] = 5; },
       "polygon point counts add up to 5 but only 4 polygon indices are given"},
      {"sub-geometries",
       [](qhost::Mesh& m) {
         m.subGeometries = {{3, 4, 2}};
       },
       "sub-geometries hold 3 points, 4 segments and 2 triangles, the geometry 4, 4 and 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qhost::Mesh m = qtest::quad();
    c.spoil(m);
    qtest::CaptureHostGuard host;
    QLGeometry g;
    // A good build comes first, so the checks after the refused one show that the earlier records
    // were dropped and not left in place.
    g.rebuild(MeshArrays(qtest::quad()));
    EXPECT_FALSE(g.rebuild(MeshArrays(m)));
    EXPECT_EQ(g.built, 0);
    EXPECT_TRUE(g.points.empty());
    EXPECT_TRUE(g.edges.empty());
    EXPECT_TRUE(g.visibleEdges.empty());
    // Exactly one line: the good build logs nothing and the refused one reports a single cause.
    ASSERT_EQ(host->lines.size(), 1u);
    EXPECT_EQ(host->lines[0].text,
              std::string("Quillo: cannot build the mesh topology: ") + c.cause + ".");
    EXPECT_EQ(host->lines[0].severity, 2);
  }
}

// A negative index is refused also where the point count exceeds 2^31 (where its unsigned
// value is below the count); the check fails before any position is read.
TEST(Topology, ANegativeIndexIsRefusedWhateverThePointCount) {
  const double position[3] = {0, 0, 0};
  // As an unsigned number the last corner is 2147483648, below the count of 2415919104, so a
  // single unsigned comparison would let it through. Corner 1 is in range by the count although
  // just one position is given.
  const int32_t corners[3] = {0, 1, INT32_MIN};
  quillo::QLMeshArrays m;
  m.pointCount = 0x90000000u;
  m.positions = position;
  m.triangleCount = 1;
  m.triangles = corners;
  qtest::CaptureHostGuard host;
  QLGeometry g;
  EXPECT_FALSE(g.rebuild(m));
  ASSERT_EQ(host->lines.size(), 1u);
  EXPECT_EQ(host->lines[0].text,
            "Quillo: cannot build the mesh topology: triangle 0 refers to "
            "point -2147483648 of 2415919104.");
}

TEST(Topology, MarkAllVisibleAndResetVisibility) {
  auto g = qtest::buildGeometry(qtest::grid(2, 2));
  // Everything is visible after the build, so this call has something to clear. The flags, the
  // lists and the counts have to change together.
  resetVisibility(*g);
  EXPECT_EQ(g->visiblePointCount, 0u);
  EXPECT_EQ(g->visibleEdgeCount, 0u);
  EXPECT_TRUE(g->visiblePoints.empty());
  for (const QLPoint* p : g->points) EXPECT_EQ(p->visible, 0);
  for (const QLEdge* e : g->edges) EXPECT_EQ(e->visible, 0);
  markAllVisible(*g);
  // The visible list holds the same records in the same order as the full one. The 2 by 2 grid has
  // 3 * 3 = 9 points and 2 * 2 * 3 = 12 edges.
  EXPECT_TRUE(std::equal(g->visiblePoints.begin(), g->visiblePoints.end(), g->points.begin(),
                         g->points.end()));
  EXPECT_TRUE(
      std::equal(g->visibleEdges.begin(), g->visibleEdges.end(), g->edges.begin(), g->edges.end()));
  EXPECT_EQ(g->visiblePointCount, 9u);
  EXPECT_EQ(g->visibleEdgeCount, 12u);
  for (const QLEdge* e : g->edges) EXPECT_EQ(e->visible, 1);
}

TEST(Topology, ClearEmptiesEverything) {
  auto g = qtest::buildGeometry(qtest::cubeAndQuad());
  g->clear();
  // Clearing twice checks that a second call on an emptied geometry does no harm.
  g->clear();
  EXPECT_TRUE(g->points.empty());
  EXPECT_TRUE(g->edges.empty());
  EXPECT_TRUE(g->triangles.empty());
  EXPECT_TRUE(g->polygons.empty());
  EXPECT_TRUE(g->subGeometries.empty());
  EXPECT_TRUE(g->boundaryEdges.empty());
  EXPECT_EQ(g->pointCount, 0u);
  EXPECT_EQ(g->edgeCount, 0u);
}

TEST(Topology, ReadMeshArraysFromHostGeometry) {
  const qhost::Mesh mesh = qtest::cubeAndQuad();
  qtest::MeshHostGeometry host(mesh);
  XSI::CICEGeometry geometry(&host);
  // Receives the sub-geometry counts, and the returned arrays point into it. It must outlive them
  // and must not be resized while they are in use.
  std::vector<quillo::QLSubGeometryCounts> storage;
  const quillo::QLMeshArrays a = quillo::readMeshArrays(geometry, storage);
  EXPECT_EQ(a.pointCount, 12u);
  // Equal addresses show that the arrays are borrowed from the host's mesh and not copied, so the
  // mesh has to stay alive and unchanged until rebuild has read them.
  EXPECT_EQ(a.positions, mesh.positions.data());
  EXPECT_EQ(a.segmentCount, 16u);
  EXPECT_EQ(a.segments, mesh.segments.data());
  EXPECT_EQ(a.triangleCount, 14u);
  EXPECT_EQ(a.polygonCount, 7u);
  EXPECT_EQ(a.polygonIndexCount, 28u);
  EXPECT_EQ(a.polygonIndices, mesh.polygonIndices.data());
  ASSERT_EQ(a.subGeometryCount, 2u);
  EXPECT_EQ(a.subGeometries, storage.data());
  EXPECT_EQ(a.subGeometries[1].pointCount, 4u);
  EXPECT_EQ(a.subGeometries[1].segmentCount, 4u);
  EXPECT_EQ(a.subGeometries[1].triangleCount, 2u);
  QLGeometry g;
  EXPECT_TRUE(g.rebuild(a));
  EXPECT_EQ(g.subGeometries.size(), 2u);
}

TEST(Topology, LogDirtyState) {
  struct Case {
    XSI::ULONG dirty;
    std::vector<std::string> lines;
  };
  // The number logged is how many dirty bits are set, not the mask: 1 | 4 | 8 is 13 and gives 3,
  // and 15 gives 4. With no bit set, the second line is left out.
  const Case cases[] = {
      {0, {"Get Dirty State Called!!!"}},
      {1 | 4 | 8, {"Get Dirty State Called!!!", "Geometry Dirty State : 3"}},
      {15, {"Get Dirty State Called!!!", "Geometry Dirty State : 4"}},
  };
  const qhost::Mesh mesh = qtest::quad();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirty);
    qtest::MeshHostGeometry host(mesh);
    host.dirty = c.dirty;
    XSI::CICEGeometry geometry(&host);
    qtest::CaptureHostGuard log;
    quillo::logDirtyState(&geometry);
    EXPECT_EQ(log->texts(), c.lines);
    for (const qtest::CapturedLine& line : log->lines) EXPECT_EQ(line.severity, 8);
    // Logging also clears the host's dirty state, so a second call would find nothing to report.
    EXPECT_EQ(host.dirty, 0u);
  }
  qtest::CaptureHostGuard log;
  // A null geometry still logs the call itself and then stops.
  quillo::logDirtyState(nullptr);
  EXPECT_EQ(log->texts(), std::vector<std::string>{"Get Dirty State Called!!!"});
}

TEST(Topology, UpdateNormalsLogsOnce) {
  const qhost::Mesh mesh = qtest::cube();
  auto g = qtest::buildGeometry(mesh);
  qtest::MeshHostGeometry host(mesh);
  host.dirty = 2;
  XSI::CICEGeometry geometry(&host);
  qtest::CaptureHostGuard log;
  quillo::logDirtyState(&geometry);
  g->updateNormals(MeshArrays(mesh));
  // Both lines come from logDirtyState, with one bit set in 2; updateNormals adds none of its own.
  EXPECT_EQ(log->texts(),
            (std::vector<std::string>{"Get Dirty State Called!!!", "Geometry Dirty State : 1"}));
  // Cube corners: the normal sums the normals of the corner's triangles (one or two per face).
  for (const QLPoint* p : g->points) {
    const QLVector3 outward = quillo::normalizeIfLong(p->position);
    // The cube is centred on the origin, so a corner's position points outwards. Faces with two
    // triangles at the corner weigh double and tilt the sum: (2, 1, 1) against the diagonal gives
    // 4 / (√6 * √3), about 0.94, which the limit of 0.9 allows.
    EXPECT_GT(dot(p->normal, outward), 0.9f) << "point " << p->index;
  }
}

}  // namespace
