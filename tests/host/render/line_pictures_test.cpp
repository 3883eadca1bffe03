// Lines as a user sees them: small scenes run through the plug-in, their viewport picture and
// their SVG paths compared with the feature edges the lines stand for.
#include <algorithm>
#include <array>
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

constexpr int kWidth = 200, kHeight = 150;

// One SVG path: its subpaths in pixels and whether it closes.
struct SvgPath {
  std::string family;
  std::vector<std::vector<std::array<double, 2>>> subpaths;
  bool closed = false;
};

std::vector<SvgPath> svgPaths(const std::string& svg) {
  std::vector<SvgPath> out;
  for (const SvgPathElement& e : svgPathElements(svg)) {
    if (e.cls.empty() || e.cls.find(' ') != std::string::npos) continue;  // runs have two words
    SvgPath p;
    p.family = e.cls;
    // "M100 50 L150 25 Z", "M3 4 h0": a command letter, then its numbers.
    std::istringstream d(e.d);
    char op = 0;
    while (d >> op) {
      if (op == 'Z') {
        p.closed = true;
      } else if (op == 'h') {
        double dx = 0;
        d >> dx;
        p.subpaths.back().push_back(p.subpaths.back().back());
      } else {
        if (op == 'M') p.subpaths.emplace_back();
        double x = 0, y = 0;
        d >> x >> y;
        p.subpaths.back().push_back({x, y});
      }
    }
    out.push_back(p);
  }
  return out;
}

struct Pixel {
  double x, y;
};
struct PixelSegment {
  Pixel a, b;
};

double distanceTo(Pixel p, const PixelSegment& s) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, l2 = dx * dx + dy * dy;
  const double t =
      l2 > 0 ? std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(p.x - s.a.x - t * dx, p.y - s.a.y - t * dy);
}

double distanceTo(Pixel p, const std::vector<PixelSegment>& segments) {
  double best = 1e9;
  for (const PixelSegment& s : segments) best = std::min(best, distanceTo(p, s));
  return best;
}

// The farthest a point of `from` (sampled every half pixel, ends included) lies from `to`.
double farthest(const std::vector<PixelSegment>& from, const std::vector<PixelSegment>& to,
                Pixel& where) {
  double worst = 0;
  for (const PixelSegment& s : from) {
    const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
    for (int k = 0; k <= steps; ++k) {
      const Pixel p = {s.a.x + (s.b.x - s.a.x) * k / steps, s.a.y + (s.b.y - s.a.y) * k / steps};
      const double d = distanceTo(p, to);
      if (d > worst) worst = d, where = p;
    }
  }
  return worst;
}

// The strokes of the paths, the closing one included.
std::vector<PixelSegment> strokes(const std::vector<SvgPath>& paths) {
  std::vector<PixelSegment> out;
  for (const SvgPath& p : paths)
    for (const auto& sub : p.subpaths) {
      for (size_t i = 0; i < sub.size(); ++i) {
        const size_t j = i + 1 < sub.size() ? i + 1 : 0;
        if (j == 0 && !(p.closed && sub.size() > 2)) {
          if (sub.size() == 1) out.push_back({{sub[0][0], sub[0][1]}, {sub[0][0], sub[0][1]}});
          break;
        }
        out.push_back({{sub[i][0], sub[i][1]}, {sub[j][0], sub[j][1]}});
      }
    }
  return out;
}

// A path that runs out and back over the same ground somewhere (a spur).
bool turnsBack(const SvgPath& p) {
  for (const auto& sub : p.subpaths) {
    const size_t n = sub.size();
    const size_t corners = p.closed ? n : (n >= 2 ? n - 2 : 0);
    for (size_t k = 0; k < corners; ++k) {
      const auto &a = sub[k % n], &b = sub[(k + 1) % n], &c = sub[(k + 2) % n];
      const double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
      if (ux * vx + uy * vy < 0 &&
          std::fabs(ux * vy - uy * vx) < 0.02 * std::hypot(ux, uy) * std::hypot(vx, vy))
        return true;
    }
  }
  return false;
}

// Segments along the sides of a polygon through `corners`, closed.
std::vector<Segment> outline(const std::vector<Vec3>& corners) {
  std::vector<Segment> out;
  for (size_t i = 0; i < corners.size(); ++i)
    out.push_back({corners[i], corners[(i + 1) % corners.size()]});
  return out;
}

// The 12 edges of the box [-h, h]^3, each lengthened by `extra` at both ends.
std::vector<Segment> boxEdges(double h, double extra = 0) {
  std::vector<Segment> out;
  for (int axis = 0; axis < 3; ++axis)
    for (double s : {-h, h})
      for (double t : {-h, h}) {
        double a[3], b[3];
        a[axis] = -h - extra, b[axis] = h + extra;
        a[(axis + 1) % 3] = b[(axis + 1) % 3] = s;
        a[(axis + 2) % 3] = b[(axis + 2) % 3] = t;
        out.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
      }
  return out;
}

// The circle of radius r about (0, y, 0) in a plane of constant y, as 96 segments.
std::vector<Segment> circle(double y, double r) {
  std::vector<Vec3> corners;
  for (int i = 0; i < 96; ++i) {
    const double a = 2 * 3.14159265358979323846 * i / 96;
    corners.push_back({r * std::cos(a), y, r * std::sin(a)});
  }
  return outline(corners);
}

// A square of side 2h about the X axis at x.
std::vector<Segment> squareAcrossX(double x, double h) {
  return outline({{x, -h, -h}, {x, h, -h}, {x, h, h}, {x, -h, h}});
}

struct PictureCase {
  const char* name;
  std::string camera;            // the scene's camera
  std::string geometries;        // the scene's geometries
  std::string nodes;             // nodes after "data" (QuilloGetData of geometry "g")
  std::string connections;       // connections after those of "data" into `fed`
  std::vector<std::string> fed;  // nodes whose QuilloData input takes "data"
  std::string svgLines;          // the svg output's lines
  std::vector<Segment> along;    // where the lines lie
  size_t paths, closedPaths;
  bool pixels = true;  // the viewport draws the lines of `along` (and no others)
};

const char* kObliqueCamera = R"({"position": [4.5, 3.5, 6], "target": [0, 0, 0], "fov": 40})";
const char* kTopCamera =
    R"({"position": [0, 10, 0], "target": [0, 0, 0], "up": [0, 0, -1], "fov": 16})";

// Pieces of an L in the XY plane, written point by point with directions of both signs.
const char* kUserSet = R"(
  {"name": "set", "type": "QuilloLineSet", "values": {
    "Position": [[-1, -1, 0], [0, -1, 0], [1, -0.5, 0], [1, 0.5, 0]],
    "Direction": [[1, 0, 0], [-1, 0, 0], [0, -1, 0], [0, 1, 0]],
    "Length": [1, 1, 1, 1],
    "LineID": [-1, -1, -1, -1], "SublineID": [0, 0, 0, 0]}})";

std::vector<PictureCase> pictureCases() {
  const double bar = 0.25;
  // The silhouette of a unit sphere seen from 10 above lies where the view grazes it.
  const double sy = 0.1, sr = std::sqrt(1 - sy * sy);
  return {
      {"box creases",
       kObliqueCamera,
       R"([{"name": "g", "box": {"size": 2}}])",
       R"({"name": "lines", "type": "QuilloCrease"})",
       "",
       {"lines"},
       "lines",
       boxEdges(1),
       12,
       0},
      {"box of 4 divisions",
       kObliqueCamera,
       R"([{"name": "g", "box": {"size": 2, "divisions": 4}}])",
       R"({"name": "lines", "type": "QuilloCrease"})",
       "",
       {"lines"},
       "lines",
       boxEdges(1),
       0,
       0},
      {"quad boundary",
       kObliqueCamera,
       R"([{"name": "g", "quad": {"size": 2}}])",
       R"({"name": "lines", "type": "QuilloBoundary"})",
       "",
       {"lines"},
       "lines",
       outline({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}),
       1,
       1},
      {"triangle boundary",
       kObliqueCamera,
       R"([{"name": "g", "file": "triangle.obj"}])",
       R"({"name": "lines", "type": "QuilloBoundary"})",
       "",
       {"lines"},
       "lines",
       outline({{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}),
       1,
       1},
      {"sphere silhouette",
       kTopCamera,
       R"([{"name": "g", "sphere": {"radius": 1, "segments": 48, "rings": 24}}])",
       R"({"name": "lines", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera"}})",
       "",
       {"lines"},
       "lines",
       circle(sy, sr),
       1,
       1},
      {"bar through a box",
       kObliqueCamera,
       R"([{"name": "g", "merge": [{"box": {"size": 2}}, {"box": {"size": [3, 0.5, 0.5], "divisions": 2}}]}])",
       R"({"name": "lines", "type": "QuilloIntersection"})",
       "",
       {"lines"},
       "lines",
       [&] {
         std::vector<Segment> s = squareAcrossX(-1, bar), t = squareAcrossX(1, bar);
         s.insert(s.end(), t.begin(), t.end());
         return s;
       }(),
       2,
       2},
      {"one-point lines with Extend",
       kObliqueCamera,
       R"([{"name": "g", "box": {"size": 2}}])",
       R"({"name": "lines", "type": "QuilloCrease", "values": {"Extend": 0.5}})",
       "",
       {"lines"},
       "lines",
       boxEdges(1, 0.5),
       12,
       0},
      {"thinned lines",
       kObliqueCamera,
       R"([{"name": "g", "box": {"size": 2, "divisions": 4}}])",
       R"({"name": "lines", "type": "QuilloCrease", "values": {"FilterPoints": 0.6}})",
       "",
       {"lines"},
       "lines",
       boxEdges(1),
       0,
       0},
      {"a written set with directions of both signs",
       kObliqueCamera,
       "[]",
       kUserSet,
       "",
       {},
       "set",
       {{{-1.5, -1, 0}, {1, -1, 0}}, {{1, -1, 0}, {1, 1, 0}}},
       1,
       0,
       false},
      {"two merged quads through Get and Set",
       kObliqueCamera,
       R"([{"name": "g", "quad": {"size": 1}, "translate": [-1, 0, 0]},
           {"name": "h", "quad": {"size": 1}, "translate": [1, 0, 0]}])",
       R"({"name": "a", "type": "QuilloBoundary"},
          {"name": "dataH", "type": "QuilloGetData", "values": {"Geometry": "h"}},
          {"name": "b", "type": "QuilloBoundary"},
          {"name": "merge", "type": "QuilloLineMerge"},
          {"name": "get", "type": "QuilloLineGet"},
          {"name": "set", "type": "QuilloLineSet"})",
       R"({"from": "dataH", "to": "b.QuilloData"},
          {"from": "a", "to": "merge.QuilloLines"}, {"from": "b", "to": "merge.QuilloLines"},
          {"from": "merge", "to": "get"},
          {"from": "get.Position", "to": "set.Position"}, {"from": "get.Direction", "to": "set.Direction"},
          {"from": "get.Length", "to": "set.Length"}, {"from": "get.LineID", "to": "set.LineID"},
          {"from": "get.SublineID", "to": "set.SublineID"})",
       {"a"},
       "set",
       [] {
         std::vector<Segment> s =
             outline({{-1.5, 0, -0.5}, {-1.5, 0, 0.5}, {-0.5, 0, 0.5}, {-0.5, 0, -0.5}});
         std::vector<Segment> t =
             outline({{0.5, 0, -0.5}, {0.5, 0, 0.5}, {1.5, 0, 0.5}, {1.5, 0, -0.5}});
         s.insert(s.end(), t.begin(), t.end());
         return s;
       }(),
       2,
       2},
  };
}

std::string sceneText(const PictureCase& c) {
  std::string connections;
  for (const std::string& n : c.fed)
    connections += std::string(connections.empty() ? "" : ", ") + R"({"from": "data", "to": ")" +
                   n + R"(.QuilloData"})";
  if (!c.connections.empty()) connections += (connections.empty() ? "" : ", ") + c.connections;
  const std::string data =
      c.geometries == "[]"
          ? ""
          : R"({"name": "data", "type": "QuilloGetData", "values": {"Geometry": "g"}}, )";
  return R"({"camera": )" + c.camera + R"(, "geometries": )" + c.geometries + R"(, "nodes": [)" +
         data + c.nodes + R"(], "connections": [)" + connections +
         R"(], "outputs": [
           {"type": "png", "file": "lines.png", "width": )" +
         std::to_string(kWidth) + R"(, "height": )" + std::to_string(kHeight) +
         R"(, "show": [], "lineWidth": 2},
           {"type": "svg", "file": "lines.svg", "width": )" +
         std::to_string(kWidth) + R"(, "height": )" + std::to_string(kHeight) +
         R"(, "hidden": "show", "lines": [")" + c.svgLines + R"("]}]})";
}

class LinePictures : public SceneTest {};

TEST_F(LinePictures, LinesAreDrawnAlongTheFeatureEdges) {
  write("triangle.obj", "v -1 0 -1\nv 1 0 -1\nv 0 0 1\nf 1 2 3\n");
  for (const PictureCase& c : pictureCases()) {
    SCOPED_TRACE(c.name);
    const qhost::Scene scene = parse(sceneText(c));
    qhost::RunOptions options;
    options.outDir = (dir / "out").string();
    qhost::runScene(scene, app, plugin, options);
    const qhost::CameraProjection view(scene.camera, kWidth, kHeight);
    const Projection project = [&view](const Vec3& p, double& px, double& py) {
      const double point[3] = {p.x, p.y, p.z};
      double depth = 0;
      return view.project(point, px, py, depth);
    };

    // The viewport: every edge covered with no gap wider than a pixel, corners included. Lines
    // 2 pixels wide are dark also where they fall between two pixel centres.
    const qhost::Image image = qhost::readPng((dir / "out" / "lines.png").string());
    if (c.pixels) {
      EXPECT_TRUE(darkExactlyAlong(image, project, c.along, 2.5, false, 0.5));
    }

    // The SVG: its strokes cover the edges and stray nowhere else, and none turns back.
    const std::vector<SvgPath> paths = svgPaths(read(dir / "out" / "lines.svg"));
    if (c.paths) {
      EXPECT_EQ(paths.size(), c.paths);
    }
    size_t closed = 0;
    for (const SvgPath& p : paths) {
      closed += p.closed;
      EXPECT_EQ(p.subpaths.size(), 1u) << "a line is one connected stroke";
      EXPECT_FALSE(turnsBack(p));
    }
    EXPECT_EQ(closed, c.closedPaths);
    std::vector<PixelSegment> expected;
    for (const Segment& s : c.along) {
      PixelSegment e{};
      ASSERT_TRUE(project(s.a, e.a.x, e.a.y) && project(s.b, e.b.x, e.b.y));
      expected.push_back(e);
    }
    Pixel where{};
    EXPECT_LE(farthest(expected, strokes(paths), where), 1.0)
        << "nothing drawn near (" << where.x << ", " << where.y << ")";
    EXPECT_LE(farthest(strokes(paths), expected, where), 1.0)
        << "a stroke at (" << where.x << ", " << where.y << ") lies off the edges";
  }
}

// The png output draws with its lineWidth and is opaque everywhere.
TEST_F(LinePictures, ThePictureTakesItsLineWidthAndIsOpaque) {
  const std::string scene = R"({"camera": )" + std::string(kObliqueCamera) + R"(,
    "geometries": [{"name": "g", "quad": {"size": 2}}],
    "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "g"}},
              {"name": "lines", "type": "QuilloBoundary"}],
    "connections": [{"from": "data", "to": "lines"}],
    "outputs": [{"type": "png", "file": "lines.png", "width": 200, "height": 150, "show": [],
                 "lineWidth": LINEWIDTH}]})";
  auto dark = [&](const char* width) {
    std::string text = scene;
    text.replace(text.find("LINEWIDTH"), 9, width);
    run(text);
    const qhost::Image image = qhost::readPng((dir / "out" / "lines.png").string());
    int n = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      EXPECT_EQ(image.rgba[i + 3], 255) << "pixel " << i / 4;
      n += isDark(&image.rgba[i]);
    }
    return n;
  };
  const int thin = dark("1"), wide = dark("4");
  EXPECT_GT(thin, 0);
  EXPECT_GT(wide, 3 * thin);
}

}  // namespace
}  // namespace qtest
