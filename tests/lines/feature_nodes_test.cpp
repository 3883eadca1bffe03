// QuilloBoundary, QuilloCrease and QuilloCluster through the host graph: their lines, their
// change tests, and a missing QuilloData value.
#include <algorithm>
#include <string>

#include "host/mesh/mesh_gen.h"
#include "support/extract_graph.h"
#include "support/scene_fixtures.h"

namespace qtest {
namespace {

constexpr uint32_t kOut = 201;

bool sameLines(const std::vector<PointRecord>& a, const std::vector<PointRecord>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST_F(ExtractGraph, BoundaryOfAClosedMeshIsEmpty) {
  int scene = addScene(cube());
  int boundary = addConsumer("QuilloBoundary", scene);
  eval({{boundary, kOut}});
  const quillo::QLLineSet* set = lines(boundary, kOut);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->lines.size(), 0u);
  EXPECT_EQ(set->pointCount, 0);
}

TEST_F(ExtractGraph, BoundaryOfOneQuadIsOneOpenLineThroughItsEdgeMidpoints) {
  int scene = addScene(quad());
  int boundary = addConsumer("QuilloBoundary", scene);
  eval({{boundary, kOut}});
  const quillo::QLLineSet* set = lines(boundary, kOut);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->lines.size(), 1u);
  const quillo::QLLine& line = *set->lines[0];
  EXPECT_FALSE(line.closed);
  EXPECT_EQ(line.lineId, quillo::kLineBoundary);
  ASSERT_EQ(line.points.size(), 4u);
  EXPECT_EQ(set->pointCount, 4);
  const quillo::QLGeometry& g = sceneGeometry(scene);
  for (const quillo::QLLinePoint* p : line.points) {
    EXPECT_FLOAT_EQ(p->radius, 0.1f);
    EXPECT_EQ(p->lineId, quillo::kLineBoundary);
    EXPECT_TRUE(atEdgeMidpoint(g, p->position));
  }
}

TEST_F(ExtractGraph, BoundaryRebuildsOnlyWhenDataOrWidthChangeUnlessCullingIsOn) {
  int scene = addScene(quad());
  int boundary = addConsumer("QuilloBoundary", scene);
  eval({{boundary, kOut}});
  const std::vector<PointRecord> first = points(lines(boundary, kOut));

  setFloat(boundary, 3, 0.5);  // Extend alone: the lines of the last build are sent again
  eval({{boundary, kOut}});
  EXPECT_TRUE(sameLines(points(lines(boundary, kOut)), first));

  setFloat(boundary, 1, 0.2);  // Width rebuilds, with the new Extend as well
  eval({{boundary, kOut}});
  const std::vector<PointRecord> wide = points(lines(boundary, kOut));
  ASSERT_EQ(wide.size(), first.size());
  EXPECT_FLOAT_EQ(wide[0].radius, 0.2f);
  EXPECT_FALSE(wide[0].x == first[0].x && wide[0].z == first[0].z);  // ends pushed out

  // With culling on (the whole quad in view) every evaluation rebuilds: Extend alone acts.
  setBool(scene, 1, true);
  setCamera(scene, qhost::LookAt{});
  eval({{boundary, kOut}});
  EXPECT_TRUE(sameLines(points(lines(boundary, kOut)), wide));
  setFloat(boundary, 3, 0.0);
  eval({{boundary, kOut}});
  const std::vector<PointRecord> unextended = points(lines(boundary, kOut));
  ASSERT_EQ(unextended.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(unextended[i].x, first[i].x);
    EXPECT_EQ(unextended[i].z, first[i].z);
    EXPECT_FLOAT_EQ(unextended[i].radius, 0.2f);
  }
}

qhost::LookAt cameraAt(double x, double y, double z, double tx, double ty, double tz, double fov) {
  qhost::LookAt c;
  c.position[0] = x, c.position[1] = y, c.position[2] = z;
  c.target[0] = tx, c.target[1] = ty, c.target[2] = tz;
  c.fov = fov;
  return c;
}

// With culling on, a camera moved from the whole mesh to a part of it: the lines are those of
// a scene that only ever had the new camera. A boundary line seen in part runs on along the
// whole boundary, out of view; crease and silhouette lines keep off the flags their passes left
// outside the view in the evaluation before.
TEST_F(ExtractGraph, LinesAfterACameraMoveAreThoseOfTheNewView) {
  struct Case {
    const char* node;
    qhost::Mesh mesh;
    qhost::LookAt part;
    size_t newViewPoints;  // 0: not checked
  };
  const qhost::LookAt whole = cameraAt(0, 0, 10, 0, 0, 0, 60);
  const Case cases[] = {
      // The 4 by 1 strip seen at one end: its whole perimeter of 10 edges.
      {"QuilloBoundary", grid(4, 1), cameraAt(2, 0.2, 1.5, 2, 0, 0, 60), 10},
      {"QuilloCrease", qhost::makeBox(1, 1, 1, 4), cameraAt(0.5, 0.5, 4, 0.5, 0.5, 0, 10), 0},
      {"QuilloSilhouette", uvSphere(), cameraAt(0.5, 0.5, 4, 0.5, 0.5, 0, 20), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    int moved = addScene(c.mesh);
    int fresh = addScene(c.mesh);
    int movedLines = addConsumer(c.node, moved);
    int freshLines = addConsumer(c.node, fresh);
    for (int scene : {moved, fresh}) setBool(scene, 1, true);
    if (std::string(c.node) == "QuilloSilhouette")
      for (int node : {movedLines, freshLines}) setVector(node, 1, 0, 0, 10);

    setCamera(moved, whole);
    eval({{movedLines, kOut}});
    const size_t wholeCount = points(lines(movedLines, kOut)).size();
    setCamera(moved, c.part);
    setCamera(fresh, c.part);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      eval({{movedLines, kOut}, {freshLines, kOut}});
      const std::vector<PointRecord> after = points(lines(movedLines, kOut));
      EXPECT_GT(sceneGeometry(moved).visibleEdges.size(), 0u);
      EXPECT_LT(sceneGeometry(moved).visibleEdges.size(), sceneGeometry(moved).edges.size());
      EXPECT_TRUE(sameLines(after, points(lines(freshLines, kOut))));
      if (c.newViewPoints) {
        EXPECT_EQ(after.size(), c.newViewPoints);
        EXPECT_EQ(lines(movedLines, kOut)->lines.size(), 1u);
      } else {
        EXPECT_GT(after.size(), 0u);
        EXPECT_LT(after.size(), wholeCount);
      }
    }
  }
}

TEST_F(ExtractGraph, CreaseLogsEveryEvaluationAndMarksTheCubeEdges) {
  int scene = addScene(cube());
  int crease = addConsumer("QuilloCrease", scene);
  size_t mark = logMark();
  eval({{crease, kOut}});
  EXPECT_EQ(countLog("Get Crease Dirty State : true,true", mark), 1u);
  const quillo::QLGeometry& g = sceneGeometry(scene);
  EXPECT_EQ(g.creaseEdges.size(), 12u);
  const std::vector<PointRecord> cubeLines = points(lines(crease, kOut));
  EXPECT_GE(cubeLines.size(), 12u);
  for (const PointRecord& p : cubeLines) EXPECT_EQ(p.lineId, quillo::kLineCrease);

  mark = logMark();
  eval({{crease, kOut}});
  EXPECT_EQ(countLog("Get Crease Dirty State : false,false", mark), 1u);
  EXPECT_TRUE(sameLines(points(lines(crease, kOut)), cubeLines));

  mark = logMark();
  setFloat(crease, 2, 100.0);  // Crease counts as a change but is not logged
  eval({{crease, kOut}});
  EXPECT_EQ(countLog("Get Crease Dirty State : false,false", mark), 1u);
  EXPECT_TRUE(g.creaseEdges.empty());
  ASSERT_NE(lines(crease, kOut), nullptr);
  EXPECT_EQ(lines(crease, kOut)->lines.size(), 0u);
}

TEST_F(ExtractGraph, ClusterSelectsTheEdgesItsArrayReaches) {
  int scene = addScene(quad());
  int cluster = addConsumer("QuilloCluster", scene);
  struct Case {
    const char* what;
    std::vector<double> values;
    std::vector<int32_t> selected;
  };
  const Case cases[] = {
      {"shorter than the edge count", {1, 1}, {0, 1}},
      {"all false", {0, 0, 0, 0}, {}},
      {"empty", {}, {}},
      {"longer than the edge count", {0, 0, 1, 0, 1, 1}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setArray(cluster, 1, 1, c.values);
    eval({{cluster, kOut}});
    const quillo::QLGeometry& g = sceneGeometry(scene);
    std::vector<int32_t> listed;
    for (const quillo::QLEdge* e : g.clusterEdges) listed.push_back(e->index);
    EXPECT_EQ(listed, c.selected);
    // The flag lives in the frame arrays, which the chain builder reads; the record mirrors it.
    for (const quillo::QLEdge* e : g.edges) {
      const bool selected =
          std::find(c.selected.begin(), c.selected.end(), e->index) != c.selected.end();
      EXPECT_EQ(g.frame().cluster[static_cast<size_t>(e->index)] != 0, selected) << e->index;
      EXPECT_EQ(e->inCluster != 0, selected) << e->index;
    }
    const std::vector<PointRecord> built = points(lines(cluster, kOut));
    EXPECT_EQ(built.size(), c.selected.size());
    for (const PointRecord& p : built) EXPECT_EQ(p.lineId, quillo::kLineCluster);
  }
}

// Without a QuilloData value every extraction node empties its set; the nodes of the
// feature families write no output, the view-dependent ones an empty set.
TEST_F(ExtractGraph, WithoutQuilloDataTheSetIsEmptied) {
  struct Case {
    const char* node;
    bool writesOutput;
  };
  const Case cases[] = {{"QuilloBoundary", false},
                        {"QuilloCrease", false},
                        {"QuilloCluster", false},
                        {"QuilloSilhouette", true},
                        {"QuilloIntersection", true}};
  // Two interpenetrating cubes and an open quad: lines of every family.
  const qhost::Mesh everyFamily =
      qhost::mergeParts({interpenetratingCubes(), qhost::translated(quad(), 5, 0, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    int scene = addScene(everyFamily);
    int node = addConsumer(c.node, scene);
    if (std::string(c.node) == "QuilloCluster") setArray(node, 1, 1, {1, 1, 1, 1});
    if (std::string(c.node) == "QuilloSilhouette") setVector(node, 1, 5, 5, 5);
    eval({{node, kOut}});
    ASSERT_NE(lines(node, kOut), nullptr);
    EXPECT_GT(ownSet(node).lines.size(), 0u);

    graph.disconnect(node, 0);
    eval({{node, kOut}});
    EXPECT_EQ(ownSet(node).lines.size(), 0u);
    EXPECT_EQ(ownSet(node).pointCount, 0);
    const quillo::QLLineSet* out = lines(node, kOut);
    EXPECT_EQ(out != nullptr, c.writesOutput);
    if (out) {
      EXPECT_EQ(out->lines.size(), 0u);
    }
    EXPECT_TRUE(graph.errors().empty());
  }
}

}  // namespace
}  // namespace qtest
