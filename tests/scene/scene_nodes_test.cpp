// QuilloGetData and QuilloBVH through the host graph: builds, refreshes, culling and the
// shape of the BVH node.
#include "host/mesh/mesh_gen.h"
#include "support/extract_graph.h"
#include "support/scene_fixtures.h"

namespace qtest {
namespace {

// The refresh logs this line, so counting it from a mark on shows whether an evaluation did any
// work and how often.
constexpr const char* kDirtyLine = "Get Dirty State Called!!!";

// A 20 by 20 grid in the XZ plane under a camera 10 units above its centre: with a 60°
// field of view only the middle part of the grid lies inside the frustum.
class SceneNode : public ExtractGraph {
 protected:
  // gtest makes a new fixture object for each test, so every test starts with a scene node that
  // has not been evaluated yet.
  void SetUp() override {
    scene = addScene(grid(20, 20));
    setCamera(scene, topCamera());
  }
  static qhost::LookAt topCamera() {
    qhost::LookAt c;
    c.position[0] = 0, c.position[1] = 10, c.position[2] = 0;
    // The camera looks straight down the Y axis, so an up vector along Y would be parallel to the
    // view and leave its roll undefined. -Z is perpendicular to it.
    c.up[0] = 0, c.up[1] = 0, c.up[2] = -1;
    return c;
  }
  void evalScene() { eval({{scene, 201}}); }
  quillo::QLGeometry& geometry() { return sceneGeometry(scene); }

  int scene = 0;
};

TEST_F(SceneNode, FirstEvaluationBuildsWithEveryPointVisible) {
  size_t mark = logMark();
  evalScene();
  const quillo::QLSceneDataElement* e = element(scene);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->geometry, &geometry());
  const quillo::QLGeometry& g = *e->geometry;
  EXPECT_TRUE(g.built);
  // 20 quads along a side need 21 points, so the grid has 441. Culling is off, so the visible
  // counts must equal the full counts although part of the grid lies outside the frustum.
  EXPECT_EQ(g.pointCount, 21u * 21u);
  EXPECT_EQ(g.visiblePointCount, g.pointCount);
  EXPECT_EQ(g.visibleEdgeCount, g.edgeCount);
  EXPECT_EQ(e->cullingEnabled, 0);
  EXPECT_EQ(countLog(kDirtyLine, mark), 1u);
  // The build cleared the host's dirty state before the refresh logged it.
  EXPECT_EQ(countLog("Geometry Dirty State : ", mark), 0u);
}

TEST_F(SceneNode, MovedPointsRefreshWithoutRebuilding) {
  evalScene();
  // Together with rebuiltSinceMark this tells a refresh of existing records from a new build,
  // which the values alone would not show.
  markBuild(geometry());
  size_t mark = logMark();
  setMesh(scene, 0, qhost::translated(grid(20, 20), 0, 2, 0));
  evalScene();
  EXPECT_EQ(countLog(kDirtyLine, mark), 1u);
  EXPECT_FALSE(rebuiltSinceMark(geometry()));
  EXPECT_FLOAT_EQ(geometry().points[0]->position.y, 2.0f);
  // The bounds must follow the moved points even though nothing was rebuilt.
  EXPECT_FLOAT_EQ(geometry().boundsMax.y, 2.0f);
}

TEST_F(SceneNode, UnchangedInputsDoNothing) {
  evalScene();
  size_t mark = logMark();
  evalScene();
  EXPECT_EQ(countLog(kDirtyLine, mark), 0u);
  ASSERT_NE(element(scene), nullptr);  // the same value is written again
  EXPECT_EQ(element(scene)->geometry, &geometry());
}

TEST_F(SceneNode, WithoutCullingCameraChangesAreIgnored) {
  evalScene();
  // This refers to the node's live camera, so a change made by the next evaluation would show
  // through it. fov and viewPosition are copied first to have the old values to compare with.
  const quillo::QLCamera& camera = *element(scene)->camera;
  const float fov = camera.fov;
  const quillo::QLVector3 view = geometry().viewPosition;
  size_t mark = logMark();
  setFloat(scene, 3, 20.0);
  qhost::LookAt moved = topCamera();
  moved.position[1] = 30;
  setCamera(scene, moved);
  evalScene();
  EXPECT_EQ(countLog(kDirtyLine, mark), 0u);
  EXPECT_EQ(camera.fov, fov);
  EXPECT_EQ(geometry().viewPosition, view);
}

TEST_F(SceneNode, WithCullingAFarChangeRefreshesVisibilityWithoutRebuilding) {
  setBool(scene, 1, true);
  evalScene();
  // Both limits matter: the grid must be cut by the frustum, neither fully inside nor fully
  // outside, or the drop to 0 below would prove little.
  const uint32_t inFrustum = geometry().visiblePointCount;
  EXPECT_GT(inFrustum, 0u);
  EXPECT_LT(inFrustum, geometry().pointCount);
  markBuild(geometry());
  size_t mark = logMark();
  // The grid is 10 units below the camera, so a far distance of 5 leaves all of it out. Only a
  // camera value changes here, and with culling on that is enough to cause one refresh.
  setFloat(scene, 6, 5.0);  // the grid now lies beyond the far plane
  evalScene();
  EXPECT_EQ(countLog(kDirtyLine, mark), 1u);
  EXPECT_FALSE(rebuiltSinceMark(geometry()));
  EXPECT_EQ(element(scene)->camera->far, 5.0f);
  EXPECT_EQ(geometry().visiblePointCount, 0u);
  EXPECT_EQ(geometry().visibleEdgeCount, 0u);
}

TEST_F(SceneNode, SwitchingCullingOnShrinksTheVisibleListsAtOnce) {
  evalScene();
  EXPECT_EQ(geometry().visiblePointCount, geometry().pointCount);
  // Neither mesh nor camera changes between the two evaluations, so the switch itself has to count
  // as a change that causes a refresh.
  setBool(scene, 1, true);
  evalScene();
  EXPECT_EQ(element(scene)->cullingEnabled, 1);
  EXPECT_EQ(geometry().cullingEnabled, 1);
  EXPECT_GT(geometry().visiblePointCount, 0u);
  EXPECT_LT(geometry().visiblePointCount, geometry().pointCount);
  EXPECT_LT(geometry().visibleEdgeCount, geometry().edgeCount);
}

TEST_F(SceneNode, UseOctreeHasNoEffect) {
  int other = addScene(grid(20, 20));
  setCamera(other, topCamera());
  setBool(scene, 1, true);
  setBool(other, 1, true);
  setBool(other, 7, true);
  eval({{scene, 201}, {other, 201}});
  const quillo::QLGeometry& a = geometry();
  const quillo::QLGeometry& b = sceneGeometry(other);
  // The sizes must match before the loop, which uses one index for both lists. Entries are
  // compared in order and normals exactly, so a different visiting order would fail too.
  ASSERT_EQ(a.visiblePoints.size(), b.visiblePoints.size());
  for (size_t i = 0; i < a.visiblePoints.size(); ++i) {
    EXPECT_EQ(a.visiblePoints[i]->index, b.visiblePoints[i]->index);
    EXPECT_EQ(a.visiblePoints[i]->normal, b.visiblePoints[i]->normal);
  }
  EXPECT_EQ(a.visibleEdgeCount, b.visibleEdgeCount);
}

// A mesh swapped for one with more points while the host reports only moved points: both
// scene nodes build the new topology instead of refreshing the old records.
TEST_F(ExtractGraph, ANewTopologyIsBuiltEvenWithoutATopologyFlag) {
  for (const char* name : {"QuilloGetData", "QuilloBVH"}) {
    SCOPED_TRACE(name);
    const bool bvh = std::string(name) == "QuilloBVH";
    int node = add(name);
    setMesh(node, 0, quad());
    eval({{node, 201}});
    quillo::QLGeometry& g = bvh ? bvhGeometry(node) : sceneGeometry(node);
    ASSERT_EQ(g.pointCount, 4u);
    markBuild(g);
    const qhost::Mesh bigger = grid(3, 3);
    // The mesh is set directly on the graph so that the reported change can be limited to
    // GeoPositions. The node has to notice the new topology from the data itself, here 16 points
    // after 4.
    graph.setGeometry(node, 0, std::make_shared<qhost::Mesh>(bigger), qhost::GeoPositions);
    eval({{node, 201}});
    EXPECT_TRUE(rebuiltSinceMark(g));
    EXPECT_EQ(g.pointCount, bigger.pointCount());
    EXPECT_EQ(g.edgeCount, bigger.segmentCount());
    EXPECT_EQ(g.triangles.size(), bigger.triangleCount());
    EXPECT_EQ(g.visiblePointCount, bigger.pointCount());
    // A 3 by 3 grid has 16 points, so 15 is the index of the last one and 3 * 15 is where its x is
    // stored. The old quad has no such point.
    EXPECT_FLOAT_EQ(g.points.back()->position.x, static_cast<float>(bigger.positions[3 * 15]));
  }
}

TEST_F(ExtractGraph, BVHLogsEachEvaluationAndRefreshesMovedPoints) {
  int bvh = add("QuilloBVH");
  setMesh(bvh, 0, cube());
  size_t mark = logMark();
  eval({{bvh, 201}});
  // Two outputs requested together cost one evaluation, so with the call before it the total is
  // two, and each evaluation logs its own line.
  eval({{bvh, 202}, {bvh, 203}});
  EXPECT_EQ(countLog(" QuilloBVH BeginEValuate Called...", mark), 2u);
  EXPECT_EQ(countLog(kDirtyLine, mark), 2u);
  EXPECT_TRUE(arrayOut(bvh, 202).empty());
  EXPECT_TRUE(arrayOut(bvh, 203).empty());

  quillo::QLGeometry& g = bvhGeometry(bvh);
  EXPECT_EQ(g.visiblePointCount, 8u);
  EXPECT_EQ(g.viewPosition, quillo::QLVector3{});
  markBuild(g);
  setMesh(bvh, 0, qhost::translated(cube(), 0, 0, 3));
  // Input 1 changes along with the points, yet the evaluation still only refreshes, and the tree's
  // root stays without a left child and without point indices.
  setLong(bvh, 1, 9);
  eval({{bvh, 201}});
  EXPECT_FALSE(rebuiltSinceMark(g));
  EXPECT_FLOAT_EQ(g.points[0]->position.z, static_cast<float>(cube().positions[2] + 3));
  EXPECT_EQ(g.kdTreeRoot->left, nullptr);
  EXPECT_TRUE(g.kdTreeRoot->pointIndices.empty());
}

TEST_F(ExtractGraph, BVHTakesItsShapeOutOfTheRegistryWhenDeleted) {
  // The mark is taken before the node exists, so the lines about its shape are counted whether
  // they are logged on creation or on evaluation.
  size_t mark = logMark();
  int bvh = add("QuilloBVH");
  setMesh(bvh, 0, cube());
  eval({{bvh, 201}});
  const auto* data = static_cast<const quillo::QLBVHData*>(graph.userData(bvh).AsPtr());
  ASSERT_NE(data, nullptr);
  // The id is copied into a string while the node is alive, because its data must not be read
  // after removeNode.
  const std::string id = std::to_string(data->shapeId);
  EXPECT_EQ(countLog("Unique OGL Line ID :" + id, mark), 1u);
  EXPECT_EQ(countLog(" Added Shape To Shape Manager...", mark), 1u);
  graph.removeNode(bvh);
  EXPECT_EQ(countLog("Remove OGL Shape ID : " + id, mark), 1u);
  // The line above finds the removal of this id; counting by prefix covers removals of any id, so
  // together they show that this shape was removed once and no other shape with it.
  EXPECT_EQ(countPrefix("Remove OGL Shape ID : ", mark), 1u);
}

}  // namespace
}  // namespace qtest
