// SVG pictures: the projection of known points, agreeing with the viewport's, and one path per
// line along its pieces, in its family's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/render/svg_writer.h"
#include "host/render/viewport.h"
#include "host/runtime/host_app.h"

namespace qtest {
namespace {

// Looking down -Z from (0, 0, 10) with a 90 degree field of view over a 200 x 100 picture:
// at depth 10 the view spans x in [-10, 10] and y in [-5, 5].
qhost::LookAt frontCamera() {
  qhost::LookAt c;
  c.fov = 90;
  c.aspect = 2;
  c.nearDist = 1;
  return c;
}

TEST(CameraProjection, KnownPointsLandOnKnownPixels) {
  const qhost::CameraProjection view(frontCamera(), 200, 100);
  struct Case {
    double point[3];
    bool inFront;
    double px, py, depth;
  };
  const Case cases[] = {
      {{0, 0, 0}, true, 100, 50, 10},
      {{5, 2.5, 0}, true, 150, 25, 10},
      {{-10, -5, 0}, true, 0, 100, 10},
      {{5, 0, 5}, true, 200, 50, 5},  // nearer: the same offset lands farther out
      {{0, 0, 9.5}, false, 0, 0, 0},  // nearer than the near plane
      {{0, 0, 20}, false, 0, 0, 0},   // behind the camera
  };
  for (const Case& c : cases) {
    double px = 0, py = 0, depth = 0;
    ASSERT_EQ(view.project(c.point, px, py, depth), c.inFront) << c.point[0] << " " << c.point[2];
    if (!c.inFront) continue;
    EXPECT_NEAR(px, c.px, 1e-9);
    EXPECT_NEAR(py, c.py, 1e-9);
    EXPECT_NEAR(depth, c.depth, 1e-9);
  }
  EXPECT_NEAR(view.pixelsPerUnit(10), 10, 1e-12);
}

// The SVG lies over the viewport picture: both project alike, also for an oblique camera.
TEST(CameraProjection, AgreesWithTheViewport) {
  qhost::HostApp app;
  qhost::ViewportOptions options;
  options.width = 160;
  options.height = 90;
  options.camera.position[0] = 3, options.camera.position[1] = 2, options.camera.position[2] = 4;
  options.camera.target[1] = 0.5;
  options.camera.fov = 50;
  options.camera.aspect = 160.0 / 90.0;
  qhost::Viewport viewport({}, {}, options);
  const qhost::CameraProjection view(options.camera, options.width, options.height);
  const double points[][3] = {{0, 0, 0}, {1, -0.5, 0.25}, {-2, 1, -3}};
  for (const auto& p : points) {
    double x = 0, y = 0, vx = 0, vy = 0, depth = 0;
    ASSERT_TRUE(view.project(p, x, y, depth));
    ASSERT_TRUE(viewport.project(p[0], p[1], p[2], vx, vy));
    // The viewport places the camera through the float transform; that is all that differs.
    EXPECT_NEAR(x, vx, 1e-4);
    EXPECT_NEAR(y, vy, 1e-4);
  }
}

// One near-plane rule for the SVG and the viewport: a point is in front from the near distance
// on, and neither places a point between the eye and the near plane.
TEST(CameraProjection, TheNearPlaneRuleIsTheViewportsToo) {
  qhost::HostApp app;
  qhost::ViewportOptions options;
  options.width = 64;
  options.height = 64;
  options.camera.position[2] = 0;
  options.camera.target[2] = -1;
  options.camera.nearDist = 0.125;
  qhost::Viewport viewport({}, {}, options);
  const qhost::CameraProjection view(options.camera, options.width, options.height);
  struct Case {
    double z;
    bool inFront;
  };
  const Case cases[] = {
      {-0.125, true},           // on the near plane
      {-0.125 - 1e-12, true},   // just beyond it
      {-0.125 + 1e-12, false},  // just nearer
      {-0.0625, false},         // between the eye and the near plane
      {0, false},               // at the eye
      {1, false},               // behind
      {NAN, false},
  };
  for (const Case& c : cases) {
    const double p[3] = {0.01, 0.02, c.z};
    double x = 0, y = 0, depth = 0, vx = 0, vy = 0;
    EXPECT_EQ(view.project(p, x, y, depth), c.inFront) << c.z;
    EXPECT_EQ(viewport.project(p[0], p[1], p[2], vx, vy), c.inFront) << c.z;
    if (!c.inFront) continue;
    EXPECT_EQ(depth, -c.z);
    EXPECT_EQ(x, vx);
    EXPECT_EQ(y, vy);
  }
}

TEST(SvgDocument, OnePathPerLineInItsFamilyColour) {
  qhost::SvgLineSet set;
  set.label = "lines";
  // Two crease points, then one boundary line of two points, then a lone intersection point;
  // points without direction and length are dots, joined in point order.
  set.positions = {0, 0, 0, 5, 2.5, 0, -10, -5, 0, 0, 0, 0, 5, 0, 5};
  set.lineIds = {quillo::kLineCrease, quillo::kLineCrease, quillo::kLineBoundary,
                 quillo::kLineBoundary, quillo::kLineIntersection};
  set.sublineIds = {0, 0, 0, 0, 0};
  const std::string svg = qhost::svgDocument({set}, frontCamera(), 200, 100, 2.5);
  for (const char* path : {R"(<path class="crease" stroke="#d62728" d="M100 50 L150 25"/>)",
                           R"(<path class="boundary" stroke="#1f77b4" d="M0 100 L100 50"/>)",
                           R"(<path class="intersection" stroke="#2ca02c" d="M200 50 h0"/>)"})
    EXPECT_NE(svg.find(path), std::string::npos) << path << "\n" << svg;
  EXPECT_NE(svg.find(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100")"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<g fill="none" stroke-width="2.5")"), std::string::npos) << svg;
}

// A quad's boundary: four points at the middles of its edges, directions of either sign. The
// path runs along the edges and closes.
TEST(SvgDocument, LinesRunAlongTheirPiecesAndCloseWhenTheirEndsMeet) {
  qhost::SvgLineSet set;
  set.positions = {2.5, 0, 0, 5, 1.25, 0, 2.5, 2.5, 0, 0, 1.25, 0};
  set.directions = {5, 0, 0, 0, -2.5, 0, 5, 0, 0, 0, 2.5, 0};
  set.lengths = {5, 2.5, 5, 2.5};
  set.lineIds.assign(4, quillo::kLineBoundary);
  set.sublineIds.assign(4, 0);
  const std::string closed = qhost::svgDocument({set}, frontCamera(), 200, 100);
  EXPECT_NE(closed.find(R"(d="M100 50 L150 50 L150 25 L100 25 Z")"), std::string::npos) << closed;

  // Without its last side the line is open.
  for (auto* v : {&set.positions, &set.directions}) v->resize(9);
  set.lengths.resize(3), set.lineIds.resize(3), set.sublineIds.resize(3);
  const std::string open = qhost::svgDocument({set}, frontCamera(), 200, 100);
  EXPECT_NE(open.find(R"(d="M100 50 L150 50 L150 25 L100 25")"), std::string::npos) << open;
}

// Joined strokes: visible runs of one family that meet end to end (within 0.1 px) make one path,
// points within 0.01 px of the one before are left out; another family, or hidden runs, stay
// paths of their own with their classes. "lines" keeps one path per run.
TEST(SvgDocument, RunsThatMeetEndToEndAreJoinedIntoOneStroke) {
  qhost::SvgLineSet set;
  set.label = "lines";
  auto line = [](int32_t id, std::initializer_list<double> xyz, bool hidden) {
    qhost::RunLine l;
    l.lineId = id;
    l.line.points = xyz;
    qhost::LineRun run;
    run.to = {uint32_t(l.line.segmentCount() - 1), 1.0};
    run.hidden = hidden;
    l.runs = {run};
    return l;
  };
  const std::vector<qhost::RunLine> lines = {
      line(quillo::kLineCrease, {0, 0, 0, 5, 0, 0}, false),
      // Starts 0.005 px from where the first ends.
      line(quillo::kLineCrease, {5, 0.0005, 0, 5, 2.5, 0}, false),
      // Its second point lies 0.005 px from its first.
      line(quillo::kLineCrease, {5, 2.5, 0, 5.0005, 2.5, 0, 0, 2.5, 0}, false),
      line(quillo::kLineBoundary, {0, 0, 0, 0, 2.5, 0}, false),
      line(quillo::kLineCrease, {0, 2.5, 0, 0, 0, 0}, true),
  };
  const std::string joined =
      qhost::svgDocument({set}, lines, qhost::HiddenLines::Dashed, frontCamera(), 200, 100);
  EXPECT_NE(
      joined.find(
          R"(<path class="crease visible" stroke="#d62728" d="M100 50 L150 50 L150 25 L100 25"/>)"),
      std::string::npos)
      << joined;
  EXPECT_NE(joined.find(R"(class="boundary visible")"), std::string::npos) << joined;
  EXPECT_NE(joined.find(R"(class="crease hidden")"), std::string::npos) << joined;
  auto count = [](const std::string& svg) {
    size_t n = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(joined), 3u);
  const std::string each = qhost::svgDocument({set}, lines, qhost::HiddenLines::Dashed,
                                              frontCamera(), 200, 100, 1.0, qhost::Strokes::Lines);
  EXPECT_EQ(count(each), 5u);
}

TEST(SvgDocument, LinesBreakAtTheNearPlane) {
  qhost::SvgLineSet set;
  // Points 1 and 3 lie behind the camera: point 2 is alone between them, then 4 and 5 run on.
  // The last point meets the first, so the line is closed: broken, it runs back to its start.
  set.positions = {0, 0, 0, 0, 0, 20, 5, 0, 0, 1, 0, 20, 5, 2.5, 0, 0, 0, 0};
  set.lineIds.assign(6, 3);
  set.sublineIds.assign(6, 1);
  const std::string svg = qhost::svgDocument({set}, frontCamera(), 200, 100);
  EXPECT_NE(
      svg.find(R"(class="silhouette" stroke="#111111" d="M100 50 h0 M150 50 h0 M150 25 L100 50")"),
      std::string::npos)
      << svg;
}

}  // namespace
}  // namespace qtest
