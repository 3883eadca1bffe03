// QuilloSilhouette and QuilloIntersection through the host graph: view points and biases,
// smoothing, and intersection lines between sub-geometries.
#include "base/line_pieces.h"
#include "support/extract_graph.h"
#include "support/scene_fixtures.h"

namespace qtest {
namespace {

constexpr uint32_t kOut = 201;

class SilhouetteNode : public ExtractGraph {
 protected:
  void SetUp() override {
    scene = addScene(uvSphere());
    silhouette = addConsumer("QuilloSilhouette", scene);
  }
  // Two view points on either side of the sphere, off its axes so that crossings do not
  // fall on edge midpoints.
  void setTwoViews() { setArray(silhouette, 1, 16, {3, 1.5, 10, -2, -1, -9}); }
  const quillo::QLLineSet& evalLines() {
    eval({{silhouette, kOut}});
    const quillo::QLLineSet* set = lines(silhouette, kOut);
    EXPECT_NE(set, nullptr);
    return set ? *set : ownSet(silhouette);
  }
  // The points of the lines of view `view`.
  std::vector<PointRecord> viewPoints(int32_t view) {
    std::vector<PointRecord> out;
    for (const PointRecord& p : points(lines(silhouette, kOut)))
      if (p.lineId == view) out.push_back(p);
    return out;
  }

  int scene = 0;
  int silhouette = 0;
};

// The smoothed silhouette of view point 1 stands at edge midpoints whose pieces lie across the
// contour: it is drawn along the contour, its drawn length within 2% of the polyline through its
// positions (drawn by its pieces, it would zigzag at twice the length).
TEST_F(SilhouetteNode, TheSilhouetteOfViewOneIsDrawnAlongItsContour) {
  setTwoViews();
  const quillo::QLLineSet& set = evalLines();
  size_t lines = 0;
  for (const quillo::QLLine* line : set.lines) {
    if (line->lineId != 1 || line->points.size() < 3) continue;
    ++lines;
    std::vector<float> position, direction, length;
    for (const quillo::QLLinePoint* p : line->points) {
      position.insert(position.end(), {p->position.x, p->position.y, p->position.z});
      direction.insert(direction.end(), {p->direction.x, p->direction.y, p->direction.z});
      length.push_back(p->length);
    }
    auto polylineLength = [](const std::vector<float>& xyz, bool closed) {
      double total = 0;
      const size_t n = xyz.size() / 3;
      for (size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
        const size_t j = (i + 1) % n;
        total += std::hypot(xyz[3 * j] - xyz[3 * i], xyz[3 * j + 1] - xyz[3 * i + 1],
                            xyz[3 * j + 2] - xyz[3 * i + 2]);
      }
      return total;
    };
    const quillo::JoinedLine drawn = quillo::joinLine(position.data(), direction.data(),
                                                      length.data(), length.size(), line->closed);
    const double through = polylineLength(position, drawn.closed);
    EXPECT_NEAR(polylineLength(drawn.xyz, drawn.closed), through, 0.02 * through)
        << "line " << line->sublineId << " of " << line->points.size() << " points";
  }
  EXPECT_GT(lines, 0u);
}

TEST_F(SilhouetteNode, TwoViewPointsGiveTheLinesOfViewZeroThenViewOne) {
  setTwoViews();
  const quillo::QLLineSet& set = evalLines();
  EXPECT_EQ(set.viewCount, 2u);
  int32_t view = 0, expectedSubline = 0, total = 0;
  bool sawView1 = false;
  for (const quillo::QLLine* line : set.lines) {
    if (line->lineId != view) {
      ASSERT_EQ(line->lineId, view + 1) << "views out of order";
      view = line->lineId;
      expectedSubline = 0;
    }
    sawView1 = sawView1 || view == 1;
    EXPECT_EQ(line->sublineId, expectedSubline++);
    for (const quillo::QLLinePoint* p : line->points) {
      EXPECT_EQ(p->lineId, line->lineId);
      EXPECT_EQ(p->sublineId, line->sublineId);
    }
    total += static_cast<int32_t>(line->points.size());
  }
  EXPECT_TRUE(sawView1);
  EXPECT_FALSE(viewPoints(0).empty());
  EXPECT_EQ(set.pointCount, total);
}

TEST_F(SilhouetteNode, SmoothingUsesCrossingPointsForViewZeroOnly) {
  setTwoViews();
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smooth" : "not smooth");
    setBool(silhouette, 7, smooth);
    evalLines();
    const quillo::QLGeometry& g = sceneGeometry(scene);
    auto allAtMidpoints = [&](int32_t view) {
      std::vector<PointRecord> pts = viewPoints(view);
      EXPECT_FALSE(pts.empty());
      for (const PointRecord& p : pts)
        if (!atEdgeMidpoint(g, {p.x, p.y, p.z})) return false;
      return true;
    };
    EXPECT_EQ(allAtMidpoints(0), !smooth);
    EXPECT_TRUE(allAtMidpoints(1));
  }
}

// Biases per view point: a single value reaches every view point; an array shorter than
// the view points gives the view points beyond its end bias 0.
TEST_F(SilhouetteNode, ViewBiasesFollowTheViewPoints) {
  setTwoViews();
  auto linesWithBias = [&](bool array, const std::vector<double>& values) {
    if (array)
      setArray(silhouette, 2, 4, values);
    else
      setFloat(silhouette, 2, values[0]);
    const quillo::QLLineSet& set = evalLines();
    std::vector<float> biases(set.viewBiases.begin(), set.viewBiases.end());
    return std::make_pair(biases, points(&set));
  };
  // The full array first, so that the short one cannot pass on left-over entries.
  const auto both = linesWithBias(true, {0.3, 0.3});
  const auto shortArray = linesWithBias(true, {0.3});
  const auto padded = linesWithBias(true, {0.3, 0.0});
  const auto single = linesWithBias(false, {0.3});

  EXPECT_EQ(shortArray.first, (std::vector<float>{0.3f, 0.0f}));
  EXPECT_TRUE(shortArray.second == padded.second);
  EXPECT_EQ(single.first, (std::vector<float>{0.3f, 0.3f}));
  EXPECT_TRUE(single.second == both.second);
  EXPECT_FALSE(padded.second == both.second);  // the bias of view 1 moves its lines
}

TEST_F(SilhouetteNode, AnUnconnectedViewPointIsOneViewAtTheOrigin) {
  const quillo::QLLineSet& set = evalLines();
  EXPECT_EQ(set.viewCount, 1u);
  ASSERT_EQ(set.viewPoints.size(), 1u);
  EXPECT_EQ(set.viewPoints[0], quillo::QLVector3{});
  for (const PointRecord& p : points(&set)) EXPECT_EQ(p.lineId, 0);
}

TEST_F(ExtractGraph, IntersectionLinesRunWhereSubGeometriesMeet) {
  struct Case {
    const char* what;
    qhost::Mesh mesh;
    bool expectLines;
  };
  const Case cases[] = {
      {"interpenetrating cubes", interpenetratingCubes(), true},
      {"cubes apart", apartCubes(), false},
      {"one cube", cube(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int scene = addScene(c.mesh);
    int node = addConsumer("QuilloIntersection", scene);
    size_t mark = logMark();
    eval({{node, kOut}});
    eval({{node, kOut}});
    EXPECT_EQ(countLog("Intersection Geometry Is Dirty...", mark), 2u);
    const quillo::QLLineSet* set = lines(node, kOut);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->lines.size() > 0, c.expectLines);
    for (const quillo::QLLine* line : set->lines) {
      EXPECT_EQ(line->lineId, quillo::kLineIntersection);
      EXPECT_FALSE(line->closed);
      for (const quillo::QLLinePoint* p : line->points)
        EXPECT_EQ(p->lineId, quillo::kLineIntersection);
    }
    EXPECT_EQ(sceneGeometry(scene).intersectionEdges.empty(), !c.expectLines);
  }
}

}  // namespace
}  // namespace qtest
