// QLLighter: light inputs, the triangle selection against lights, vertices shared and pushed.
#include "mesher/lighter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scene/geometry.h"
#include "scene/passes.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLGeometry;
using quillo::QLLighter;
using quillo::QLVector3;

// The unit quad in the XZ plane (triangles (0,1,2) and (0,2,3)), every point visible, both
// triangles facing the camera, every normal +Y; one light.
struct Lit {
  qhost::Mesh mesh = qtest::quad();
  std::unique_ptr<QLGeometry> geometry = qtest::buildGeometry(mesh);
  QLLighter lighter;

  Lit() {
    markAllVisible(*geometry);
    for (quillo::QLTriangle* t : geometry->triangles) t->frontFacing = 1;
    for (quillo::QLPoint* p : geometry->points) normal(p->index, {0, 1, 0});
    lighter.geometry = geometry.get();
    light({0, -5, 0});
  }
  // Point i's normal, where computePointFacing reads it and in its record.
  void normal(int32_t i, const QLVector3& n) {
    qtest::setBoth(geometry->frame().normals, i, geometry->points[i]->normal, n);
  }
  void light(const QLVector3& position, float bias = 0.0f, float distance = 100.0f) {
    lights({position}, {bias}, {distance});
  }
  void lights(const std::vector<QLVector3>& positions, const std::vector<float>& biases,
              const std::vector<float>& distances) {
    lighter.setLightPositions(2, positions.data(), static_cast<uint32_t>(positions.size()));
    lighter.setPerLight(lighter.biases, 2, biases.data(), static_cast<uint32_t>(biases.size()));
    lighter.setPerLight(lighter.distances, 2, distances.data(),
                        static_cast<uint32_t>(distances.size()));
  }
  std::vector<int32_t> description() const {
    const int32_t* p = lighter.polygons.data();
    return std::vector<int32_t>(p, p + lighter.polygonLength);
  }
  QLVector3 position(int32_t point) const { return geometry->points[point]->position; }
  // Centroid of triangle `t` as the build computes it.
  QLVector3 centroid(int32_t t) const {
    const int32_t* c = geometry->triangles[t]->pointIndices;
    return (position(c[0]) + position(c[1]) + position(c[2])) * (1.0f / 3.0f);
  }
};

TEST(Lighter, AdjacentTrianglesShareTheirVertices) {
  Lit t;
  t.lighter.build();
  EXPECT_EQ(t.lighter.vertexCount, 4);
  EXPECT_EQ(t.description(), (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2}));
  ASSERT_EQ(t.lighter.vertices.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.lighter.vertices[i], t.position(i)) << i;
  for (const quillo::QLPoint* p : t.geometry->points) EXPECT_EQ(p->emitted, 1);
}

// Point 2 faces away from a light above, points 0 and 1 face it, point 3 faces away:
// triangle (0,1,2) has h = 1, triangle (0,2,3) h = -1.
TEST(Lighter, RevertSelectsTheLitSideInstead) {
  const struct {
    bool revert;
    std::vector<int32_t> description;
  } cases[] = {{false, {0, 1, 2, -2}}, {true, {0, 1, 2, -2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revert ? "revert" : "dark side");
    Lit t;
    t.light({0, 5, 0});
    t.normal(2, {0, -1, 0});
    t.normal(3, {0, -1, 0});
    t.lighter.revert = c.revert;
    t.lighter.build();
    EXPECT_EQ(t.description(), c.description);
    // The vertices are those of the selected triangle's points, in corner order.
    const int32_t* corners = t.geometry->triangles[c.revert ? 0 : 1]->pointIndices;
    ASSERT_EQ(t.lighter.vertexCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.lighter.vertices[i], t.position(corners[i]));
  }
}

TEST(Lighter, OnlyFrontFacingTrianglesWithAVisibleCornerNearTheLight) {
  struct Distances {
    float nearer, farther;  // of the two centroids from the light
  };
  const struct Case {
    const char* name;
    void (*change)(Lit&, Distances);
    std::vector<int32_t> description;
  } cases[] = {
      {"both", [](Lit&, Distances) {}, {0, 1, 2, -2, 0, 2, 3, -2}},
      {"back-facing triangle 0",
       [](Lit& l, Distances) { l.geometry->triangles[0]->frontFacing = 0; },
       {0, 1, 2, -2}},
      {"triangle 1 with no visible corner",
       [](Lit& l, Distances) {
         for (int p : {0, 2, 3}) l.geometry->points[p]->visible = 0;
       },
       {0, 1, 2, -2}},
      {"the nearer centroid exactly at the distance",
       [](Lit& l, Distances d) {
         l.light({0, -5, 0}, 0.0f, d.nearer);
       },
       {}},
      {"both centroids just inside the distance",
       [](Lit& l, Distances d) {
         l.light({0, -5, 0}, 0.0f,
                 std::nextafter(d.farther, std::numeric_limits<float>::infinity()));
       },
       {0, 1, 2, -2, 0, 2, 3, -2}},
      {"distance 0",
       [](Lit& l, Distances) {
         l.light({0, -5, 0}, 0.0f, 0.0f);
       },
       {}},
      {"negative distance",
       [](Lit& l, Distances) {
         l.light({0, -5, 0}, 0.0f, -3.0f);
       },
       {}},
      {"NaN distance",
       [](Lit& l, Distances) {
         l.light({0, -5, 0}, 0.0f, std::numeric_limits<float>::quiet_NaN());
       },
       {}},
      {"light above: every corner faces it",
       [](Lit& l, Distances) {
         l.light({0, 5, 0});
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lit l;
    const float d0 = length(l.centroid(0) - QLVector3{0, -5, 0});
    const float d1 = length(l.centroid(1) - QLVector3{0, -5, 0});
    c.change(l, {std::min(d0, d1), std::max(d0, d1)});
    l.lighter.build();
    EXPECT_EQ(l.description(), c.description);
  }
}

TEST(Lighter, PushMovesVerticesAlongTheirNormals) {
  Lit t;
  const QLVector3 normals[] = {{0.6f, 0.8f, 0}, {0, 1, 0}, {0, 0.8f, -0.6f}, {0, 1, 0}};
  for (int i = 0; i < 4; ++i) t.normal(i, normals[i]);
  t.lighter.push = 0.1f;
  t.lighter.build();
  ASSERT_EQ(t.lighter.vertexCount, 4);
  for (int i = 0; i < 4; ++i) {
    const QLVector3 moved = t.lighter.vertices[i] - t.position(i);
    EXPECT_NEAR(length(moved), 0.1f, 1e-6f) << i;
    EXPECT_NEAR(dot(moved, normals[i]), 0.1f, 1e-6f) << i;
  }
}

// A triangle selected for two lights is listed twice; its points keep one vertex each.
TEST(Lighter, EveryLightListsItsTriangles) {
  Lit t;
  t.lights({{0, -5, 0}, {0, 5, 0}, {1, -5, 0}}, {0, 0, 0}, {100, 100, 100});
  t.lighter.build();
  EXPECT_EQ(t.lighter.vertexCount, 4);
  EXPECT_EQ(t.description(),
            (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2, 0, 1, 2, -2, 0, 2, 3, -2}));
}

// Before each light the triangles listed so far plus the quad's two must stay within the
// bound; the second light lists nothing, the first and third two each.
TEST(Lighter, LightsThatCouldPassTheBoundLeaveAnEmptyMesh) {
  const struct Case {
    uint64_t maxTriangles;
    bool built;
    uint32_t refusedLight;
  } cases[] = {{QLLighter::kMaxTriangles, true, 0}, {4, true, 0}, {3, false, 1}, {1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxTriangles);
    Lit t;
    t.lights({{0, -5, 0}, {0, 5, 0}, {1, -5, 0}}, {0, 0, 0}, {100, 100, 100});
    t.lighter.refusedLight = 7;
    EXPECT_EQ(t.lighter.build(c.maxTriangles), c.built);
    EXPECT_EQ(t.lighter.polygonLength, c.built ? 16 : 0);
    EXPECT_EQ(t.lighter.vertexCount, c.built ? 4 : 0);
    EXPECT_EQ(t.lighter.vertices.size(), c.built ? 4u : 0u);
    EXPECT_EQ(t.lighter.refusedLight, c.built ? 7u : c.refusedLight);
    for (const quillo::QLPoint* p : t.geometry->points) EXPECT_EQ(p->emitted, c.built ? 1 : 0);
  }
}

TEST(Lighter, NoGeometryOrNoLightGivesAnEmptyMeshAndClearsMarks) {
  Lit t;
  t.lighter.build();
  ASSERT_EQ(t.lighter.vertexCount, 4);
  t.lighter.setLightPositions(2, nullptr, 0);
  t.lighter.build();
  EXPECT_EQ(t.lighter.vertexCount, 0);
  EXPECT_EQ(t.lighter.polygonLength, 0);
  for (const quillo::QLPoint* p : t.geometry->points) EXPECT_EQ(p->emitted, 0);

  t.light({0, -5, 0});
  t.lighter.geometry = nullptr;
  t.lighter.build();
  EXPECT_EQ(t.lighter.vertexCount, 0);
  EXPECT_TRUE(t.lighter.vertices.empty());
}

TEST(Lighter, LightPositionsByStructure) {
  QLLighter l;
  const QLVector3 three[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  l.setLightPositions(2, three, 3);
  EXPECT_EQ(l.lightCount, 3u);
  ASSERT_EQ(l.lightPositions.size(), 3u);
  EXPECT_EQ(l.lightPositions[2], three[2]);

  l.setLightPositions(1, three + 1, 1);
  EXPECT_EQ(l.lightCount, 1u);
  ASSERT_EQ(l.lightPositions.size(), 1u);
  EXPECT_EQ(l.lightPositions[0], three[1]);

  l.setLightPositions(1, nullptr, 0);  // a single value without data: a light at the origin
  ASSERT_EQ(l.lightPositions.size(), 1u);
  EXPECT_EQ(l.lightPositions[0], QLVector3());

  l.setLightPositions(2, three, 3);
  l.setLightPositions(0, three, 3);  // neither one value nor an array
  EXPECT_TRUE(l.lightPositions.empty());
  EXPECT_EQ(l.lightCount, 3u);
}

TEST(Lighter, PerLightValues) {
  QLLighter l;
  const float array[] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float single[] = {0.9f};
  const struct Step {
    const char* name;
    uint32_t lights;
    uint32_t structure;
    const float* values;
    uint32_t count;
    std::vector<float> expected;
  } steps[] = {
      {"a single value with three lights sets entry 0 only", 3, 1, single, 1, {0.9f, 0, 0}},
      {"an array sets every light it reaches", 3, 2, array, 4, {0.1f, 0.2f, 0.3f}},
      {"a single value keeps what the array left", 3, 1, single, 1, {0.9f, 0.2f, 0.3f}},
      {"a short array keeps the rest", 3, 2, array + 3, 1, {0.4f, 0.2f, 0.3f}},
      {"a single value without data is 0", 3, 1, nullptr, 0, {0, 0.2f, 0.3f}},
      {"another structure writes nothing", 3, 0, array, 4, {0, 0.2f, 0.3f}},
      {"a new light starts at 0", 4, 1, single, 1, {0.9f, 0.2f, 0.3f, 0}},
      {"without lights a single value goes nowhere", 0, 1, single, 1, {}},
  };
  std::vector<float> biases;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    l.lightCount = s.lights;
    l.setPerLight(biases, s.structure, s.values, s.count);
    EXPECT_EQ(biases, s.expected);
  }
}

// With three lights and one LightBias value, only the first light is biased: a bias of 2 turns
// every point away from it, the other lights see the quad unbiased.
TEST(Lighter, SingleBiasAppliesToTheFirstLightOnly) {
  Lit t;
  const QLVector3 above[] = {{0, 5, 0}, {0, 6, 0}, {0, 7, 0}};
  t.lighter.setLightPositions(2, above, 3);
  const float bias = 2.0f;
  t.lighter.setPerLight(t.lighter.biases, 1, &bias, 1);
  const float far[] = {100.0f, 100.0f, 100.0f};
  t.lighter.setPerLight(t.lighter.distances, 2, far, 3);
  t.lighter.build();
  // Light 0 (biased) selects both triangles; lights 1 and 2 light every corner.
  EXPECT_EQ(t.description(), (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2}));
}

}  // namespace
