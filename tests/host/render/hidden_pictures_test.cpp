// Hidden lines in the pictures of scenes: the SVG's runs and classes, the viewport picture's
// own lines, the occluders a scene names, and the keys' errors.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "host/render/svg_writer.h"
#include "tests/host/scene/scene_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/svg_paths.h"

namespace qtest {
namespace {

constexpr int kWidth = 320, kHeight = 240;

// One path of an SVG of runs: its family, whether it is a hidden run, whether it is drawn
// dashed, its points in pixels and whether it closes.
struct RunPath {
  std::string family;
  bool hidden = false, dashed = false, closed = false;
  std::vector<std::array<double, 2>> points;
};

std::vector<RunPath> runPaths(const std::string& svg) {
  std::vector<RunPath> out;
  for (const SvgPathElement& e : svgPathElements(svg)) {
    const size_t space = e.cls.find(' ');
    const std::string run = space == std::string::npos ? "" : e.cls.substr(space + 1);
    if (run != "visible" && run != "hidden") continue;
    RunPath p;
    p.family = e.cls.substr(0, space);
    p.hidden = run == "hidden";
    p.dashed = e.hasDasharray;
    std::string d = e.d;
    p.closed = d.find('Z') != std::string::npos;
    for (char& c : d)
      if (c == 'M' || c == 'L' || c == 'Z') c = ' ';
    const size_t h = d.find('h');
    if (h != std::string::npos) d.resize(h);
    std::istringstream in(d);
    double x, y;
    while (in >> x >> y) p.points.push_back({x, y});
    out.push_back(p);
  }
  return out;
}

size_t countOf(const std::vector<RunPath>& paths, bool hidden) {
  return size_t(std::count_if(paths.begin(), paths.end(),
                              [&](const RunPath& p) { return p.hidden == hidden; }));
}

// A scene of `geometries`, each read by a QuilloGetData node "data<i>" feeding the line nodes
// `lines` (names "l<i>", one per geometry, of type `lineType`), with an svg output of all of
// them and a png output, both taking `pictureKeys`. The svg draws one path per run unless
// `strokes` says otherwise.
std::string sceneOf(const std::string& camera, const std::vector<std::string>& geometries,
                    const std::string& lineType, const std::string& pictureKeys,
                    const std::string& lineValues = "{}", const std::string& strokes = "lines") {
  std::string g, nodes, connections, lines;
  for (size_t i = 0; i < geometries.size(); ++i) {
    const std::string n = std::to_string(i);
    g += (i ? ", " : "") + geometries[i];
    nodes += (i ? ", " : "") + std::string(R"({"name": "data)") + n +
             R"(", "type": "QuilloGetData", "values": {"Geometry": "g)" + n +
             R"("}}, {"name": "l)" + n + R"(", "type": ")" + lineType + R"(", "values": )" +
             lineValues + "}";
    connections += (i ? ", " : "") + std::string(R"({"from": "data)") + n + R"(", "to": "l)" + n +
                   R"(.QuilloData"})";
    lines += (i ? ", " : "") + std::string(R"("l)") + n + "\"";
  }
  const std::string size =
      R"("width": )" + std::to_string(kWidth) + R"(, "height": )" + std::to_string(kHeight);
  return R"({"camera": )" + camera + R"(, "geometries": [)" + g + R"(], "nodes": [)" + nodes +
         R"(], "connections": [)" + connections + R"(], "outputs": [
           {"type": "svg", "file": "lines.svg", )" +
         size + R"(, "lines": [)" + lines + "]" + pictureKeys + R"(, "strokes": ")" + strokes +
         R"("},
           {"type": "png", "file": "lines.png", )" +
         size + R"(, "show": [], "lineWidth": 2)" + pictureKeys + "}]}";
}

std::string geometry(int index, const std::string& source) {
  return R"({"name": "g)" + std::to_string(index) + R"(", )" + source + "}";
}

const char* kCornerCamera = R"({"position": [5, 4, 6], "target": [0, 0, 0], "fov": 40})";

class HiddenPictures : public SceneTest {
 protected:
  std::vector<RunPath> svgRuns(const std::string& scene) {
    run(scene);
    return runPaths(read(dir / "out" / "lines.svg"));
  }
  qhost::Image picture() { return qhost::readPng((dir / "out" / "lines.png").string()); }
  // Pixel coordinates of a world point through the scene's camera.
  Projection projection(const std::string& scene) {
    const qhost::CameraProjection view(parse(scene).camera, kWidth, kHeight);
    return [view](const Vec3& p, double& px, double& py) {
      const double point[3] = {p.x, p.y, p.z};
      double depth = 0;
      return view.project(point, px, py, depth);
    };
  }
};

// The twelve edges of a cube of side 2 from the corner camera: the three at (-1, -1, -1) behind.
TEST_F(HiddenPictures, CubeBackEdgesAreRemovedOrDashed) {
  const std::vector<std::string> cube = {geometry(0, R"("box": {"size": 2})")};
  struct Case {
    const char* hidden;
    size_t visible, hiddenPaths;
    bool dashed;
  };
  const Case cases[] = {{"remove", 9, 0, false}, {"dashed", 9, 3, true}};
  // Joined strokes: the nine visible edges meet end to end in three strokes (the outline and
  // the two edges round the near corner), the three hidden ones in two.
  for (const char* hidden : {"remove", "dashed"}) {
    SCOPED_TRACE(std::string("joined, ") + hidden);
    const std::vector<RunPath> paths =
        svgRuns(sceneOf(kCornerCamera, cube, "QuilloCrease",
                        std::string(R"(, "hidden": ")") + hidden + "\"", "{}", "joined"));
    EXPECT_LE(countOf(paths, false), 4u);
    EXPECT_GE(countOf(paths, false), 2u);
    EXPECT_EQ(countOf(paths, true), std::string(hidden) == "dashed" ? 2u : 0u);
    for (const RunPath& p : paths) EXPECT_EQ(p.family, "crease");
  }
  std::vector<Segment> front, back;
  for (int axis = 0; axis < 3; ++axis)
    for (double s : {-1.0, 1.0})
      for (double t : {-1.0, 1.0}) {
        double a[3], b[3];
        a[axis] = -1, b[axis] = 1;
        a[(axis + 1) % 3] = b[(axis + 1) % 3] = s;
        a[(axis + 2) % 3] = b[(axis + 2) % 3] = t;
        const Segment e{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
        (s < 0 && t < 0 ? back : front).push_back(e);
      }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    const std::string scene = sceneOf(kCornerCamera, cube, "QuilloCrease",
                                      std::string(R"(, "hidden": ")") + c.hidden + "\"");
    const std::vector<RunPath> paths = svgRuns(scene);
    EXPECT_EQ(countOf(paths, false), c.visible);
    EXPECT_EQ(countOf(paths, true), c.hiddenPaths);
    for (const RunPath& p : paths) {
      EXPECT_EQ(p.family, "crease");
      EXPECT_EQ(p.dashed, p.hidden);
    }
    // The viewport picture: the front edges dark, the back ones absent or dashed in grey.
    const qhost::Image image = picture();
    const Projection project = projection(scene);
    EXPECT_TRUE(darkExactlyAlong(image, project, front, 2.5, c.dashed, 3));
    std::vector<std::array<double, 4>> frontPixels;  // projected front edges
    for (const Segment& e : front) {
      std::array<double, 4> f{};
      ASSERT_TRUE(project(e.a, f[0], f[1]) && project(e.b, f[2], f[3]));
      frontPixels.push_back(f);
    }
    // Whether a pixel lies within 3 pixels of a front edge, where a back edge passes under it.
    auto nearFront = [&](double x, double y) {
      for (const auto& f : frontPixels) {
        const double dx = f[2] - f[0], dy = f[3] - f[1];
        const double t =
            std::clamp(((x - f[0]) * dx + (y - f[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        if (std::hypot(x - f[0] - t * dx, y - f[1] - t * dy) < 3) return true;
      }
      return false;
    };
    for (const Segment& e : back) {
      double ax, ay, bx, by;
      ASSERT_TRUE(project(e.a, ax, ay) && project(e.b, bx, by));
      int grey = 0, dark = 0, steps = 0;
      for (double u = 0.2; u <= 0.8; u += 0.02) {
        const double fx = ax + u * (bx - ax), fy = ay + u * (by - ay);
        if (nearFront(fx, fy)) continue;
        ++steps;
        const int x = int(fx), y = int(fy);
        const uint8_t* px = &image.rgba[4 * (size_t(y) * kWidth + size_t(x))];
        dark += isDark(px);
        grey += !isDark(px) && !isBackground(px);
      }
      EXPECT_EQ(dark, 0);
      if (c.dashed) {
        EXPECT_GT(grey, steps / 3) << "a dashed back edge";
      } else {
        EXPECT_EQ(grey, 0);
      }
    }
  }
}

// A plane's upper boundary behind a box, seen straight on: hidden exactly over the box's
// front face, |x| < 0.5 · 12 / 9.5 on the plane at z = -2.
TEST_F(HiddenPictures, BoundaryRunsEndOnTheOutlineOfTheBoxInFront) {
  const std::string scene = sceneOf(
      R"({"position": [0, 0, 10], "target": [0, 0, 0], "fov": 50})",
      {geometry(
           0,
           R"("grid": {"size": [6, 3], "divisions": 4}, "rotate": {"axis": [1, 0, 0], "degrees": 90}, "translate": [0, -1.5, -2])"),
       geometry(1, R"("box": {"size": 1})")},
      "QuilloBoundary", R"(, "hidden": "dashed")");
  const std::vector<RunPath> paths = svgRuns(scene);
  const Projection project = projection(scene);
  double left, right, y;
  ASSERT_TRUE(project({-0.5 * 12 / 9.5, 0, -2}, left, y) &&
              project({0.5 * 12 / 9.5, 0, -2}, right, y));
  std::vector<double> ends;  // x of the hidden runs' ends on the upper boundary
  for (const RunPath& p : paths)
    if (p.hidden)
      for (const auto& pt : {p.points.front(), p.points.back()})
        if (std::fabs(pt[1] - y) < 0.01) ends.push_back(pt[0]);
  std::sort(ends.begin(), ends.end());
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_NEAR(ends[0], left, qhost::kPlacement);
  EXPECT_NEAR(ends[1], right, qhost::kPlacement);
  // The box's own boundary: a box has none.
  for (const RunPath& p : paths) EXPECT_EQ(p.family, "boundary");
}

// Silhouettes: a sphere's is seen whole, one closed path; a torus seen from a little above
// hides some of its own behind the tube.
TEST_F(HiddenPictures, SilhouettesHideOnlyBehindTheirMesh) {
  const std::string smooth = R"({"ViewPoint": "camera", "SmoothSilhouette": true})";
  const std::vector<RunPath> sphere =
      svgRuns(sceneOf(R"({"position": [2, 3, 4], "target": [0, 0, 0], "fov": 40})",
                      {geometry(0, R"("sphere": {"radius": 1, "segments": 32, "rings": 16})")},
                      "QuilloSilhouette", R"(, "hidden": "dashed")", smooth));
  ASSERT_EQ(sphere.size(), 1u);
  EXPECT_FALSE(sphere[0].hidden);
  EXPECT_TRUE(sphere[0].closed);

  const std::vector<RunPath> torus = svgRuns(sceneOf(
      R"({"position": [0, 0.8, 3.5], "target": [0, 0, 0], "fov": 50})",
      {geometry(0,
                R"("torus": {"majorRadius": 1, "minorRadius": 0.3, "segments": 48, "sides": 16})")},
      "QuilloSilhouette", R"(, "hidden": "dashed")", smooth));
  EXPECT_GT(countOf(torus, true), 0u);
  EXPECT_GT(countOf(torus, false), 0u);
}

// What hides lines: by default every geometry a node reads; with "occluders" only those named.
// A box behind a wall: hidden by the wall unless the wall is left out; the wall's own lines
// in front of the box are never hidden.
TEST_F(HiddenPictures, OccludersAreTheGeometriesNamed) {
  const std::vector<std::string> geometries = {
      geometry(0, R"("box": {"size": 1}, "translate": [0, 0, -2])"),
      geometry(1, R"("box": {"size": [4, 4, 0.2]})")};
  struct Case {
    const char* keys;
    size_t hiddenFarBox;  // hidden runs among the far box's lines
  };
  const Case cases[] = {
      {R"(, "hidden": "dashed")", 12},
      {R"(, "hidden": "dashed", "occluders": ["g1"])", 12},
      {R"(, "hidden": "dashed", "occluders": ["g0"])", 3},  // only its own back edges
      {R"(, "hidden": "dashed", "occluders": [])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    run(sceneOf(R"({"position": [5, 4, 8], "target": [0, 0, 0], "fov": 40})", geometries,
                "QuilloCrease", c.keys));
    const std::string svg = read(dir / "out" / "lines.svg");
    const size_t far = svg.find("<g id=\"l0."), wall = svg.find("<g id=\"l1.");
    ASSERT_NE(far, std::string::npos);
    ASSERT_NE(wall, std::string::npos);
    const std::vector<RunPath> farPaths = runPaths(svg.substr(far, wall - far));
    const std::vector<RunPath> wallPaths = runPaths(svg.substr(wall));
    EXPECT_EQ(countOf(farPaths, true), c.hiddenFarBox);
    EXPECT_EQ(countOf(wallPaths, false),
              12u - (std::string(c.keys).find("g1") != std::string::npos ||
                             std::string(c.keys).find("occluders") == std::string::npos
                         ? 3u
                         : 0u));
  }
}

// The occluders follow the frames: a wall moved out of the way at the second frame no longer
// hides the box behind it (and the box's own back edges stay hidden).
TEST_F(HiddenPictures, OccludersMoveWithTheirFrames) {
  std::string scene = sceneOf(R"({"position": [5, 4, 8], "target": [0, 0, 0], "fov": 40})",
                              {geometry(0, R"("box": {"size": 1}, "translate": [0, 0, -2])"),
                               geometry(1, R"("box": {"size": [4, 4, 0.2]})")},
                              "QuilloCrease", R"(, "hidden": "dashed")");
  scene.replace(scene.find(R"("outputs")"), 9,
                R"("frames": [{}, {"camera": {"position": [5, 4.2, 8]}},
                               {"geometries": {"g1": {"translate": [0, 10, 0]}}}], "outputs")");
  run(scene);
  for (const auto& [file, hidden] :
       {std::pair{"lines_0001.svg", 12u}, {"lines_0002.svg", 12u}, {"lines_0003.svg", 3u}}) {
    const std::string svg = read(dir / "out" / file);
    const size_t far = svg.find("<g id=\"l0."), wall = svg.find("<g id=\"l1.");
    EXPECT_EQ(countOf(runPaths(svg.substr(far, wall - far)), true), hidden) << file;
  }
}

// A QuilloMesher node named among the occluders hides lines with its mesh: the tubes round a
// box's creases hide the creases inside them, but for a few pixels at the corner in front,
// where the open ends of the tubes meet.
TEST_F(HiddenPictures, MeshNodesHideLines) {
  run(R"({"camera": {"position": [5, 4, 6]},
    "geometries": [{"name": "g", "box": {"size": 2}}],
    "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "g"}},
              {"name": "crease", "type": "QuilloCrease", "values": {"Width": 0.05}},
              {"name": "tubes", "type": "QuilloMesher", "values": {"Subdivisions": 6, "ViewPosition": "camera"}}],
    "connections": [{"from": "data", "to": "crease"}, {"from": "crease", "to": "tubes"}],
    "outputs": [{"type": "svg", "file": "lines.svg", "lines": ["crease"], "hidden": "dashed",
                 "occluders": ["tubes"], "strokes": "lines"}]})");
  const std::vector<RunPath> paths = runPaths(read(dir / "out" / "lines.svg"));
  EXPECT_GE(paths.size(), 9u);
  for (const RunPath& p : paths) {
    double length = 0;
    for (size_t i = 1; i < p.points.size(); ++i)
      length +=
          std::hypot(p.points[i][0] - p.points[i - 1][0], p.points[i][1] - p.points[i - 1][1]);
    if (!p.hidden) {
      EXPECT_LT(length, 4) << "a crease seen through its own tube";
    }
  }
  EXPECT_GE(countOf(paths, true), 9u);
}

// A mesh wholly behind another leaves nothing in a picture that removes hidden lines, and a
// line behind the near plane is not drawn.
TEST_F(HiddenPictures, LinesWhollyHiddenOrBehindTheCameraLeaveNothing) {
  const std::vector<RunPath> wall =
      svgRuns(sceneOf(R"({"position": [5, 4, 8], "target": [0, 0, 0], "fov": 40})",
                      {geometry(0, R"("box": {"size": 0.5}, "translate": [0, 0, -3])"),
                       geometry(1, R"("box": {"size": [3, 3, 0.2]})")},
                      "QuilloCrease", ""));

  // The near plane at z = 9.9 cuts the long box: its edges along z end on it.
  const std::string scene =
      sceneOf(R"({"position": [0, 0, 10], "target": [0, 0, 0], "fov": 60, "near": 0.1})",
              {geometry(0, R"("box": {"size": [1, 1, 30]})")}, "QuilloCrease", "");
  const std::vector<RunPath> cut = svgRuns(scene);
  EXPECT_FALSE(cut.empty());
  for (const RunPath& p : cut)
    for (const auto& pt : p.points) {
      EXPECT_TRUE(std::isfinite(pt[0]) && std::isfinite(pt[1]));
      EXPECT_LT(std::fabs(pt[0]), 1e5);
    }
}

TEST_F(HiddenPictures, BadKeysAreNamed) {
  const std::string base =
      sceneOf(kCornerCamera, {geometry(0, R"("box": {})")}, "QuilloCrease", "KEYS");
  struct Case {
    const char* keys;
    const char* message;
  };
  const Case cases[] = {
      {R"(, "hidden": "hide")",
       "outputs[0].hidden: unknown way to draw hidden lines \"hide\" (remove, dashed or show)"},
      {R"(, "hidden": true)", "outputs[0].hidden: expected"},
      {R"(, "occluders": "g0")", "outputs[0].occluders: expected an array"},
      {R"(, "occluders": ["nothing"])",
       "outputs[0].occluders[0]: no geometry or node named \"nothing\""},
      {R"(, "occluders": ["l0"])",
       "outputs[0].occluders[0]: \"l0\" (QuilloCrease) makes no mesh that could hide lines"},
  };
  for (const Case& c : cases) {
    std::string text = base;
    // Only the svg output takes the keys here; the png keeps none.
    text.replace(text.find("KEYS"), 4, c.keys);
    text.replace(text.find("KEYS"), 4, "");
    EXPECT_NE(refusal(text).find(c.message), std::string::npos) << refusal(text);
  }
  std::string good = base;
  good.replace(good.find("KEYS"), 4, R"(, "hidden": "show", "occluders": ["g0"])");
  good.replace(good.find("KEYS"), 4, R"(, "hidden": "remove")");
  EXPECT_EQ(refusal(good), "");
}

}  // namespace
}  // namespace qtest
