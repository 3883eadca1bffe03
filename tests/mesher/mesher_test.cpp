// QLMesher build: quad descriptions, profile, ring placement and frames, reuse of storage.
#include "mesher/mesher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_set.h"
#include "support/line_fixtures.h"

namespace {

using quillo::QLLine;
using quillo::QLLinePoint;
using quillo::QLLineSet;
using quillo::QLMesher;
using quillo::QLVector3;

constexpr float kTolerance = 1e-5f;

void expectNear(const QLVector3& actual, const QLVector3& expected, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct PointValues {
  QLVector3 position;
  QLVector3 direction;
  float length;
  float radius;
};

// A line set and a mesher building from it.
struct Meshed {
  QLLineSet set;
  QLMesher mesher;

  QLLine* line(const std::vector<PointValues>& points, bool closed = false) {
    QLLine* l = set.newLine();
    for (const PointValues& values : points) {
      QLLinePoint* p = set.newPoint();
      p->position = values.position;
      p->direction = values.direction;
      p->length = values.length;
      p->radius = values.radius;
      l->appendPoint(p);
      ++set.pointCount;
    }
    l->closed = closed;
    set.appendLine(l);
    return l;
  }
  QLLine* straight(uint32_t n, bool closed = false) {
    QLLine* l = qtest::addStraightLine(set, n);
    l->closed = closed;
    return l;
  }
  void build(int32_t subdivisions, QLVector3 view = {0, 10, 0}) {
    mesher.lineSet = &set;
    mesher.subdivisions = subdivisions;
    mesher.viewPosition = view;
    ASSERT_TRUE(mesher.build());
    ASSERT_EQ(mesher.vertices.size(), static_cast<size_t>(mesher.vertexCount));
    ASSERT_EQ(mesher.polygons.size(), static_cast<uint32_t>(mesher.polygonLength));
  }
  std::vector<int32_t> description() const {
    const int32_t* p = mesher.polygons.data();
    return std::vector<int32_t>(p, p + mesher.polygonLength);
  }
  // Centre of the S = 2 ring that starts at vertex `first`.
  QLVector3 ribbonCentre(int32_t first) const {
    return (mesher.vertices[first] + mesher.vertices[first + 1]) * 0.5f;
  }
};

TEST(Mesher, QuadDescriptions) {
  const struct Case {
    const char* name;
    std::vector<uint32_t> lines;  // points per line
    bool closed;
    int32_t subdivisions;
    int32_t vertices;
    std::vector<int32_t> description;
  } cases[] = {
      {"ribbon, two open points", {2}, false, 2, 6, {1, 3, 2, 0, -2, 3, 5, 4, 2, -2}},
      {"tube of four, one point", {1}, false, 4, 8, {1, 5, 4, 0, -2, 2, 6, 5, 1, -2,
                                                     3, 7, 6, 2, -2, 0, 4, 7, 3, -2}},
      {"closed ribbon of three points: the last quad joins the start ring",
       {3},
       true,
       2,
       6,
       {1, 3, 2, 0, -2, 3, 5, 4, 2, -2, 5, 1, 0, 4, -2}},
      {"closed tube of three: the closing quads use the start ring, the last ring stays unused",
       {3},
       true,
       3,
       12,
       {1, 4, 3, 0, -2, 2, 5, 4, 1, -2, 0, 3, 5, 2, -2,  // ring of point 0
        4, 7, 6, 3, -2, 5, 8, 7, 4, -2, 3, 6, 8, 5, -2,  // ring of point 1
        7, 1, 0, 6, -2, 8, 2, 1, 7, -2, 6, 0, 2, 8, -2}},
      {"a closed line of two points is meshed open",
       {2},
       true,
       2,
       6,
       {1, 3, 2, 0, -2, 3, 5, 4, 2, -2}},
      {"two lines: the second starts after the first's vertices",
       {1, 1},
       false,
       2,
       8,
       {1, 3, 2, 0, -2, 5, 7, 6, 4, -2}},
      {"lines without points add nothing", {0, 1, 0}, false, 2, 4, {1, 3, 2, 0, -2}},
      {"no lines", {}, false, 6, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Meshed m;
    for (uint32_t n : c.lines) m.straight(n, c.closed);
    m.build(c.subdivisions);
    EXPECT_EQ(m.mesher.vertexCount, c.vertices);
    EXPECT_EQ(m.description(), c.description);
  }
}

TEST(Mesher, SubdivisionsBelowTwoGiveTheRibbon) {
  Meshed ribbon;
  ribbon.straight(3);
  ribbon.build(2);
  for (int32_t s : {1, 0, -7}) {
    SCOPED_TRACE(s);
    Meshed m;
    m.straight(3);
    m.build(s);
    EXPECT_EQ(m.description(), ribbon.description());
    ASSERT_EQ(m.mesher.vertexCount, ribbon.mesher.vertexCount);
    for (int32_t i = 0; i < m.mesher.vertexCount; ++i)
      EXPECT_EQ(m.mesher.vertices[i], ribbon.mesher.vertices[i]) << "vertex " << i;
  }
}

TEST(Mesher, ProfileStartsHalfAStepBeforeX) {
  Meshed m;
  m.straight(1);
  m.build(2);
  ASSERT_EQ(m.mesher.profile.size(), 2u);
  EXPECT_NEAR(m.mesher.profile[0].x, 0.0, 1e-12);
  EXPECT_NEAR(m.mesher.profile[0].z, 1.0, 1e-12);
  EXPECT_NEAR(m.mesher.profile[1].x, 0.0, 1e-12);
  EXPECT_NEAR(m.mesher.profile[1].z, -1.0, 1e-12);

  m.build(4);
  ASSERT_EQ(m.mesher.profile.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const double theta = (i - 0.5) * 90.0 * 0.017453292519943295;
    EXPECT_NEAR(m.mesher.profile[i].x, std::cos(theta), 1e-9) << i;
    EXPECT_EQ(m.mesher.profile[i].y, 0.0) << i;
    EXPECT_NEAR(m.mesher.profile[i].z, -std::sin(theta), 1e-9) << i;
  }
}

// A line along +X seen from above: t = +X, w = +Y towards the view, u = w × t = -Z. The start
// ring sits half a length before the first point, each point's ring half a length after it.
TEST(Mesher, RibbonSpansTheRadiusAlongU) {
  Meshed m;
  m.straight(2);  // points (0,0,0), (1,0,0), direction +X, length 1, radius 0.5
  m.build(2, {0, 10, 0});
  ASSERT_EQ(m.mesher.vertexCount, 6);
  const float xs[] = {-0.5f, 0.5f, 1.5f};
  for (int ring = 0; ring < 3; ++ring) {
    SCOPED_TRACE("ring " + std::to_string(ring));
    expectNear(m.mesher.vertices[2 * ring], {xs[ring], 0, -0.5f});     // profile (0, 0, 1) -> +u
    expectNear(m.mesher.vertices[2 * ring + 1], {xs[ring], 0, 0.5f});  // profile (0, 0, -1) -> -u
  }
}

// From any view the two vertices of a ring lie 2·radius apart, across the tangent and across
// the view vector of their ring, symmetric about the ring centre.
TEST(Mesher, RibbonFacesTheViewPosition) {
  Meshed m;
  m.line({{{0, 0, 0}, {1, 0, 0}, 1.0f, 0.25f},
          {{1, 0.5f, 0}, {1, 1, 0}, 1.4142135f, 0.5f},
          {{2, 1, 0.5f}, {0, 1, 1}, 1.4142135f, 0.75f}});
  const QLVector3 view{3, 4, 5};
  m.build(2, view);
  const auto& points = m.set.lines[0]->points;
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("point " + std::to_string(k));
    const QLLinePoint& p = *points[k];
    const bool last = k == 2;
    const QLVector3 tangent = last ? p.direction : (p.direction + points[k + 1]->direction) * 0.5f;
    const QLVector3 toView =
        (last ? p.position : (p.position + points[k + 1]->position) * 0.5f) - view;
    const int32_t ring = 2 * static_cast<int32_t>(k + 1);
    const QLVector3 across = m.mesher.vertices[ring] - m.mesher.vertices[ring + 1];
    EXPECT_NEAR(length(across), 2 * p.radius, kTolerance);
    EXPECT_NEAR(dot(across, tangent), 0.0f, kTolerance);
    EXPECT_NEAR(dot(across, toView), 0.0f, 1e-4f);
    const QLVector3 halfStep = quillo::normalizeIfLong(p.direction) * (p.length * 0.5f);
    expectNear(m.ribbonCentre(ring), p.position + halfStep);
    if (k == 0) expectNear(m.ribbonCentre(0), p.position - halfStep);
  }
}

// Every vertex of a tube ring lies at the radius from the ring centre, in the plane across the
// ring's tangent.
TEST(Mesher, TubeRingsAreCirclesAcrossTheTangent) {
  Meshed m;
  std::vector<PointValues> arc;
  for (int i = 0; i < 5; ++i) {
    const float a = 0.3f * static_cast<float>(i);
    arc.push_back({{std::cos(a), 0, std::sin(a)},
                   {-std::sin(a) * 0.3f, 0, std::cos(a) * 0.3f},
                   0.3f,
                   0.1f + 0.05f * static_cast<float>(i)});
  }
  m.line(arc);
  constexpr int32_t s = 6;
  m.build(s, {0, 0, 0});
  ASSERT_EQ(m.mesher.vertexCount, 6 * s);
  const auto& points = m.set.lines[0]->points;
  for (uint32_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE("point " + std::to_string(k));
    const QLLinePoint& p = *points[k];
    const bool last = k + 1 == points.size();
    const QLVector3 tangent = last ? p.direction : (p.direction + points[k + 1]->direction) * 0.5f;
    const QLVector3 centre = p.position + quillo::normalizeIfLong(p.direction) * (p.length * 0.5f);
    for (int32_t i = 0; i < s; ++i) {
      const QLVector3 spoke = m.mesher.vertices[s * (k + 1) + i] - centre;
      EXPECT_NEAR(length(spoke), p.radius, kTolerance) << "vertex " << i;
      EXPECT_NEAR(dot(spoke, quillo::normalizeIfLong(tangent)), 0.0f, kTolerance) << i;
    }
  }
}

// A direction of 1e-6 or less reuses the last unit direction, scaled by the point's own half
// length (once: 0.5·4 along +X, not 0.5·4 times the previous offset).
TEST(Mesher, ShortDirectionReusesTheLastUnitDirection) {
  Meshed m;
  m.line({{{0, 0, 0}, {3, 0, 0}, 3.0f, 0.1f},
          {{5, 0, 0}, {0, 0, 0}, 4.0f, 0.1f},
          {{10, 0, 0}, {1e-7f, 0, 0}, 2.0f, 0.1f}});
  m.build(2);
  expectNear(m.ribbonCentre(0), {-1.5f, 0, 0});
  expectNear(m.ribbonCentre(2), {1.5f, 0, 0});
  expectNear(m.ribbonCentre(4), {7, 0, 0});
  expectNear(m.ribbonCentre(6), {11, 0, 0});
}

// The direction a build starts from does not depend on what the record built before: a first
// point without a direction has its ring at its position on every build.
TEST(Mesher, RebuildGivesTheMeshOfAFreshRecord) {
  Meshed before;
  before.line({{{0, 0, 0}, {0, 2, 0}, 2.0f, 0.1f}});
  before.build(2);

  Meshed fresh;
  fresh.line({{{1, 0, 0}, {0, 0, 0}, 2.0f, 0.1f}, {{3, 0, 0}, {1, 0, 0}, 1.0f, 0.1f}});
  fresh.build(2);
  expectNear(fresh.ribbonCentre(0), {1, 0, 0});

  before.mesher.lineSet = &fresh.set;
  before.mesher.build();
  ASSERT_EQ(before.mesher.vertexCount, fresh.mesher.vertexCount);
  for (int32_t i = 0; i < fresh.mesher.vertexCount; ++i)
    EXPECT_EQ(before.mesher.vertices[i], fresh.mesher.vertices[i]) << "vertex " << i;
}

TEST(Mesher, RebuildKeepsItsStorage) {
  Meshed m;
  for (int i = 0; i < 4; ++i) m.straight(50);
  m.build(8);
  const QLVector3* vertices = m.mesher.vertices.data();
  const int32_t* polygons = m.mesher.polygons.data();
  const int32_t vertexCount = m.mesher.vertexCount;
  m.build(8);
  EXPECT_EQ(m.mesher.vertices.data(), vertices);
  EXPECT_EQ(m.mesher.polygons.data(), polygons);
  EXPECT_EQ(m.mesher.vertexCount, vertexCount);
  m.build(4);  // smaller: still the same blocks
  EXPECT_EQ(m.mesher.vertices.data(), vertices);
  EXPECT_EQ(m.mesher.polygons.data(), polygons);
}

TEST(Mesher, MeshBeyondThirtyTwoBitIndicesIsRefused) {
  Meshed m;
  m.straight(2);
  m.build(3);
  m.mesher.subdivisions = INT32_MAX;  // 3 rings of 2^31 - 1 vertices
  EXPECT_FALSE(m.mesher.build());
  EXPECT_EQ(m.mesher.vertexCount, 0);
  EXPECT_EQ(m.mesher.polygonLength, 0);
  EXPECT_TRUE(m.mesher.vertices.empty());
}

TEST(Mesher, WithoutALineSetTheMeshIsEmpty) {
  Meshed m;
  m.straight(3);
  m.build(4);
  m.mesher.lineSet = nullptr;
  EXPECT_TRUE(m.mesher.build());
  EXPECT_EQ(m.mesher.vertexCount, 0);
  EXPECT_EQ(m.mesher.polygonLength, 0);
}

}  // namespace
