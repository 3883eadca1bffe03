// Framing: the camera fits tiny and huge models into the view with a small margin, keeps them
// beyond its near plane, follows up "z", and the scene keys that ask for it are checked.
#include "host/scene/framing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "tests/host/scene/scene_fixture.h"

namespace {

using Vec = std::array<double, 3>;

// Where the points of `mesh` fall in the view of `c`: the largest share of the half width or
// height any point takes, and the least and greatest depth.
struct View {
  double fill = 0, nearest = 1e300, farthest = 0;
};

View look(const qhost::LookAt& c, const qhost::Mesh& mesh) {
  Vec f = {c.target[0] - c.position[0], c.target[1] - c.position[1], c.target[2] - c.position[2]};
  const double lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& v : f) v /= lf;
  Vec r = {f[1] * c.up[2] - f[2] * c.up[1], f[2] * c.up[0] - f[0] * c.up[2],
           f[0] * c.up[1] - f[1] * c.up[0]};
  const double lr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  for (double& v : r) v /= lr;
  const Vec u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  const double tanH = std::tan(c.fov * M_PI / 360), tanV = tanH / c.aspect;
  View v;
  for (uint32_t p = 0; p < mesh.pointCount(); ++p) {
    Vec q;
    for (int a = 0; a < 3; ++a) q[a] = mesh.positions[3 * p + a] - c.position[a];
    const double depth = q[0] * f[0] + q[1] * f[1] + q[2] * f[2];
    const double x = q[0] * r[0] + q[1] * r[1] + q[2] * r[2];
    const double y = q[0] * u[0] + q[1] * u[1] + q[2] * u[2];
    v.fill = std::max({v.fill, std::fabs(x) / (depth * tanH), std::fabs(y) / (depth * tanV)});
    v.nearest = std::min(v.nearest, depth);
    v.farthest = std::max(v.farthest, depth);
  }
  return v;
}

TEST(Framing, ModelsOfEverySizeFillTheViewBeyondTheNearPlane) {
  const struct {
    const char* name;
    qhost::Mesh mesh;
    bool fovGiven;
  } cases[] = {
      {"unit box", qhost::makeBox(1, 1, 1), false},
      {"thousandth", qhost::translated(qhost::makeBox(1e-3, 1e-3, 1e-3), 0.2, 0.1, 0), false},
      {"thousandth, fov given", qhost::makeBox(1e-3, 1e-3, 1e-3), true},
      {"huge", qhost::translated(qhost::makeUVSphere(5e3, 24, 12), 1e5, 0, -3e4), false},
      {"flat", qhost::makeGrid(4, 4, 10, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qhost::LookAt camera;
    camera.aspect = 4.0 / 3.0;
    qhost::Framing framing;
    framing.direction = qhost::threeQuarterDirection(framing.up);
    framing.fovGiven = c.fovGiven;
    qhost::frameCamera(camera, {&c.mesh}, framing);
    const View v = look(camera, c.mesh);
    EXPECT_LE(v.fill, qhost::kFramedFraction + 1e-6);
    if (!c.fovGiven) {
      EXPECT_GE(v.fill, qhost::kFramedFraction - 0.02);
    }
    EXPECT_GE(v.nearest, qhost::kLeastFramedDepth * (1 - 1e-9));
    EXPECT_LT(camera.nearDist, v.nearest);
    EXPECT_GE(camera.nearDist, 0.001);
    EXPECT_GT(camera.farDist, v.farthest);
    EXPECT_NO_THROW(qhost::cameraMatrix(camera));
  }
}

TEST(Framing, ThreeQuarterViewsFromAboveAndInFront) {
  const Vec y = qhost::threeQuarterDirection({0, 1, 0}),
            z = qhost::threeQuarterDirection({0, 0, 1});
  EXPECT_LT(y[0], 0);  // from +x
  EXPECT_LT(y[1], 0);  // looking down
  EXPECT_LT(y[2], 0);  // from +z
  EXPECT_LT(z[0], 0);  // from +x
  EXPECT_GT(z[1], 0);  // from -y
  EXPECT_LT(z[2], 0);  // looking down
  EXPECT_NEAR(-y[1] / std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]), 0.5, 1e-12);
}

class FramedScenes : public qtest::SceneTest {
 protected:
  // The extent of every path of the SVG, as shares of the picture's width and height.
  std::pair<double, double> span(const std::string& svg, int width, int height) {
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    // Path points are "M x y" and "L x y".
    for (size_t at = svg.find_first_of("ML"); at != std::string::npos;
         at = svg.find_first_of("ML", at + 1)) {
      double x = 0, y = 0;
      if (std::sscanf(svg.c_str() + at + 1, "%lf %lf", &x, &y) != 2) continue;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    EXPECT_GE(xmin, 0);
    EXPECT_LE(xmax, width);
    EXPECT_GE(ymin, 0);
    EXPECT_LE(ymax, height);
    return {(xmax - xmin) / width, (ymax - ymin) / height};
  }

  std::string scene(const std::string& geometry, const std::string& camera,
                    const std::string& lines = "QuilloCrease") {
    return R"({)" + camera + R"("geometries": [{"name": "model", )" + geometry + R"(}],
      "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "model"}},
                {"name": "crease", "type": ")" +
           lines + R"("}],
      "connections": [{"from": "data", "to": "crease.QuilloData"}],
      "outputs": [{"type": "svg", "file": "lines.svg", "width": 400, "height": 300,
                   "lines": ["crease"]}]})";
  }
};

// Crease and boundary lines have one point per edge: divided meshes have points near their
// corners. (The faces of a tiny box are too small for crease angles, so the tiny model is a
// grid and its boundary.) Lines of a tiny and of a huge model, framed with or without a camera in
// the scene, span most of the picture; a box tall along z stands upright with up "z".
TEST_F(FramedScenes, LinesSpanMostOfThePicture) {
  const struct {
    const char* name;
    std::string geometry, camera, lines;
    bool tall;
  } cases[] = {
      {"tiny, no camera", R"("grid": {"size": 0.001, "divisions": 10}, "translate": [0.01, 0, 0])",
       "", "QuilloBoundary", false},
      {"tiny, frame", R"("grid": {"size": 0.001, "divisions": 10})",
       R"("camera": {"frame": true, "near": 0.0001},)", "QuilloBoundary", false},
      {"huge, frame list", R"("box": {"size": 20000, "divisions": 10}, "translate": [0, 5e4, 0])",
       R"("camera": {"frame": ["model"]},)", "QuilloCrease", false},
      {"z up", R"("box": {"size": [1, 1, 3], "divisions": 10})",
       R"("camera": {"frame": true, "up": "z"},)", "QuilloCrease", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(scene(c.geometry, c.camera, c.lines));
    const auto [w, h] = span(read(dir / "out" / "lines.svg"), 400, 300);
    EXPECT_GT(std::max(w, h), 0.8) << w << " x " << h;
    if (c.tall) {
      EXPECT_GT(h, w);
    }
  }
}

TEST_F(FramedScenes, FramingKeysAreChecked) {
  const struct {
    std::string camera, message;
  } cases[] = {
      {R"("camera": {"frame": true, "position": [0, 0, 5]},)",
       "demo.json: camera: \"frame\" places the camera: give no position or target with it"},
      {R"("camera": {"frame": ["model", "other"]},)",
       "demo.json: camera.frame[1]: no geometry named \"other\""},
      {R"("camera": {"frame": 3},)",
       "demo.json: camera.frame: expected true, false or a list of geometry names"},
      {R"("camera": {"direction": [0, 0, -1]},)",
       "demo.json: camera.direction: a direction needs \"frame\""},
      {R"("camera": {"frame": true, "direction": [0, 2, 0]},)",
       "demo.json: camera.direction: the framing direction is parallel to up"},
      {R"("camera": {"up": "x"},)", "demo.json: camera.up: expected \"y\", \"z\" or [x, y, z]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(scene(R"("box": {"size": 1})", c.camera)), c.message);
  }
  // Without a camera the model is framed; "frame": false keeps the camera as written.
  EXPECT_NE(parse(scene(R"("box": {"size": 1})", "")).camera.position[2], 10.0);
  const qhost::Scene kept = parse(scene(R"("box": {"size": 1})", R"("camera": {"frame": false},)"));
  EXPECT_EQ(kept.camera.position[2], 10.0);
}

}  // namespace
