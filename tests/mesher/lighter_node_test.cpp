// QuilloLighter through the host graph: the scene node's geometry, light inputs, rebuilds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "host/runtime/mesh_output.h"
#include "tests/mesher/mesher_graph.h"

namespace {

// The unit quad in the XZ plane seen from above (both triangles face the camera, every point
// visible, normals +Y), feeding a lighter whose one light is below it.
class LighterNode : public qtest::MesherGraph {
 protected:
  LighterNode() {
    qhost::LookAt camera;
    camera.position[0] = 0, camera.position[1] = 10, camera.position[2] = 0;
    camera.up[0] = 0, camera.up[1] = 0, camera.up[2] = 1;
    scene = addScene(qhost::makeQuad(), camera);
    lighter = add("QuilloLighter");
    graph.connect(scene, 201, lighter, 0);
    setVector(lighter, 2, 0, -5, 0);
  }
  int scene = 0;
  int lighter = 0;
};

TEST_F(LighterNode, BothTrianglesAwayFromALightBelow) {
  evalMesh(lighter);
  EXPECT_TRUE(graph.errors().empty());
  EXPECT_EQ(polygonsOut(lighter), (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2}));
  const std::vector<double> v = arrayOut(lighter, 201);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0], -0.5);  // point 0 of the quad, unmoved
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], -0.5);
  // The shadow layer as a host mesh: the same two triangles.
  const qhost::Mesh mesh =
      qhost::meshFromOutput(*graph.output(lighter, 201), *graph.output(lighter, 202), "shadow");
  EXPECT_EQ(mesh.pointCount(), 4u);
  EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST_F(LighterNode, RebuildsOnlyWhenAnInputChanged) {
  evalMesh(lighter);
  ASSERT_EQ(lighterRecord(lighter).buildCount, 1u);
  const std::vector<double> first = arrayOut(lighter, 201);

  evalMesh(lighter);
  EXPECT_EQ(lighterRecord(lighter).buildCount, 1u);
  EXPECT_EQ(arrayOut(lighter, 201), first);
  EXPECT_EQ(polygonsOut(lighter), (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2}));

  // Push alone rebuilds, and moves every vertex 0.1 along its normal (+Y).
  setFloat(lighter, 6, 0.1);
  evalMesh(lighter);
  EXPECT_EQ(lighterRecord(lighter).buildCount, 2u);
  const std::vector<double> pushed = arrayOut(lighter, 201);
  ASSERT_EQ(pushed.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_NEAR(pushed[i] - first[i], i % 3 == 1 ? 0.1 : 0.0, 1e-6) << "component " << i;

  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"ViewPosition", [this] { setVector(lighter, 1, 1, 1, 1); }},
      {"Revert", [this] { setBool(lighter, 5, true); }},
      {"LightBias", [this] { setFloat(lighter, 3, 0.5); }},
      {"LightDistance", [this] { setFloat(lighter, 4, 50); }},
      {"ByTriangle", [this] { setBool(lighter, 7, false); }},
      {"the scene's mesh",
       [this] { setMesh(scene, 0, qhost::translated(qhost::makeQuad(), 0, 1, 0)); }},
  };
  uint32_t builds = 2;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    evalMesh(lighter);
    EXPECT_EQ(lighterRecord(lighter).buildCount, ++builds);
  }
}

TEST_F(LighterNode, SingleBiasWithThreeLightsBiasesTheFirstOnly) {
  setArray(lighter, 2, 16, {0, 5, 0, 0, 6, 0, 0, 7, 0});  // three lights above
  setArray(lighter, 3, 4, {0.25, 0.5, 0.75});
  setArray(lighter, 4, 4, {100, 100, 100});
  evalMesh(lighter);
  EXPECT_EQ(lighterRecord(lighter).biases, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  EXPECT_TRUE(polygonsOut(lighter).empty());  // every corner faces every light

  setFloat(lighter, 3, 2.0);  // one value: light 0 only; lights 1 and 2 keep the array's
  evalMesh(lighter);
  EXPECT_EQ(lighterRecord(lighter).biases, (std::vector<float>{2.0f, 0.5f, 0.75f}));
  // Light 0 sees every corner turned away; lights 1 and 2 still see them all facing.
  EXPECT_EQ(polygonsOut(lighter), (std::vector<int32_t>{0, 1, 2, -2, 0, 2, 3, -2}));
}

TEST_F(LighterNode, LightDistancePerLight) {
  setArray(lighter, 2, 16, {0, -5, 0, 0, -50, 0});
  setArray(lighter, 4, 4, {100, 10});
  evalMesh(lighter);
  EXPECT_EQ(polygonsOut(lighter).size(), 8u);  // only the near light reaches the quad
  setArray(lighter, 4, 4, {100, 60});
  evalMesh(lighter);
  EXPECT_EQ(polygonsOut(lighter).size(), 16u);  // both lights list both triangles
  EXPECT_EQ(arrayOut(lighter, 201).size(), 12u);
}

TEST_F(LighterNode, WithoutSceneOrLightsTheOutputsAreEmpty) {
  setArray(lighter, 2, 16, {});  // an empty light array
  evalMesh(lighter);
  EXPECT_TRUE(graph.errors().empty());
  EXPECT_TRUE(writtenWithCount(lighter, 201, 0));
  EXPECT_TRUE(writtenWithCount(lighter, 202, 0));

  const int alone = add("QuilloLighter");
  setVector(alone, 2, 0, -5, 0);
  evalMesh(alone);
  EXPECT_TRUE(graph.errors().empty());
  EXPECT_TRUE(writtenWithCount(alone, 201, 0));
  EXPECT_TRUE(writtenWithCount(alone, 202, 0));
  EXPECT_EQ(lighterRecord(alone).geometry, nullptr);
}

TEST_F(LighterNode, TermWithOrWithoutARecord) {
  const int never = add("QuilloLighter");
  EXPECT_TRUE(graph.userData(never).IsEmpty());
  graph.removeNode(never);
  evalMesh(lighter);
  EXPECT_NE(graph.userData(lighter).AsPtr(), nullptr);
  graph.removeNode(lighter);
  EXPECT_FALSE(graph.hasNode(lighter));
}

}  // namespace
