// Edge chaining: the walks over small hand-made meshes, point attributes, ends, filter, families.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lines/line_set.h"
#include "scene/geometry.h"
#include "support/line_fixtures.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::kLineBoundary;
using quillo::kLineCluster;
using quillo::kLineCrease;
using quillo::kLineIntersection;
using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLLine;
using quillo::QLLinePoint;
using quillo::QLLineSet;
using quillo::QLVector3;
using EdgeEnds = std::pair<int32_t, int32_t>;

constexpr float kTolerance = 1e-5f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectNear(const QLVector3& actual, const QLVector3& expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

// A mesh, its geometry and a set built over it.
struct Chained {
  qhost::Mesh mesh;
  std::unique_ptr<QLGeometry> geometry;
  QLLineSet set;

  explicit Chained(qhost::Mesh m) : mesh(std::move(m)), geometry(qtest::buildGeometry(mesh)) {
    set.geometry = geometry.get();
    set.width = 0.3f;
  }
  std::vector<int32_t> family(int32_t lineType, const std::vector<EdgeEnds>& edges) {
    return qtest::setFamily(*geometry, lineType, edges);
  }
  int32_t edge(int32_t a, int32_t b) const { return qtest::edgeBetween(*geometry, a, b); }
  QLVector3 mid(int32_t a, int32_t b) const { return qtest::edgeMidpoint(*geometry, edge(a, b)); }
  QLVector3 position(int32_t point) const { return geometry->points[point]->position; }
  void setT(int32_t e, float value) {
    qtest::setBoth(geometry->frame().t, e, geometry->edges[e]->t, value);
  }
};

// Every midpoint-mode direction points towards the next point of its line at another position
// (the last ones away from the previous such point); one square across its neighbour follows
// the direction before it.
void expectOrientedAlongLine(const QLLine& line) {
  const uint32_t n = line.points.size();
  for (uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const QLLinePoint& p = *line.points[i];
    QLVector3 along;
    bool found = false;
    for (uint32_t j = i + 1; j < n && !found; ++j) {
      if (line.points[j]->position != p.position)
        along = line.points[j]->position - p.position, found = true;
    }
    for (uint32_t j = i; j-- > 0 && !found;) {
      if (line.points[j]->position != p.position)
        along = p.position - line.points[j]->position, found = true;
    }
    if (!found) continue;
    const float side = quillo::dot(p.direction, along);
    if (std::fabs(side) > 1e-4f * quillo::length(p.direction) * quillo::length(along)) {
      EXPECT_GT(side, 0.0f);
    } else if (i > 0) {
      EXPECT_GE(quillo::dot(p.direction, line.points[i - 1]->direction), 0.0f);
    }
  }
}

struct ChainCase {
  const char* name;
  qhost::Mesh (*mesh)();
  int32_t lineType;
  std::vector<EdgeEnds> family;              // the family list, in order
  std::vector<std::vector<EdgeEnds>> lines;  // the edge of each point, line by line
  std::vector<bool> closed;
  // Listed edges left unmarked: a silhouette start edge inside its chain.
  std::vector<EdgeEnds> unmarked = {};
};

qhost::Mesh singleEdge() {
  return qtest::looseSegments({0, 0, 0, 2, 0, 0}, {{0, 1}});
}
qhost::Mesh threeEdges() {
  return qtest::straightChain(3);
}
// The chain 0-1-2-3 with its segments stated in alternating directions.
qhost::Mesh mixedChain() {
  return qtest::looseSegments({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, {{1, 0}, {1, 2}, {3, 2}});
}
qhost::Mesh closedFan() {
  return qtest::fanStrip(6, 60, true);
}
qhost::Mesh openFan() {
  return qtest::fanStrip(3, 30, false);
}
qhost::Mesh twoChains() {
  return qtest::looseSegments({0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0},
                              {{0, 1}, {1, 2}, {3, 4}, {4, 5}});
}
// The path 0-1-2-3 with a branch 1-4-5 leaving point 1.
qhost::Mesh branch() {
  return qtest::looseSegments({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 1, 1, 0, 1, 2, 0},
                              {{0, 1}, {1, 2}, {2, 3}, {1, 4}, {4, 5}});
}
// 3 by 2 unit quads; the middle row z = 0 runs through points 4, 5, 6, 7.
qhost::Mesh grid3x2() {
  return qtest::grid(3, 2);
}

const ChainCase kChainCases[] = {
    {"single boundary edge", singleEdge, kLineBoundary, {{0, 1}}, {{{0, 1}}}, {false}},
    {"chain listed from one end",
     threeEdges,
     kLineBoundary,
     {{0, 1}, {1, 2}, {2, 3}},
     {{{0, 1}, {1, 2}, {2, 3}}},
     {false}},
    {"chain listed from the other end",
     threeEdges,
     kLineBoundary,
     {{2, 3}, {1, 2}, {0, 1}},
     {{{2, 3}, {1, 2}, {0, 1}}},
     {false}},
    {"chain listed from the middle",
     threeEdges,
     kLineBoundary,
     {{1, 2}, {0, 1}, {2, 3}},
     {{{0, 1}, {1, 2}, {1, 2}, {2, 3}}},
     {false}},
    {"chain of mixed segment directions",
     mixedChain,
     kLineBoundary,
     {{1, 2}, {0, 1}, {2, 3}},
     {{{0, 1}, {1, 2}, {1, 2}, {2, 3}}},
     {false}},
    {"hexagon boundary",
     qtest::hexagon,
     kLineBoundary,
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}},
     {{{0, 1}, {5, 0}, {4, 5}, {3, 4}, {2, 3}, {1, 2}}},
     {false}},
    {"closed ring silhouette",
     closedFan,
     0,
     {{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}},
     {{{1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}, {0, 6}}},
     {true}},
    {"open silhouette listed from an end: no point for the start edge",
     openFan,
     0,
     {{0, 4}, {1, 5}, {2, 6}, {3, 7}},
     {{{1, 5}, {2, 6}, {3, 7}}},
     {false},
     {{0, 4}}},
    {"open silhouette listed from the middle",
     openFan,
     0,
     {{1, 5}, {0, 4}, {2, 6}, {3, 7}},
     {{{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
     {false},
     {{1, 5}}},
    {"open silhouette of view 2",
     openFan,
     2,
     {{3, 7}, {2, 6}, {1, 5}, {0, 4}},
     {{{2, 6}, {1, 5}, {0, 4}}},
     {false},
     {{3, 7}}},
    {"two chains in list order",
     twoChains,
     kLineBoundary,
     {{3, 4}, {0, 1}, {4, 5}, {1, 2}},
     {{{3, 4}, {4, 5}}, {{0, 1}, {1, 2}}},
     {false, false}},
    {"branch taken in list order",
     branch,
     kLineBoundary,
     {{0, 1}, {1, 2}, {2, 3}, {1, 4}, {4, 5}},
     {{{0, 1}, {1, 2}, {1, 4}, {4, 5}}, {{2, 3}}},
     {false, false}},
    {"crease through continuations",
     grid3x2,
     kLineCrease,
     {{5, 6}, {4, 5}, {6, 7}},
     {{{6, 7}, {5, 6}, {5, 6}, {4, 5}}},
     {false}},
    {"cluster through continuations",
     grid3x2,
     kLineCluster,
     {{4, 5}, {6, 7}, {5, 6}},
     {{{4, 5}, {5, 6}, {6, 7}}},
     {false}},
};

TEST(Chaining, WalksTheFamilyIntoLines) {
  for (const ChainCase& c : kChainCases) {
    SCOPED_TRACE(c.name);
    Chained t(c.mesh());
    t.family(c.lineType, c.family);
    t.set.build(c.lineType);

    ASSERT_EQ(t.set.lines.size(), c.lines.size());
    int32_t total = 0;
    for (uint32_t l = 0; l < c.lines.size(); ++l) {
      SCOPED_TRACE("line " + std::to_string(l));
      const QLLine& line = *t.set.lines[l];
      EXPECT_EQ(line.lineId, c.lineType);
      EXPECT_EQ(line.sublineId, static_cast<int32_t>(l));
      EXPECT_EQ(line.closed, c.closed[l]);
      ASSERT_EQ(line.points.size(), c.lines[l].size());
      for (uint32_t i = 0; i < line.points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const QLLinePoint& p = *line.points[i];
        const EdgeEnds& ends = c.lines[l][i];
        const float edgeLength = quillo::length(t.position(ends.first) - t.position(ends.second));
        expectNear(p.position, t.mid(ends.first, ends.second));
        EXPECT_NEAR(p.length, edgeLength, kTolerance);
        EXPECT_NEAR(quillo::length(p.direction), edgeLength, kTolerance);
        const QLVector3 edgeVector = t.position(ends.first) - t.position(ends.second);
        EXPECT_NEAR(std::fabs(quillo::dot(p.direction, edgeVector)), edgeLength * edgeLength,
                    kTolerance);
        EXPECT_EQ(p.radius, 0.3f);
        EXPECT_EQ(p.lineId, c.lineType);
        EXPECT_EQ(p.sublineId, static_cast<int32_t>(l));
        EXPECT_EQ(p.color[0], 0.0f);
        EXPECT_EQ(p.color[1], 0.0f);
        EXPECT_EQ(p.color[2], 0.0f);
        EXPECT_EQ(p.color[3], 1.0f);
      }
      expectOrientedAlongLine(line);
      total += static_cast<int32_t>(line.points.size());
    }
    EXPECT_EQ(t.set.pointCount, total);
    EXPECT_EQ(t.set.countPoints(), total);
    for (const EdgeEnds& ends : c.family) {
      bool expectUnmarked = false;
      for (const EdgeEnds& u : c.unmarked) expectUnmarked |= u == ends;
      EXPECT_EQ(t.geometry->edges[t.edge(ends.first, ends.second)]->visited, expectUnmarked ? 0 : 1)
          << "edge " << ends.first << "-" << ends.second;
    }
  }
}

TEST(Chaining, IsolatedBoundaryEdgeMakesOnePoint) {
  Chained t(singleEdge());
  qtest::setBoth(t.geometry->frame().normals, 0, t.geometry->points[0]->normal, {0, 1, 0});
  qtest::setBoth(t.geometry->frame().normals, 1, t.geometry->points[1]->normal, {1, 0, 0});
  const int32_t edge = t.family(kLineBoundary, {{0, 1}})[0];
  t.set.build(kLineBoundary);
  ASSERT_EQ(t.set.lines.size(), 1u);
  const QLLine& line = *t.set.lines[0];
  EXPECT_EQ(line.firstEdge, edge);
  EXPECT_EQ(line.lastEdge, -1);
  EXPECT_FALSE(line.closed);
  ASSERT_EQ(line.points.size(), 1u);
  const QLLinePoint& p = *line.points[0];
  expectNear(p.position, {1, 0, 0});
  expectNear(p.direction, {2, 0, 0});  // -(first - second): a lone point keeps -v
  EXPECT_FLOAT_EQ(p.length, 2.0f);
  const float r = std::sqrt(0.5f);
  expectNear(p.normal, {r, r, 0});
  EXPECT_EQ(t.set.lastVertex, 1);
  EXPECT_EQ(t.set.pointCount, 1);
  EXPECT_EQ(t.geometry->edges[edge]->visited, 1);
}

TEST(Chaining, MidpointDirectionsFollowTheLineWhateverTheSegmentDirections) {
  // lastVertex keeps the walk's own bookkeeping of the last mesh point: 2 after the chain of
  // segments 0-1, 1-2, 2-3; 3 after the one of segments 1-0, 1-2, 3-2.
  for (auto [meshOf, lastVertex] :
       {std::pair<qhost::Mesh (*)(), int32_t>{threeEdges, 2}, {mixedChain, 3}}) {
    Chained t(meshOf());
    t.family(kLineBoundary, {{1, 2}, {0, 1}, {2, 3}});
    t.set.build(kLineBoundary);
    ASSERT_EQ(t.set.lines.size(), 1u);
    const QLLine& line = *t.set.lines[0];
    ASSERT_EQ(line.points.size(), 4u);
    for (const QLLinePoint* p : line.points) expectNear(p->direction, {1, 0, 0});
    EXPECT_EQ(t.set.lastVertex, lastVertex);
  }
}

TEST(Chaining, SquareNeighboursKeepTheDirectionOfThePointBefore) {
  // The band's vertical edges: each midpoint's neighbours lie square across its edge.
  Chained t(qtest::ring(6));
  std::vector<EdgeEnds> verticals;
  for (int32_t i = 0; i < 6; ++i) verticals.emplace_back(i, 6 + i);
  t.family(0, verticals);
  t.set.build(0);
  ASSERT_EQ(t.set.lines.size(), 1u);
  const QLLine& line = *t.set.lines[0];
  EXPECT_TRUE(line.closed);
  ASSERT_EQ(line.points.size(), 6u);
  for (const QLLinePoint* p : line.points) {
    EXPECT_NEAR(std::fabs(p->direction.y), 1.0f, kTolerance);
    EXPECT_EQ(p->direction.y, line.points[0]->direction.y);
  }
}

TEST(Chaining, ClosedSilhouetteEndsOnItsStartEdge) {
  Chained t(closedFan());
  const std::vector<int32_t> edges =
      t.family(0, {{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}});
  t.set.build(0);
  ASSERT_EQ(t.set.lines.size(), 1u);
  const QLLine& line = *t.set.lines[0];
  EXPECT_EQ(line.firstEdge, edges[0]);
  EXPECT_EQ(line.lastEdge, edges[0]);
  EXPECT_TRUE(line.closed);
  ASSERT_EQ(line.points.size(), 6u);
  expectNear(line.points[5]->position, t.mid(0, 6));
}

TEST(Chaining, SilhouetteStartEdgeMarks) {
  // Started inside the chain, the start edge's point opens the backward walk and the edge
  // stays unmarked; started at an open end, the edge gets no point and no mark.
  {
    Chained t(openFan());
    const std::vector<int32_t> edges = t.family(0, {{1, 5}, {0, 4}, {2, 6}, {3, 7}});
    t.set.build(0);
    EXPECT_EQ(t.geometry->edges[edges[0]]->visited, 0);
    // The reversal before the backward walk swapped in the first edge walked forward.
    EXPECT_EQ(t.set.lines[0]->firstEdge, edges[1]);
    EXPECT_EQ(t.set.lines[0]->lastEdge, edges[3]);
  }
  {
    Chained t(openFan());
    const std::vector<int32_t> edges = t.family(0, {{0, 4}, {1, 5}, {2, 6}, {3, 7}});
    t.set.build(0);
    EXPECT_EQ(t.geometry->edges[edges[0]]->visited, 0);
    EXPECT_EQ(t.set.lines[0]->firstEdge, edges[0]);
    EXPECT_EQ(t.set.lines[0]->lastEdge, edges[3]);
    EXPECT_FALSE(t.set.lines[0]->closed);
    EXPECT_EQ(t.set.pointCount, 3);
  }
}

// The feature point of a radial edge of the open fan at weight w of its inner point.
QLVector3 crossing(const Chained& t, int32_t k, float w) {
  const QLEdge& e = *t.geometry->edges[t.edge(k, 4 + k)];
  return w * e.first->position + (1.0f - w) * e.second->position;
}

TEST(Chaining, CrossingModeJoinsTheFeaturePointsOfConsecutiveEdges) {
  const float weights[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  struct Case {
    const char* name;
    int32_t lineType;
    bool smooth;
    std::vector<EdgeEnds> family;
    int first;  // the first edge that has a point (an open silhouette end gets none)
  };
  const Case cases[] = {
      {"intersection from an end", kLineIntersection, false, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}, 0},
      {"smoothed silhouette of view 0 from an end", 0, true, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(openFan());
    const std::vector<int32_t> edges = t.family(c.lineType, c.family);
    for (int k = 0; k < 4; ++k) t.setT(edges[k], weights[k]);
    for (quillo::QLPoint* p : t.geometry->points)
      qtest::setBoth(t.geometry->frame().normals, p->index, p->normal, {0, 1, 0});
    t.set.smoothSilhouette = c.smooth;
    t.set.build(c.lineType);
    ASSERT_EQ(t.set.lines.size(), 1u);
    const QLLine& line = *t.set.lines[0];
    ASSERT_EQ(line.points.size(), static_cast<uint32_t>(4 - c.first));
    for (int k = c.first; k < 3; ++k) {
      SCOPED_TRACE(k);
      const QLLinePoint& p = *line.points[static_cast<uint32_t>(k - c.first)];
      const QLVector3 a = crossing(t, k, weights[k]);
      const QLVector3 b = crossing(t, k + 1, weights[k + 1]);
      expectNear(p.position, (a + b) * 0.5f);
      expectNear(p.direction, b - a);
      EXPECT_NEAR(p.length, quillo::length(b - a), kTolerance);
      expectNear(p.normal, {0, 1, 0});
    }
    // The last point has no next edge: a piece of no length at its edge's crossing, facing the
    // way the line arrives.
    const QLLinePoint& last = *line.points.back();
    expectNear(last.position, crossing(t, 3, weights[3]));
    EXPECT_EQ(last.length, 0.0f);
    expectNear(last.direction, crossing(t, 3, weights[3]) - crossing(t, 2, weights[2]));
    expectNear(last.normal, {0, 1, 0});
    expectOrientedAlongLine(line);
  }
}

TEST(Chaining, IntersectionStartedInsideKeepsOneOrientation) {
  const float weights[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  Chained t(openFan());
  const std::vector<int32_t> edges = t.family(kLineIntersection, {{1, 5}, {0, 4}, {2, 6}, {3, 7}});
  const int32_t order[4] = {1, 0, 2, 3};
  for (int k = 0; k < 4; ++k) t.setT(edges[k], weights[order[k]]);
  t.set.build(kLineIntersection);
  ASSERT_EQ(t.set.lines.size(), 1u);
  const QLLine& line = *t.set.lines[0];
  // Edge 0's crossing (the forward walk's end, reversed), the start edge's crossing towards
  // edge 0 and then towards edge 2 (the start edge twice), on to edge 3, and edge 3's crossing.
  ASSERT_EQ(line.points.size(), 5u);
  QLVector3 c[4];
  for (int k = 0; k < 4; ++k) c[k] = crossing(t, k, weights[k]);
  expectNear(line.points[0]->position, c[0]);
  EXPECT_EQ(line.points[0]->length, 0.0f);
  expectNear(line.points[0]->direction, c[1] - c[0]);
  expectNear(line.points[1]->position, (c[0] + c[1]) * 0.5f);
  expectNear(line.points[1]->direction, c[1] - c[0]);
  expectNear(line.points[2]->position, (c[1] + c[2]) * 0.5f);
  expectNear(line.points[2]->direction, c[2] - c[1]);
  expectNear(line.points[3]->direction, c[3] - c[2]);
  expectNear(line.points[4]->position, c[3]);
  EXPECT_EQ(line.points[4]->length, 0.0f);
  expectOrientedAlongLine(line);
  EXPECT_FALSE(line.closed);
}

// The two ends of the piece of line a point stands for: position ∓ û·length/2.
std::pair<QLVector3, QLVector3> pieceEnds(const QLLinePoint& p) {
  const QLVector3 half = quillo::normalizeIfLong(p.direction) * (p.length * 0.5f);
  return {p.position - half, p.position + half};
}

// Lines of crossing-mode families and boundaries as pieces: each piece starts where the one
// before it ends; a ring's last piece ends where its first begins, an open line's does not.
TEST(Chaining, PiecesJoinEndToEndAndRingsClose) {
  struct Case {
    const char* name;
    qhost::Mesh (*mesh)();
    int32_t lineType;
    bool smooth;
    std::vector<EdgeEnds> family;
    uint32_t points;
    bool ring;    // the last piece ends where the first begins
    bool closed;  // the line's `closed`, as the walk sets it
  };
  const std::vector<EdgeEnds> closedSpokes = {{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}};
  const Case cases[] = {
      {"intersection ring", closedFan, kLineIntersection, false, closedSpokes, 6, true, false},
      {"intersection ring started elsewhere",
       closedFan,
       kLineIntersection,
       false,
       {{3, 9}, {0, 6}, {1, 7}, {2, 8}, {4, 10}, {5, 11}},
       6,
       true,
       false},
      {"smoothed silhouette ring", closedFan, 0, true, closedSpokes, 6, true, true},
      {"boundary ring",
       qtest::hexagon,
       kLineBoundary,
       false,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}},
       6,
       true,
       false},
      {"open intersection",
       openFan,
       kLineIntersection,
       false,
       {{0, 4}, {1, 5}, {2, 6}, {3, 7}},
       4,
       false,
       false},
      {"open intersection of two edges",
       openFan,
       kLineIntersection,
       false,
       {{0, 4}, {1, 5}},
       2,
       false,
       false},
      {"open intersection started inside",
       openFan,
       kLineIntersection,
       false,
       {{1, 5}, {0, 4}, {2, 6}, {3, 7}},
       5,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(c.mesh());
    const std::vector<int32_t> edges = t.family(c.lineType, c.family);
    for (size_t k = 0; k < edges.size(); ++k)
      t.setT(edges[k], 0.3f + 0.1f * static_cast<float>(k % 3));
    t.set.smoothSilhouette = c.smooth;
    t.set.build(c.lineType);
    ASSERT_EQ(t.set.lines.size(), 1u);
    const QLLine& line = *t.set.lines[0];
    EXPECT_EQ(line.closed, c.closed);
    ASSERT_EQ(line.points.size(), c.points);
    EXPECT_EQ(t.set.pointCount, static_cast<int32_t>(c.points));
    for (uint32_t i = 0; i + 1 < c.points; ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      expectNear(pieceEnds(*line.points[i]).second, pieceEnds(*line.points[i + 1]).first);
    }
    const float gap =
        quillo::length(pieceEnds(*line.points.back()).second - pieceEnds(*line.points[0]).first);
    if (c.ring) {
      EXPECT_NEAR(gap, 0.0f, kTolerance);
    } else {
      EXPECT_GT(gap, 0.1f);
    }
  }
}

// An isolated crossing-mode edge is a line of one point: a dot at its crossing, which Extend
// leaves a dot.
TEST(Chaining, CrossingModeLineOfOneEdgeIsADotAtItsCrossing) {
  for (auto [lineType, extend] :
       {std::pair<int32_t, float>{kLineIntersection, 0.0f}, {0, 0.0f}, {kLineIntersection, 1.0f}}) {
    SCOPED_TRACE(std::to_string(lineType) + " extend " + std::to_string(extend));
    Chained t(openFan());
    const int32_t edge = t.family(lineType, {{1, 5}})[0];
    t.setT(edge, 0.25f);
    t.set.smoothSilhouette = true;
    t.set.extend = extend;
    t.set.build(lineType);
    ASSERT_EQ(t.set.lines.size(), 1u);
    ASSERT_EQ(t.set.lines[0]->points.size(), 1u);
    const QLLinePoint& p = *t.set.lines[0]->points[0];
    expectNear(p.position, crossing(t, 1, 0.25f));
    EXPECT_EQ(p.length, 0.0f);
    expectNear(p.direction, {0, 0, 0});
  }
}

// Directions follow the line as it is output: after the ends are pushed out and inner points
// filtered away, every midpoint-mode point still points along the line.
TEST(Chaining, DirectionsFollowTheLineAfterExtendAndFilter) {
  struct Case {
    const char* name;
    qhost::Mesh (*mesh)();
    std::vector<EdgeEnds> family;
    float extend;
    float filter;
    uint32_t points;
  };
  const Case cases[] = {
      {"quad boundary thinned to its ends",
       qtest::quad,
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
       0,
       10,
       2},
      {"hexagon thinned, ends pulled in",
       qtest::hexagon,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}},
       -0.5f,
       1.2f,
       4},
      {"mixed segment directions, extended and thinned",
       mixedChain,
       {{1, 2}, {0, 1}, {2, 3}},
       2.0f,
       1.5f,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(c.mesh());
    t.family(kLineBoundary, c.family);
    t.set.extend = c.extend;
    t.set.filterDistance = c.filter;
    t.set.build(kLineBoundary);
    ASSERT_EQ(t.set.lines.size(), 1u);
    ASSERT_EQ(t.set.lines[0]->points.size(), c.points);
    expectOrientedAlongLine(*t.set.lines[0]);
  }
}

TEST(Chaining, LaterViewsAndUnsmoothedSilhouettesUseMidpoints) {
  for (auto [lineType, smooth] : {std::pair<int32_t, bool>{1, true}, {0, false}}) {
    SCOPED_TRACE(lineType);
    Chained t(openFan());
    const std::vector<int32_t> edges = t.family(lineType, {{0, 4}, {1, 5}, {2, 6}, {3, 7}});
    for (int32_t e : edges) t.setT(e, 0.25f);
    t.set.smoothSilhouette = smooth;
    t.set.build(lineType);
    ASSERT_EQ(t.set.lines.size(), 1u);
    // Started at the chain's open end: no point for edge 0.
    ASSERT_EQ(t.set.lines[0]->points.size(), 3u);
    for (int32_t k = 1; k < 4; ++k)
      expectNear(t.set.lines[0]->points[static_cast<uint32_t>(k - 1)]->position, t.mid(k, 4 + k));
  }
}

TEST(Chaining, ExtendPushesTheEndsOut) {
  struct Case {
    const char* name;
    int32_t edges;
    float extend;
    std::vector<float> x;       // positions of the points along x
    std::vector<float> length;  // their lengths
  };
  // Edges of length 2 from x = 0: midpoints at 1, 3, 5.
  const Case cases[] = {
      {"one point, extend 1", 1, 1.0f, {1}, {4}},
      {"two points, extend 1", 2, 1.0f, {0.5f, 3.5f}, {3, 3}},
      {"two points, extend -1", 2, -1.0f, {1.5f, 2.5f}, {1, 1}},
      {"three points, extend 2", 3, 2.0f, {0, 3, 6}, {4, 2, 4}},
      {"extend 0", 2, 0.0f, {1, 3}, {2, 2}},
      {"extend NaN", 2, kNaN, {1, 3}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(qtest::straightChain(c.edges, 2.0));
    std::vector<EdgeEnds> family;
    for (int32_t i = 0; i < c.edges; ++i) family.emplace_back(i, i + 1);
    t.family(kLineBoundary, family);
    t.set.extend = c.extend;
    t.set.build(kLineBoundary);
    ASSERT_EQ(t.set.lines.size(), 1u);
    const QLLine& line = *t.set.lines[0];
    ASSERT_EQ(line.points.size(), c.x.size());
    for (uint32_t i = 0; i < c.x.size(); ++i) {
      expectNear(line.points[i]->position, {c.x[i], 0, 0});
      EXPECT_FLOAT_EQ(line.points[i]->length, c.length[i]);
    }
  }
}

TEST(Chaining, FilterThinsInnerPoints) {
  struct Case {
    const char* name;
    float distance;
    std::vector<float> x;  // positions kept
  };
  // Five unit edges: midpoints at 0.5 ... 4.5.
  const Case cases[] = {
      {"distance 0 keeps all", 0.0f, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}},
      {"distance 1 keeps all", 1.0f, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}},
      {"distance 1.5 keeps every other", 1.5f, {0.5f, 2.5f, 4.5f}},
      {"distance beyond the line keeps the ends", 100.0f, {0.5f, 4.5f}},
      {"distance NaN keeps the ends", kNaN, {0.5f, 4.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(qtest::straightChain(5));
    t.family(kLineBoundary, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
    t.set.filterDistance = c.distance;
    t.set.build(kLineBoundary);
    ASSERT_EQ(t.set.lines.size(), 1u);
    const QLLine& line = *t.set.lines[0];
    ASSERT_EQ(line.points.size(), c.x.size());
    for (uint32_t i = 0; i < c.x.size(); ++i) expectNear(line.points[i]->position, {c.x[i], 0, 0});
    EXPECT_EQ(t.set.pointCount, static_cast<int32_t>(c.x.size()));
  }
  // Lines of one or two points are left alone.
  Chained t(qtest::straightChain(2));
  t.family(kLineBoundary, {{0, 1}, {1, 2}});
  t.set.filterDistance = 100.0f;
  t.set.build(kLineBoundary);
  EXPECT_EQ(t.set.pointCount, 2);
}

TEST(Chaining, BuildWithoutAFamilyChangesNothing) {
  Chained t(threeEdges());
  t.family(kLineBoundary, {{0, 1}, {1, 2}, {2, 3}});
  t.geometry->edges[1]->visited = 1;
  t.set.lastVertex = 5;
  t.set.build(kLineIntersection - 1);
  EXPECT_TRUE(t.set.lines.empty());
  EXPECT_EQ(t.set.pointCount, 0);
  EXPECT_EQ(t.set.lastVertex, 5);
  EXPECT_EQ(t.geometry->edges[0]->visited, 0);
  EXPECT_EQ(t.geometry->edges[1]->visited, 1);

  t.set.build(kLineCrease);  // no crease edges listed
  EXPECT_TRUE(t.set.lines.empty());

  QLLineSet unbound;
  unbound.build(kLineBoundary);
  EXPECT_TRUE(unbound.lines.empty());
}

TEST(Chaining, SecondBuildAppendsAfterTheFirst) {
  Chained t(twoChains());
  t.family(kLineBoundary, {{0, 1}, {1, 2}});
  t.family(kLineCrease, {{3, 4}, {4, 5}});
  t.set.build(kLineBoundary);
  t.set.build(kLineCrease);
  t.set.build(kLineBoundary);  // the same family again: its marks are cleared first
  ASSERT_EQ(t.set.lines.size(), 3u);
  const int32_t types[3] = {kLineBoundary, kLineCrease, kLineBoundary};
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(t.set.lines[l]->lineId, types[l]);
    EXPECT_EQ(t.set.lines[l]->sublineId, 0);
    EXPECT_EQ(t.set.lines[l]->points.size(), 2u);
  }
  expectNear(t.set.lines[1]->points[0]->position, t.mid(3, 4));
  EXPECT_EQ(t.set.pointCount, 6);
}

TEST(Chaining, NextEdgeSkipsExcludedVisitedAndUnflaggedNeighbours) {
  Chained t(branch());
  t.family(kLineBoundary, {{0, 1}, {1, 2}, {1, 4}});
  const int32_t e01 = t.edge(0, 1), e12 = t.edge(1, 2), e14 = t.edge(1, 4), e45 = t.edge(4, 5);
  EXPECT_EQ(t.set.nextEdge(e01, -1, kLineBoundary), e12);
  EXPECT_EQ(t.set.nextEdge(e01, e12, kLineBoundary), e14);
  EXPECT_EQ(t.set.nextEdge(e14, e01, kLineBoundary), e12);
  t.geometry->edges[e12]->visited = 1;
  EXPECT_EQ(t.set.nextEdge(e01, -1, kLineBoundary), e14);
  EXPECT_EQ(t.set.nextEdge(e45, -1, kLineBoundary), e14);
  EXPECT_EQ(t.set.nextEdge(e14, e01, kLineBoundary), -1);  // edge 4-5 is not flagged
}

TEST(Chaining, CollectBoundaryEdgesListsTheVisibleOpenEdges) {
  Chained t(qtest::quad());
  qtest::addStraightLine(t.set, 2);
  t.geometry->boundaryEdges.clear();
  t.set.collectBoundaryEdges();
  EXPECT_TRUE(t.set.lines.empty());
  EXPECT_EQ(t.set.pointCount, 0);
  ASSERT_EQ(t.geometry->boundaryEdges.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.geometry->boundaryEdges[i]->index, i);

  t.geometry->visibleEdges.erase(t.geometry->visibleEdges.begin() + 1);
  t.set.collectBoundaryEdges();
  ASSERT_EQ(t.geometry->boundaryEdges.size(), 3u);
  EXPECT_EQ(t.geometry->boundaryEdges[1]->index, 2);
}

// A walk goes on through an edge that carries the family's flag but is missing from the family
// list, whatever mark an earlier build left on it, unless the flag can be left over from an
// earlier evaluation: crease and silhouette flags outside the view.
TEST(Chaining, WalksFollowCurrentFlagsOffTheList) {
  struct Case {
    const char* name;
    qhost::Mesh (*mesh)();
    int32_t lineType;
    std::vector<EdgeEnds> listed;
    EdgeEnds offList;  // flagged, not listed, marked visited by an earlier build
    bool visible;      // the off-list edge's `visible`
    bool followed;
  };
  const std::vector<EdgeEnds> spokes = {{0, 4}, {1, 5}, {2, 6}};
  const std::vector<EdgeEnds> row = {{4, 5}, {5, 6}};
  const Case cases[] = {
      {"boundary out of view", threeEdges, kLineBoundary, {{0, 1}, {1, 2}}, {2, 3}, false, true},
      {"crease in view", grid3x2, kLineCrease, row, {6, 7}, true, true},
      {"crease out of view", grid3x2, kLineCrease, row, {6, 7}, false, false},
      {"cluster out of view", grid3x2, kLineCluster, row, {6, 7}, false, true},
      {"silhouette in view", openFan, 2, spokes, {3, 7}, true, true},
      {"silhouette out of view", openFan, 2, spokes, {3, 7}, false, false},
      {"intersection out of view", openFan, kLineIntersection, spokes, {3, 7}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chained t(c.mesh());
    std::vector<EdgeEnds> flagged = c.listed;
    flagged.push_back(c.offList);
    const std::vector<int32_t> edges = t.family(c.lineType, flagged);
    quillo::familyEdges(*t.geometry, c.lineType).pop_back();
    for (QLEdge* e : t.geometry->edges) t.setT(e->index, 0.5f);
    QLEdge& off = *t.geometry->edges[edges.back()];
    qtest::setBoth(t.geometry->frame().edgeVisible, off.index, off.visible,
                   uint8_t{c.visible ? uint8_t{1} : uint8_t{0}});
    // The same build twice: the first one's marks do not change the second one's lines.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      off.visited = 1;
      t.set.clear();
      t.set.build(c.lineType);
      ASSERT_EQ(t.set.lines.size(), 1u);
      const QLLine& line = *t.set.lines[0];
      EXPECT_EQ(line.points.size(), c.listed.size() + (c.followed ? 1 : 0) -
                                        (c.lineType >= 0 ? 1 : 0));  // an open silhouette end
      EXPECT_EQ(line.lastEdge == off.index, c.followed);
    }
    // nextEdge itself applies the same rule to the flags, and takes visited marks as they are.
    off.visited = 0;
    const int32_t last = edges[edges.size() - 2];
    EXPECT_EQ(t.set.nextEdge(last, -1, c.lineType) == off.index, c.followed);
  }
}

TEST(Chaining, CollectSilhouetteEdgesOfACubeFormOneClosedLine) {
  Chained t(qtest::cube());
  quillo::QLFrameArrays& f = t.geometry->frame();
  for (quillo::QLPoint* p : t.geometry->points)
    qtest::setBoth(f.normals, p->index, p->normal, quillo::normalizeIfLong(p->position));
  for (QLEdge* e : t.geometry->edges)  // stale marks are cleared
    qtest::setBoth(f.silhouette, e->index, e->isSilhouette, uint8_t{1});
  t.set.viewPoints.push_back({1000, 0, 0});
  t.set.smoothSilhouette = true;
  t.set.collectSilhouetteEdges(0);  // no bias entry: bias 0

  ASSERT_EQ(t.geometry->silhouetteEdges.size(), 4u);
  for (const QLEdge* e : t.geometry->edges) {
    const bool alongX = e->first->position.x != e->second->position.x;
    EXPECT_EQ(e->isSilhouette, alongX ? 1 : 0) << "edge " << e->index;
  }
  for (const QLEdge* e : t.geometry->silhouetteEdges) EXPECT_NEAR(e->t, 0.5f, 1e-3f);

  t.set.build(0);
  ASSERT_EQ(t.set.lines.size(), 1u);
  EXPECT_TRUE(t.set.lines[0]->closed);
  EXPECT_EQ(t.set.lines[0]->points.size(), 4u);
  for (const QLLinePoint* p : t.set.lines[0]->points) EXPECT_NEAR(p->position.x, 0.0f, 1e-3f);

  // A bias above every facing value leaves all points on one side: no silhouette.
  t.set.viewBiases.push_back(2.0f);
  t.set.collectSilhouetteEdges(0);
  EXPECT_TRUE(t.geometry->silhouetteEdges.empty());
  // A view index without a view point only empties the list.
  t.geometry->silhouetteEdges.push_back(t.geometry->edges[0]);
  t.set.collectSilhouetteEdges(3);
  EXPECT_TRUE(t.geometry->silhouetteEdges.empty());
}

// The views' builds stop before the one that could pass the bound (4 points a view here, 8 at
// most): the set is left empty and the refused view is named.
TEST(Chaining, SilhouetteBuildsStopBeforePassingTheBound) {
  const struct Case {
    uint64_t maxPoints;
    uint32_t result;     // the refused view, or 3 when all were built
    int32_t pointCount;  // of the set afterwards
  } cases[] = {
      {20000000, 3, 12}, {16, 3, 12}, {15, 2, 0}, {12, 2, 0}, {11, 1, 0}, {8, 1, 0}, {7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxPoints);
    Chained t(qtest::cube());
    quillo::QLFrameArrays& f = t.geometry->frame();
    for (quillo::QLPoint* p : t.geometry->points)
      qtest::setBoth(f.normals, p->index, p->normal, quillo::normalizeIfLong(p->position));
    for (const QLVector3 view : {QLVector3{1000, 0, 0}, {0, 1000, 0}, {0, 0, -1000}})
      t.set.viewPoints.push_back(view);
    t.set.appendLine(t.set.newLine());  // an earlier evaluation's line goes either way
    EXPECT_EQ(t.set.buildSilhouettes(c.maxPoints), c.result);
    EXPECT_EQ(t.set.pointCount, c.pointCount);
    EXPECT_EQ(t.set.lines.size(), c.pointCount == 0 ? 0u : 3u);
    EXPECT_EQ(t.geometry->silhouetteEdges.size(), 4u);  // the last view collected
  }
}

}  // namespace
