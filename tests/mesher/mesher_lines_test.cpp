// Ribbons around lines chained from real meshes: the rings follow the edge path once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "lines/line_set.h"
#include "mesher/mesher.h"
#include "scene/geometry.h"
#include "scene/passes.h"
#include "support/capture_host.h"
#include "support/line_fixtures.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLLine;
using quillo::QLLineSet;
using quillo::QLMesher;
using quillo::QLVector3;

constexpr float kTolerance = 1e-4f;

// A mesh with every point visible and its normals computed, a line set over it, and the
// ribbon (S = 2) built around the set's lines.
struct Scene {
  qhost::Mesh mesh;
  std::unique_ptr<QLGeometry> geometry;
  QLLineSet set;
  QLMesher mesher;

  explicit Scene(qhost::Mesh m, QLVector3 view = {3, 4, 5})
      : mesh(std::move(m)), geometry(qtest::buildGeometry(mesh)) {
    qtest::CaptureHostGuard quiet;
    markAllVisible(*geometry);
    geometry->viewPosition = view;
    geometry->updateNormals(qtest::MeshArrays(mesh));
    set.geometry = geometry.get();
    set.width = 0.05f;
    mesher.viewPosition = view;
  }
  void mesh2() {
    mesher.lineSet = &set;
    mesher.subdivisions = 2;
    ASSERT_TRUE(mesher.build());
  }
  // Centres of the rings of each line, in vertex order: the start ring, then one ring per point
  // (a closed line's last point adds none).
  std::vector<std::vector<QLVector3>> ringCentres() const {
    std::vector<std::vector<QLVector3>> out;
    int32_t vertex = 0;
    for (const QLLine* line : set.lines) {
      const uint32_t n = line->points.size();
      if (n == 0) continue;
      const uint32_t rings = n + 1 - (n > 2 && line->closed ? 1 : 0);
      out.emplace_back();
      for (uint32_t r = 0; r < rings; ++r, vertex += 2)
        out.back().push_back((mesher.vertices[vertex] + mesher.vertices[vertex + 1]) * 0.5f);
    }
    EXPECT_EQ(vertex, mesher.vertexCount);
    return out;
  }
  // The mesh point at `position`, or -1.
  int32_t pointAt(const QLVector3& position) const {
    for (const quillo::QLPoint* p : geometry->points)
      if (length(p->position - position) < kTolerance) return p->index;
    return -1;
  }
  // The edge of `family` whose feature point lies at `position`, or -1.
  int32_t crossingAt(const std::vector<QLEdge*>& family, const QLVector3& position) const {
    for (const QLEdge* e : family) {
      const QLVector3 x = e->t * e->first->position + (1.0f - e->t) * e->second->position;
      if (length(x - position) < kTolerance) return e->index;
    }
    return -1;
  }
};

// Each ring of a line lies on a mesh point, consecutive rings are joined by an edge of the
// family (or coincide, for two points of the line at one position), and no edge is used twice: the
// ribbon runs along the edge path once (a closed line's closing quad adds the edge from its last
// ring back to its start ring).
void expectAlongEdges(const Scene& s, const std::vector<QLEdge*>& family) {
  const auto lines = s.ringCentres();
  ASSERT_FALSE(lines.empty());
  std::vector<char> inFamily(s.geometry->edges.size(), 0);
  for (const QLEdge* e : family) inFamily[e->index] = 1;
  std::vector<int> used(s.geometry->edges.size(), 0);
  for (size_t l = 0; l < lines.size(); ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    std::vector<int32_t> path;
    for (const QLVector3& c : lines[l]) {
      path.push_back(s.pointAt(c));
      ASSERT_GE(path.back(), 0) << "a ring off the mesh points";
    }
    if (s.set.lines[l]->closed && s.set.lines[l]->points.size() > 2) path.push_back(path.front());
    const auto& points = s.set.lines[l]->points;
    for (size_t j = 0; j + 1 < path.size(); ++j) {
      // A start edge inside a chain has two points in a row at one position; their rings
      // coincide and the quad between them has no length.
      if (path[j] == path[j + 1] && j >= 1 && j < points.size() &&
          points[j - 1]->position == points[j]->position)
        continue;
      const int32_t edge = qtest::edgeBetween(*s.geometry, path[j], path[j + 1]);
      ASSERT_GE(edge, 0) << "rings " << j << " and " << j + 1 << " are not joined by an edge";
      EXPECT_TRUE(inFamily[edge]) << "edge " << edge;
      EXPECT_EQ(++used[edge], 1) << "edge " << edge << " is covered twice";
    }
  }
  for (const QLEdge* e : family) EXPECT_EQ(used[e->index], 1) << "edge " << e->index;
}

TEST(MesherOnLines, BoundaryRibbonsFollowTheEdges) {
  const struct Case {
    const char* name;
    qhost::Mesh mesh;
    std::vector<std::pair<int32_t, int32_t>> order;  // family order (empty: as collected)
  } cases[] = {
      {"grid boundary loop", qhost::makeGrid(3, 2, 3, 2), {}},
      {"open chain started at its end", qtest::straightChain(4), {}},
      {"open chain started in the middle",
       qtest::straightChain(4),
       {{2, 3}, {0, 1}, {1, 2}, {3, 4}}},
      {"open chain started next to its end", qtest::straightChain(3), {{1, 2}, {0, 1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.mesh);
    if (c.order.empty()) {
      s.set.collectBoundaryEdges();
    } else {
      qtest::setFamily(*s.geometry, quillo::kLineBoundary, c.order);
    }
    s.set.build(quillo::kLineBoundary);
    s.mesh2();
    expectAlongEdges(s, s.geometry->boundaryEdges);
  }
}

TEST(MesherOnLines, CreaseRibbonsFollowTheEdges) {
  Scene s(qhost::makeBox(1, 1, 1, 2));
  markCreaseEdges(*s.geometry, 0.5f);
  ASSERT_EQ(s.geometry->creaseEdges.size(), 24u);  // 12 box edges of two segments
  s.set.build(quillo::kLineCrease);
  s.mesh2();
  expectAlongEdges(s, s.geometry->creaseEdges);
}

// Smoothed silhouettes put each point between the feature points of two consecutive edges:
// the rings pass through those feature points in line order, from polygon neighbour to
// polygon neighbour, each once.
TEST(MesherOnLines, SmoothSilhouetteRingsPassThroughTheCrossings) {
  const QLVector3 view{4, 1.5f, 2.5f};
  Scene s(qtest::uvSphere(), view);
  s.set.viewPoints.push_back(view);
  s.set.viewBiases.push_back(0.0f);
  s.set.smoothSilhouette = true;
  s.set.collectSilhouetteEdges(0);
  s.set.build(0);
  ASSERT_FALSE(s.set.lines.empty());
  s.mesh2();
  const std::vector<QLEdge*>& family = s.geometry->silhouetteEdges;
  const auto lines = s.ringCentres();
  for (size_t l = 0; l < lines.size(); ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    const QLLine& line = *s.set.lines[l];
    std::vector<int32_t> edges;
    // The last point of an open line stands for its last edge alone and has no crossing ring.
    const size_t crossingRings = lines[l].size() - (line.closed ? 0 : 1);
    for (size_t r = 0; r < crossingRings; ++r) {
      edges.push_back(s.crossingAt(family, lines[l][r]));
      ASSERT_GE(edges.back(), 0) << "ring " << r << " is not at a crossing point";
    }
    for (size_t j = 0; j + 1 < edges.size(); ++j) {
      EXPECT_NE(edges[j], edges[j + 1]);
      bool neighbours = false;
      for (const QLEdge* e : s.geometry->polygonNeighboursOf(*s.geometry->edges[edges[j]]))
        neighbours = neighbours || e->index == edges[j + 1];
      EXPECT_TRUE(neighbours) << "rings " << j << " and " << j + 1;
      for (size_t i = 0; i < j; ++i) EXPECT_NE(edges[i], edges[j + 1]) << "crossing visited twice";
    }
  }
}

// Intersection lines of a subdivided bar through a box, each edge crossing once: two rings
// round the bar and two round the holes in the box's faces. Every ring of the ribbon lies on a
// crossing (the ends too: a line's last piece ends at its last crossing, or at its first one for
// a ring), so no ribbon runs past the curve; a ring's ribbon ends where it starts.
TEST(MesherOnLines, IntersectionRibbonsRunFromCrossingToCrossing) {
  Scene s(qhost::mergeParts({qhost::makeBox(2.2, 2.2, 2.2, 4), qhost::makeBox(0.6, 0.6, 4, 8)}));
  markIntersectionEdges(*s.geometry);
  s.set.build(quillo::kLineIntersection);
  ASSERT_EQ(s.set.lines.size(), 4u);
  s.mesh2();
  for (const QLVector3& v : s.mesher.vertices)
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  const auto lines = s.ringCentres();
  for (size_t l = 0; l < lines.size(); ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    for (size_t r = 0; r < lines[l].size(); ++r)
      EXPECT_GE(s.crossingAt(s.geometry->intersectionEdges, lines[l][r]), 0) << "ring " << r;
    EXPECT_LT(length(lines[l].back() - lines[l].front()), kTolerance);
  }
}

// A crossing edge alone is a line of one point of no length: its ribbon has no extent and sits
// at the crossing.
TEST(MesherOnLines, OneCrossingEdgeGivesARibbonOfNoLength) {
  Scene s(qtest::fanStrip(3, 30, false));
  const int32_t edge = qtest::setFamily(*s.geometry, quillo::kLineIntersection, {{1, 5}})[0];
  QLEdge& e = *s.geometry->edges[edge];
  qtest::setBoth(s.geometry->frame().t, static_cast<size_t>(edge), e.t, 0.25f);
  s.set.build(quillo::kLineIntersection);
  s.mesh2();
  ASSERT_EQ(s.mesher.vertexCount, 4);
  const QLVector3 crossing = 0.25f * e.first->position + 0.75f * e.second->position;
  for (const QLVector3& v : s.mesher.vertices) EXPECT_LT(length(v - crossing), kTolerance);
}

}  // namespace
