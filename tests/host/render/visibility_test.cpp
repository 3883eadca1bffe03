// Hidden lines on small scenes with known answers: which points the occluders hide, where runs
// change between visible and hidden in the picture, and that runs cover every line once.
#include "host/render/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "host/mesh/mesh_gen.h"
#include "host/render/svg_writer.h"

namespace qtest {
namespace {

using qhost::LineRun;
using qhost::Mesh;
using qhost::OccluderSearch;
using qhost::Polyline3;

const OccluderSearch kSearches[] = {OccluderSearch::Tree, OccluderSearch::Embree};
const char* searchName(OccluderSearch s) {
  return s == OccluderSearch::Tree ? "tree" : "Embree";
}

qhost::LookAt lookFrom(double x, double y, double z, int width = 400, int height = 300) {
  qhost::LookAt c;
  c.position[0] = x, c.position[1] = y, c.position[2] = z;
  c.fov = 50;
  c.aspect = double(width) / height;
  c.nearDist = 0.1;
  return c;
}

std::unique_ptr<qhost::OccluderIndex> indexOf(const std::vector<const Mesh*>& meshes,
                                              OccluderSearch search, unsigned threads = 2) {
  std::vector<qhost::OccluderMesh> views;
  for (const Mesh* m : meshes) views.push_back(qhost::occluderOf(*m));
  return qhost::buildOccluderIndex(views, search, threads);
}

Polyline3 segment(std::initializer_list<double> xyz, bool closed = false) {
  Polyline3 p;
  p.points = xyz;
  p.closed = closed;
  return p;
}

// The mesh's edges (its segments) as two-point lines.
std::vector<Polyline3> edgesOf(const Mesh& m) {
  std::vector<Polyline3> out;
  for (uint32_t s = 0; s < m.segmentCount(); ++s) {
    const double* a = &m.positions[3 * size_t(m.segments[2 * s])];
    const double* b = &m.positions[3 * size_t(m.segments[2 * s + 1])];
    out.push_back(segment({a[0], a[1], a[2], b[0], b[1], b[2]}));
  }
  return out;
}

// One run, visible or hidden as asked; else the runs found.
::testing::AssertionResult wholly(const std::vector<LineRun>& runs, bool hidden) {
  if (runs.size() == 1 && runs[0].hidden == hidden) return ::testing::AssertionSuccess();
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  for (const LineRun& run : runs)
    r << (run.hidden ? " hidden " : " visible ") << run.from.segment << ":" << run.from.t << "-"
      << run.to.segment << ":" << run.to.t;
  return r;
}

// Contours of a mesh seen from `eye`, as the extraction nodes make them: the edges between a
// front- and a back-facing triangle, and the smoothed contour, where the facing of the
// interpolated point normals changes sign, as one chord per triangle it crosses.
struct Contours {
  std::vector<Polyline3> edges, smooth;
};
Contours contoursOf(const Mesh& m, const double eye[3]) {
  const size_t n = m.pointCount();
  std::vector<double> normals(3 * n, 0.0);
  std::vector<double> faceFacing(m.triangleCount());
  auto p = [&](int32_t i, int k) { return m.positions[3 * size_t(i) + k]; };
  for (uint32_t t = 0; t < m.triangleCount(); ++t) {
    const int32_t* v = &m.triangles[3 * t];
    double e1[3], e2[3], f[3];
    for (int k = 0; k < 3; ++k) e1[k] = p(v[1], k) - p(v[0], k), e2[k] = p(v[2], k) - p(v[0], k);
    f[0] = e1[1] * e2[2] - e1[2] * e2[1];
    f[1] = e1[2] * e2[0] - e1[0] * e2[2];
    f[2] = e1[0] * e2[1] - e1[1] * e2[0];
    faceFacing[t] = 0;
    for (int k = 0; k < 3; ++k) faceFacing[t] += f[k] * (eye[k] - p(v[0], k));
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) normals[3 * size_t(v[c]) + k] += f[k];
  }
  std::vector<double> facing(n);
  for (size_t i = 0; i < n; ++i) {
    facing[i] = 0;
    for (int k = 0; k < 3; ++k) facing[i] += normals[3 * i + k] * (eye[k] - m.positions[3 * i + k]);
  }
  Contours out;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> edgeTriangles;
  for (uint32_t t = 0; t < m.triangleCount(); ++t) {
    const int32_t* v = &m.triangles[3 * t];
    std::vector<double> chord;
    for (int c = 0; c < 3; ++c) {
      const int32_t a = v[c], b = v[(c + 1) % 3];
      edgeTriangles[{std::min(a, b), std::max(a, b)}].push_back(t);
      if ((facing[a] > 0) == (facing[b] > 0)) continue;
      const double w = facing[a] / (facing[a] - facing[b]);
      for (int k = 0; k < 3; ++k) chord.push_back(p(a, k) + w * (p(b, k) - p(a, k)));
    }
    if (chord.size() == 6) out.smooth.push_back({chord, false, qhost::LineSurface::Smooth});
  }
  for (const auto& [edge, triangles] : edgeTriangles)
    if (triangles.size() == 2 && (faceFacing[triangles[0]] > 0) != (faceFacing[triangles[1]] > 0))
      out.edges.push_back(segment({p(edge.first, 0), p(edge.first, 1), p(edge.first, 2),
                                   p(edge.second, 0), p(edge.second, 1), p(edge.second, 2)}));
  // Both are silhouettes: lines that follow the smooth surface.
  for (Polyline3& e : out.edges) e.surface = qhost::LineSurface::Smooth;
  return out;
}

TEST(Visibility, CubeBackEdgesAreHiddenByItsFrontFaces) {
  const Mesh cube = qhost::makeBox(2, 2, 2);
  const std::vector<Polyline3> edges = edgesOf(cube);
  ASSERT_EQ(edges.size(), 12u);
  // From the (+, +, +) corner's side: the three edges at (-1, -1, -1) are behind the cube.
  const qhost::LookAt camera = lookFrom(5, 4, 6);
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&cube}, search);
    const auto runs = qhost::lineRuns(*index, edges, camera, 400, 300);
    int hidden = 0;
    for (size_t e = 0; e < edges.size(); ++e) {
      const double* a = &edges[e].points[0];
      const double* b = &edges[e].points[3];
      const bool atBackCorner =
          (a[0] < 0 && a[1] < 0 && a[2] < 0) || (b[0] < 0 && b[1] < 0 && b[2] < 0);
      EXPECT_TRUE(wholly(runs[e], atBackCorner))
          << "edge " << e << ": " << runs[e].size() << " runs";
      hidden += atBackCorner;
    }
    EXPECT_EQ(hidden, 3);
  }
}

// The upper boundary of a plane behind a box, seen straight on: hidden exactly where the box's
// front face covers it, |x| < 0.5 · 12 / 9.5 on the plane at z = -2.
TEST(Visibility, BoundaryBehindABoxChangesWhereTheBoxOutlineCrossesIt) {
  const Mesh box = qhost::makeBox(1, 1, 1);
  Mesh plane = qhost::makeGrid(4, 4, 6, 3);
  plane = qhost::rotated(plane, 1, 0, 0, 90);  // into the XY plane
  plane = qhost::translated(plane, 0, -1.5, -2);
  const Polyline3 boundary = segment({-3, 0, -2, 3, 0, -2});
  const qhost::LookAt camera = lookFrom(0, 0, 10, 640, 480);
  const qhost::CameraProjection view(camera, 640, 480);
  auto pixelX = [&](double x) {
    const double p[3] = {x, 0, -2};
    double px, py, depth;
    EXPECT_TRUE(view.project(p, px, py, depth));
    return px;
  };
  const double edge = 0.5 * 12 / 9.5;
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&box, &plane}, search);
    const auto runs = qhost::lineRuns(*index, {boundary}, camera, 640, 480)[0];
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].hidden);
    EXPECT_TRUE(runs[1].hidden);
    EXPECT_FALSE(runs[2].hidden);
    const auto from = qhost::runPoints(boundary, runs[1]);
    EXPECT_NEAR(pixelX(from[0]), pixelX(-edge), qhost::kPlacement);
    EXPECT_NEAR(pixelX(from[from.size() - 3]), pixelX(edge), qhost::kPlacement);
  }
}

// Round meshes seen from all sides: their contours lie on the outline, so nothing hides them,
// neither the mesh's silhouette edges nor the smoothed contour passing over back faces.
TEST(Visibility, ContoursOfASphereStayVisible) {
  struct Case {
    int segments, rings;
    double eye[3];
  };
  const Case cases[] = {
      {12, 6, {0, 0, 5}},    {24, 12, {3, 2, 4}},       {24, 12, {0.3, 6, 0.2}},
      {48, 24, {-4, -1, 2}}, {48, 24, {1.5, 0.5, 1.2}},  // close by, wide perspective
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.segments) + " segments, eye " + std::to_string(c.eye[0]) + " " +
                 std::to_string(c.eye[1]) + " " + std::to_string(c.eye[2]));
    const Mesh sphere = qhost::makeUVSphere(1, c.segments, c.rings);
    const Contours contours = contoursOf(sphere, c.eye);
    ASSERT_FALSE(contours.smooth.empty());
    ASSERT_FALSE(contours.edges.empty());
    const qhost::LookAt camera = lookFrom(c.eye[0], c.eye[1], c.eye[2]);
    for (OccluderSearch search : kSearches) {
      SCOPED_TRACE(searchName(search));
      const auto index = indexOf({&sphere}, search);
      for (const std::vector<Polyline3>* lines : {&contours.smooth, &contours.edges}) {
        const auto runs = qhost::lineRuns(*index, *lines, camera, 400, 300);
        for (size_t l = 0; l < lines->size(); ++l)
          EXPECT_TRUE(wholly(runs[l], false)) << "line " << l << " of " << lines->size();
      }
    }
  }
}

// A torus seen from a little above: its outer equator is visible in front and hidden behind,
// under the far side of the tube; the inner equator is hidden behind the near tube and seen
// across the hole on the far side; the contours of the far inner rim run behind the near tube.
TEST(Visibility, TorusHidesItsFarSideBehindTheTube) {
  const Mesh torus = qhost::makeTorus(1, 0.3, 48, 16);
  const double eye[3] = {0, 0.8, 3.5};
  const qhost::LookAt camera = lookFrom(eye[0], eye[1], eye[2]);
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&torus}, search);
    struct Probe {
      double point[3];
      bool hidden;
    };
    const Probe probes[] = {
        {{0, 0, 1.3}, false},   // outer equator, near side
        {{0, 0, -1.3}, true},   // outer equator, far side: under the far tube's top
        {{0, 0.3, -1}, false},  // top of the far tube
        {{0, -0.3, 1}, true},   // bottom of the near tube
        {{0, 0, 0.7}, true},    // inner equator, near side: behind the near tube
        {{0, 0, -0.7}, false},  // inner equator, far side: seen across the hole
    };
    for (const Probe& p : probes)
      EXPECT_EQ(qhost::pointHidden(*index, eye, p.point), p.hidden)
          << p.point[0] << " " << p.point[1] << " " << p.point[2];
    // The smoothed contour: some of it runs behind the tube, the rest is seen.
    const Contours contours = contoursOf(torus, eye);
    const auto runs = qhost::lineRuns(*index, contours.smooth, camera, 400, 300);
    size_t hidden = 0, visible = 0;
    for (const auto& r : runs)
      for (const LineRun& run : r) (run.hidden ? hidden : visible)++;
    EXPECT_GT(hidden, 0u);
    EXPECT_GT(visible, hidden);
  }
}

// Points along the runs of lines in the picture, a quarter pixel apart, visible and hidden.
struct PicturePoints {
  std::vector<std::array<double, 2>> visible, hidden;
};
PicturePoints picturePoints(const std::vector<Polyline3>& lines,
                            const std::vector<std::vector<LineRun>>& runs,
                            const qhost::CameraProjection& view) {
  PicturePoints out;
  for (size_t l = 0; l < lines.size(); ++l)
    for (const LineRun& run : runs[l]) {
      const std::vector<double> p = qhost::runPoints(lines[l], run);
      std::vector<std::array<double, 2>>& to = run.hidden ? out.hidden : out.visible;
      double x0 = 0, y0 = 0, depth;
      for (size_t i = 0; i < p.size() / 3; ++i) {
        double x, y;
        if (!view.project(&p[3 * i], x, y, depth)) continue;
        if (i == 0) to.push_back({x, y});
        const double steps = i == 0 ? 0 : std::ceil(std::hypot(x - x0, y - y0) / 0.25);
        for (double k = 1; k <= steps; ++k)
          to.push_back({x0 + (x - x0) * k / steps, y0 + (y - y0) * k / steps});
        x0 = x, y0 = y;
      }
    }
  return out;
}

// Whether some point of `points` lies within d of p (points bucketed in cells of d).
class Near {
 public:
  Near(const std::vector<std::array<double, 2>>& points, double d) : d_(d) {
    for (const auto& p : points) cells_[cell(p[0], p[1])].push_back(p);
  }
  bool operator()(const std::array<double, 2>& p) const {
    const auto [cx, cy] = cell(p[0], p[1]);
    for (long i = cx - 1; i <= cx + 1; ++i)
      for (long j = cy - 1; j <= cy + 1; ++j) {
        auto found = cells_.find({i, j});
        if (found == cells_.end()) continue;
        for (const auto& q : found->second)
          if (std::hypot(q[0] - p[0], q[1] - p[1]) <= d_) return true;
      }
    return false;
  }

 private:
  std::pair<long, long> cell(double x, double y) const {
    return {long(std::floor(x / d_)), long(std::floor(y / d_))};
  }
  double d_;
  std::map<std::pair<long, long>, std::vector<std::array<double, 2>>> cells_;
};

// The smoothed silhouette and the facets' silhouette of coarse and fine meshes agree on what
// is visible, to within d = the mesh's deviation from its smooth surface in the picture plus a
// pixel: nothing the facets show is lost (a visible point of the facets' outline has a visible
// smoothed point within d), and nothing they hide is shown (a visible smoothed point within d
// of a hidden point of the facets' outline is within d of a visible one too).
// Both are silhouettes and follow the smooth surface; the cameras see the shapes at three
// quarters, grazing, from above, and with the near tube over the inner contour.
TEST(Visibility, SmoothSilhouettesAgreeWithTheFacetsOutline) {
  constexpr double kPi = 3.14159265358979323846;
  struct Shape {
    const char* name;
    Mesh mesh;
    double deviation;  // of the facets from the smooth surface, world units
  };
  auto torus = [](int segments, int sides) {
    return Shape{"torus", qhost::makeTorus(1, 0.3, segments, sides),
                 std::max(1.3 * (1 - std::cos(kPi / segments)), 0.3 * (1 - std::cos(kPi / sides)))};
  };
  auto sphere = [](int segments, int rings) {
    return Shape{"sphere", qhost::makeUVSphere(1, segments, rings),
                 1 - std::cos(std::max(kPi / segments, kPi / (2.0 * rings)))};
  };
  std::vector<Shape> shapes = {torus(12, 6), torus(16, 8),  torus(96, 48),
                               sphere(8, 6), sphere(12, 8), sphere(64, 32)};
  // A sphere in the hole of a torus, standing out above and below it: each hides the other.
  {
    Shape pair = torus(16, 8);
    pair.name = "sphere in a torus";
    pair.mesh = qhost::mergeParts({pair.mesh, qhost::scaled(qhost::makeUVSphere(1, 12, 8), 0.55)});
    pair.deviation = std::max(pair.deviation, 0.55 * (1 - std::cos(kPi / 12)));
    shapes.push_back(std::move(pair));
  }
  struct Camera {
    const char* name;
    double eye[3];
  };
  const Camera cameras[] = {
      {"three-quarter", {2.4, 1.8, 3.2}},
      {"grazing", {3.9, 0.25, 1.1}},
      {"from above", {0.3, 4.2, 0.4}},
      {"tube over the inner contour", {0, 0.8, 3.5}},
  };
  const int width = 640, height = 480;
  for (const Shape& shape : shapes)
    for (const Camera& c : cameras) {
      SCOPED_TRACE(std::string(shape.name) + " of " + std::to_string(shape.mesh.triangleCount()) +
                   " triangles, " + c.name);
      const Contours contours = contoursOf(shape.mesh, c.eye);
      const qhost::LookAt camera = lookFrom(c.eye[0], c.eye[1], c.eye[2], width, height);
      const qhost::CameraProjection view(camera, width, height);
      const double distance = std::hypot(c.eye[0], c.eye[1], c.eye[2]) - 1.3;
      const bool fine = shape.mesh.triangleCount() > 4000;
      const double d = (fine ? 0 : shape.deviation * view.pixelsPerUnit(distance)) + 1.0;
      const auto index = indexOf({&shape.mesh}, OccluderSearch::Tree);
      const PicturePoints facets = picturePoints(
          contours.edges, qhost::lineRuns(*index, contours.edges, camera, width, height), view);
      const PicturePoints smooth = picturePoints(
          contours.smooth, qhost::lineRuns(*index, contours.smooth, camera, width, height), view);
      ASSERT_FALSE(facets.visible.empty());
      const Near nearSmoothVisible(smooth.visible, d), nearFacetsVisible(facets.visible, d),
          nearFacetsHidden(facets.hidden, d);
      const Near nearSmoothHidden(smooth.hidden, d);
      size_t lost = 0, shown = 0;
      // A point of the facets' outline with no smoothed one near it at all is where the two
      // outlines part (at the ends of a fold, along a diagonal): not a matter of visibility.
      for (const auto& p : facets.visible) lost += !nearSmoothVisible(p) && nearSmoothHidden(p);
      for (const auto& p : smooth.visible) shown += nearFacetsHidden(p) && !nearFacetsVisible(p);
      EXPECT_EQ(lost, 0u) << "of " << facets.visible.size() << " visible points of the facets' "
                          << "outline (d " << d << " px)";
      EXPECT_EQ(shown, 0u) << "of " << smooth.visible.size() << " visible smoothed points (d " << d
                           << " px)";
    }
}

// The part of a line nearer than the near plane is in no run; a run starts on the plane.
TEST(Visibility, NearPlaneClipsLines) {
  const Mesh none;
  const qhost::LookAt camera = lookFrom(0, 0, 10);  // near plane at z = 9.9
  struct Case {
    const char* name;
    Polyline3 line;
    size_t runs;
    double firstZ;  // z of the first run's start
  };
  const Case cases[] = {
      {"behind the camera", segment({0, 0, 11, 1, 0, 12}), 0, 0},
      {"between camera and near plane", segment({0, 0, 9.95, 0.01, 0, 9.95}), 0, 0},
      {"into the view", segment({0, 0, 20, 0, 1, 0}), 1, 9.9},
      {"out of the view", segment({0, 1, 0, 0, 0, 20}), 1, 0},
      {"a dot behind", segment({0, 0, 12}), 0, 0},
      {"a dot in front", segment({0, 0, 0}), 1, 0},
  };
  for (OccluderSearch search : kSearches) {
    const auto index = indexOf({&none}, search);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + searchName(search));
      const auto runs = qhost::lineRuns(*index, {c.line}, camera, 400, 300)[0];
      ASSERT_EQ(runs.size(), c.runs);
      if (runs.empty()) continue;
      EXPECT_FALSE(runs[0].hidden);
      const auto points = qhost::runPoints(c.line, runs[0]);
      EXPECT_NEAR(points[2], c.firstZ, 1e-9);
      const auto last = qhost::runPoints(c.line, runs.back());
      if (c.firstZ == 0 && c.line.pointCount() == 2) {
        EXPECT_NEAR(last[last.size() - 1], 9.9, 1e-9);
      }
    }
  }
}

// Closed lines: a square seen whole is one run round the loop; one whose hidden part lies in
// its middle gives a hidden run and a visible one across the closing point.
TEST(Visibility, ClosedLinesRunRoundTheLoop) {
  const Mesh blocker = qhost::translated(qhost::makeBox(0.2, 0.2, 0.2), 1, 0, 1);
  const Polyline3 square = segment({1, 0, -1, 1, 0, 1, -1, 0, 1, -1, 0, -1}, true);
  const qhost::LookAt camera = lookFrom(0, 0, 10);
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const Mesh none;
    const auto open = qhost::lineRuns(*indexOf({&none}, search), {square}, camera, 400, 300)[0];
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open[0].loop);
    EXPECT_EQ(qhost::runPoints(square, open[0]).size(), 3u * 5);

    // The blocker covers the corner at point 1, (1, 0, 1).
    const auto runs = qhost::lineRuns(*indexOf({&blocker}, search), {square}, camera, 400, 300)[0];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].hidden);
    EXPECT_FALSE(runs[1].hidden);
    EXPECT_EQ(runs[0].from.segment, 0u);
    EXPECT_EQ(runs[0].to.segment, 1u);
    EXPECT_EQ(runs[1].from.segment, 1u);
    EXPECT_EQ(runs[1].to.segment, 0u);  // round through points 2, 3 and 0
    EXPECT_EQ(qhost::runPoints(square, runs[1]).size(), 3u * 5);
  }
}

// Forty random lines, open and closed, of one to six points, among six random boxes.
struct RandomScene {
  std::vector<Mesh> boxes;
  std::vector<const Mesh*> meshes;
  std::vector<Polyline3> lines;
  qhost::LookAt camera = lookFrom(1, 2, 6, 320, 240);

  RandomScene() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    for (int b = 0; b < 6; ++b)
      boxes.push_back(qhost::translated(qhost::makeBox(0.5, 0.4, 0.3, 2), unit(random),
                                        unit(random), unit(random)));
    for (const Mesh& b : boxes) meshes.push_back(&b);
    for (int l = 0; l < 40; ++l) {
      Polyline3 line;
      const int points = 1 + l % 6;
      for (int k = 0; k < 3 * points; ++k) line.points.push_back(unit(random));
      line.closed = l % 3 == 0;
      lines.push_back(line);
    }
  }
};

// The same runs on one thread and on many (the tree search, whose threads are the project's).
TEST(Visibility, RunsAreTheSameOnOneThreadAndOnMany) {
  const RandomScene scene;
  const auto one = qhost::lineRuns(*indexOf(scene.meshes, OccluderSearch::Tree, 1), scene.lines,
                                   scene.camera, 320, 240, 1);
  for (unsigned threads : {2u, 8u})
    EXPECT_EQ(qhost::lineRuns(*indexOf(scene.meshes, OccluderSearch::Tree, threads), scene.lines,
                              scene.camera, 320, 240, threads),
              one)
        << threads << " threads";
}

// An index refitted to moved meshes answers as one built for them.
TEST(Visibility, RefittedIndexAnswersAsABuiltOne) {
  const RandomScene scene;
  std::vector<Mesh> moved;
  std::vector<const Mesh*> movedMeshes;
  for (const Mesh& b : scene.boxes) moved.push_back(qhost::rotated(b, 0.3, 1, 0.2, 25));
  for (const Mesh& b : moved) movedMeshes.push_back(&b);
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    std::unique_ptr<qhost::OccluderIndex> index = indexOf(scene.meshes, search);
    std::vector<qhost::OccluderMesh> views;
    for (const Mesh* m : movedMeshes) views.push_back(qhost::occluderOf(*m));
    index->refit(views, 2);
    EXPECT_EQ(
        qhost::lineRuns(*index, scene.lines, scene.camera, 320, 240, 2),
        qhost::lineRuns(*indexOf(movedMeshes, search), scene.lines, scene.camera, 320, 240, 2));
  }
}

// The runs of a line follow each other without gap or overlap and alternate, and both searches
// agree.
TEST(Visibility, RunsCoverEveryLineOnce) {
  const RandomScene scene;
  const std::vector<const Mesh*>& meshes = scene.meshes;
  const std::vector<Polyline3>& lines = scene.lines;
  const qhost::LookAt& camera = scene.camera;
  const auto runs =
      qhost::lineRuns(*indexOf(meshes, OccluderSearch::Tree, 1), lines, camera, 320, 240, 1);
  const auto embree =
      qhost::lineRuns(*indexOf(meshes, OccluderSearch::Embree, 8), lines, camera, 320, 240, 8);
  const qhost::CameraProjection view(camera, 320, 240);
  size_t hiddenRuns = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    const std::vector<LineRun>& r = runs[l];
    ASSERT_FALSE(r.empty());  // every line lies wholly in front of the camera
    const size_t segments = lines[l].segmentCount();
    for (size_t k = 0; k + 1 < r.size(); ++k) {
      EXPECT_EQ(r[k].to.segment, r[k + 1].from.segment);
      EXPECT_EQ(r[k].to.t, r[k + 1].from.t);
      EXPECT_NE(r[k].hidden, r[k + 1].hidden);
    }
    hiddenRuns += std::count_if(r.begin(), r.end(), [](const LineRun& x) { return x.hidden; });
    if (r.size() == 1 && lines[l].closed && lines[l].pointCount() > 1) {
      EXPECT_TRUE(r[0].loop);
    } else if (lines[l].closed && lines[l].pointCount() > 1 && r.front().from.t != 0) {
      // The last run passes over the closing point to where the first begins.
      EXPECT_EQ(r.back().to.segment, r.front().from.segment);
      EXPECT_EQ(r.back().to.t, r.front().from.t);
    } else {
      EXPECT_EQ(r.front().from.segment, 0u);
      EXPECT_EQ(r.front().from.t, 0);
      EXPECT_EQ(r.back().to.segment, segments - 1);
      EXPECT_EQ(r.back().to.t, lines[l].pointCount() == 1 ? 0.0 : 1.0);
    }
    // Embree finds the same changes, placed alike to within the placement of both.
    ASSERT_EQ(embree[l].size(), r.size());
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(embree[l][k].hidden, r[k].hidden);
      const auto a = qhost::runPoints(lines[l], r[k]), b = qhost::runPoints(lines[l], embree[l][k]);
      double ax, ay, bx, by, depth;
      ASSERT_TRUE(view.project(&a[0], ax, ay, depth));
      ASSERT_TRUE(view.project(&b[0], bx, by, depth));
      EXPECT_LT(std::hypot(ax - bx, ay - by), 2 * qhost::kPlacement);
    }
  }
  EXPECT_GT(hiddenRuns, 5u);
}

TEST(Visibility, OccludersOnlyHideWhatIsBehindThem) {
  // A line in front of a quad, and one behind it; a line on the quad itself stays visible.
  const Mesh quad = qhost::rotated(qhost::makeQuad(2), 1, 0, 0, 90);  // in the XY plane
  const double eye[3] = {0, 0, 5};
  const double front[3] = {0.2, 0.1, 1}, behind[3] = {0.2, 0.1, -1}, on[3] = {0.2, 0.1, 0},
               corner[3] = {1, 1, 0}, beside[3] = {1.5, 0, -1};
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&quad}, search);
    EXPECT_FALSE(qhost::pointHidden(*index, eye, front));
    EXPECT_TRUE(qhost::pointHidden(*index, eye, behind));
    EXPECT_FALSE(qhost::pointHidden(*index, eye, on));
    EXPECT_FALSE(qhost::pointHidden(*index, eye, corner));
    EXPECT_FALSE(qhost::pointHidden(*index, eye, beside));
  }
}

// A leg under a table top, both boxes of one mesh: the edges of the leg's top lie on the
// underside of the top, next to the top's faces but not joined to them, and are hidden by them;
// the leg's lower edges are seen.
TEST(Visibility, PartsThatOnlyTouchHideEachOther) {
  const Mesh table =
      qhost::mergeParts({qhost::translated(qhost::makeBox(2, 0.2, 2), 0, 0.1, 0),
                         qhost::translated(qhost::makeBox(0.2, 1, 0.2), 0.7, -0.5, 0.7)});
  const double eye[3] = {3, 2.5, 4};
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&table}, search);
    for (double x : {0.6, 0.8})
      for (double z : {0.6, 0.8}) {
        const double legTop[3] = {x, 0, z}, legFoot[3] = {x, -1, z};
        EXPECT_TRUE(qhost::pointHidden(*index, eye, legTop)) << x << " " << z;
        if (x == 0.8 || z == 0.8) {
          EXPECT_FALSE(qhost::pointHidden(*index, eye, legFoot)) << x << " " << z;
        }
      }
  }
}

// A bar through the corner of a box (the demo's boxes). The intersection ring runs over the
// bar's top from the box's front face to its side face; where the box's edge between them
// recorded no crossing the ring's segment is a chord under the corner, and the box does not
// hide it (a crease there would be hidden). The ring along the bar's bottom runs on the box's
// front face and behind the bar's front face, which hides it.
TEST(Visibility, IntersectionLinesAreNotHiddenByTheFacesTheyCross) {
  const qhost::Transform turn = qhost::Transform::rotation(0, 1, 0, 20);
  const Mesh boxes =
      qhost::mergeParts({qhost::transformed(qhost::makeBox(1.2, 1.2, 1.2), turn),
                         qhost::translated(qhost::makeBox(1.6, 0.5, 0.5, 4), 0.4, 0.3, 0.3)});
  auto onBox = [&](double x, double y, double z) {
    const double in[3] = {x, y, z};
    double out[3];
    turn.apply(in, out);
    return std::vector<double>{out[0], out[1], out[2]};
  };
  auto line = [](std::vector<double> a, const std::vector<double>& b, qhost::LineSurface s) {
    a.insert(a.end(), b.begin(), b.end());
    Polyline3 p;
    p.points = a;
    p.surface = s;
    return p;
  };
  qhost::LookAt camera = lookFrom(3.5, 2.7, 4.6, 640, 480);
  camera.target[0] = -0.3, camera.target[1] = -0.35;
  camera.fov = 45;
  const auto top = [&](qhost::LineSurface s) {
    return line(onBox(0.45, 0.55, 0.6), onBox(0.6, 0.55, 0.45), s);
  };
  const auto bottom =
      line(onBox(0.0404, 0.05, 0.6), onBox(0.45, 0.05, 0.6), qhost::LineSurface::Intersection);
  for (OccluderSearch search : kSearches) {
    SCOPED_TRACE(searchName(search));
    const auto index = indexOf({&boxes}, search);
    const auto runs = qhost::lineRuns(
        *index, {top(qhost::LineSurface::Intersection), top(qhost::LineSurface::Facets), bottom},
        camera, 640, 480);
    EXPECT_TRUE(wholly(runs[0], false));
    EXPECT_TRUE(wholly(runs[1], true));
    // Seen from where it leaves the bar's front face on.
    ASSERT_FALSE(runs[2].empty());
    EXPECT_TRUE(runs[2].back().hidden);
    EXPECT_LT(runs[2].back().from.t, 0.05);
  }
}

TEST(Visibility, TriangleOutOfRangeIsNamed) {
  Mesh m = qhost::makeQuad();
  m.triangles[4] = 9;
  try {
    indexOf({&m}, OccluderSearch::Tree);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("triangle 1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qtest
