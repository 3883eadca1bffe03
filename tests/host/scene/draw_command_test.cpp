// quillo-host draw: a model drawn in one command, the scene it saves, and its options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_host.h"
#include "support/scratch_dir.h"
#include "support/svg_paths.h"

namespace qtest {
namespace {

namespace fs = std::filesystem;

std::string meshes() {
  return std::string(QUILLO_SOURCE_DIR) + "/examples/meshes";
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class DrawCommand : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeScratchDir("draw"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The x and y extent of the paths of a class in an SVG: {min x, max x, min y, max y}; `closed`
// tells whether one of them ends with Z. Paths are "M x y L x y ... [Z]".
std::vector<double> pathExtent(const std::string& svg, const std::string& cls, bool& closed) {
  std::vector<double> e = {INFINITY, -INFINITY, INFINITY, -INFINITY};
  closed = false;
  for (const SvgPathElement& p : svgPathElements(svg)) {
    if (p.cls != cls) continue;
    std::string d = p.d;
    closed = closed || d.find('Z') != std::string::npos;
    for (char& c : d)
      if (c == 'M' || c == 'L' || c == 'Z') c = ' ';
    std::istringstream in(d);
    for (double x = 0, y = 0; in >> x >> y;) {
      e[0] = std::min(e[0], x), e[1] = std::max(e[1], x);
      e[2] = std::min(e[2], y), e[3] = std::max(e[3], y);
    }
  }
  return e;
}

// A sphere drawn with its defaults: one svg named after it in the current folder, holding its
// outline as one closed silhouette that the framing centres and spreads over the picture.
TEST_F(DrawCommand, DrawsTheVisibleOutlineOfAModel) {
  const HostResult r = runHost("draw '" + meshes() + "/uv_sphere.obj'", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("wrote " + (dir / "uv_sphere.svg").string() + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("camera: position ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", fov 60, near "), std::string::npos) << r.out;
  const std::string svg = readFile(dir / "uv_sphere.svg");
  EXPECT_NE(svg.find("width=\"800\" height=\"600\""), std::string::npos);
  EXPECT_NE(svg.find("stroke-width=\"1.5\""), std::string::npos);
  bool closed = false;
  const std::vector<double> e = pathExtent(svg, "silhouette visible", closed);
  EXPECT_TRUE(closed) << svg;
  // A sphere's outline is as high as it is wide, and fills most of the picture's height.
  EXPECT_NEAR((e[0] + e[1]) / 2, 400, 10);
  EXPECT_NEAR((e[2] + e[3]) / 2, 300, 10);
  EXPECT_GT(e[3] - e[2], 0.75 * 600);
  EXPECT_NEAR(e[1] - e[0], e[3] - e[2], 0.05 * 600);
  // No hidden line of the back of the sphere is drawn.
  EXPECT_EQ(svg.find(" hidden\""), std::string::npos);
}

// The saved scene, run from anywhere, writes the same files byte for byte.
TEST_F(DrawCommand, TheSavedSceneWritesTheSameFiles) {
  fs::create_directories(dir / "scenes");
  const HostResult r = runHost("draw '" + meshes() + "/two_boxes.obj' '" + meshes() +
                                   "/torus.obj' -o pictures/both.svg -o pictures/both.png "
                                   "--hidden dashed --orbit 2 --save-scene scenes/both.json",
                               dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const HostResult again =
      runHost("run '" + (dir / "scenes/both.json").string() + "' --out again", dir / "scenes");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  for (const char* f : {"both_0001.svg", "both_0002.svg", "both_0001.png", "both_0002.png"}) {
    const std::string drawn = readFile(dir / "pictures" / f);
    EXPECT_FALSE(drawn.empty()) << f;
    EXPECT_EQ(drawn, readFile(dir / "scenes/again" / f)) << f;
  }
  // The scene names the models from its own folder.
  EXPECT_NE(readFile(dir / "scenes/both.json").find("\"file\": \"../"), std::string::npos);
}

TEST_F(DrawCommand, BadOptionsAreRefusedByName) {
  const std::string model = "'" + meshes() + "/box.obj' ";
  struct Case {
    std::string args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {model + "--frobnicate", 2, "draw: unknown option --frobnicate (options: -o, --size, "},
      {"", 1, "draw needs a model file"},
      {model + "--size 800", 1, "--size \"800\": expected WIDTHxHEIGHT"},
      {model + "--size 0x600", 1, "--size \"0x600\": expected WIDTHxHEIGHT"},
      {model + "--lines crease,outline", 1, "--lines: unknown line kind \"outline\""},
      {model + "--hidden maybe", 1, "--hidden \"maybe\": expected remove, dashed or show"},
      {model + "--crease-angle 200", 1, "--crease-angle \"200\": expected a number"},
      {model + "--line-width 0", 1, "--line-width \"0\": expected a number above 0"},
      {model + "--up x", 1, "--up \"x\": expected y or z"},
      {model + "--fov 180", 1, "--fov \"180\""},
      {model + "--direction 1,0", 1, "--direction \"1,0\": expected X,Y,Z"},
      {model + "--direction 0,0,0", 1, "the direction is zero"},
      {model + "--orbit 0", 1, "--orbit \"0\": expected a whole number from 1"},
      {model + "--frames 3-4 --orbit 2", 1, "frames 3-4: draw has 2 frames"},
      {model + "-o box.jpg", 1, "output \"box.jpg\": expected a file ending in .svg, .png or .log"},
      {model + "-o a.svg -o ./a.svg", 1, "is given twice"},
      {model + "-o a.png -o b.png", 1, "-o b.png: draw writes one png (a.png already)"},
      {model + "--size", 1, "option --size needs a value (WxH)"},
      {model + "--save-scene box.txt", 1, "--save-scene box.txt: expected a .json file"},
      {model + "--save-scene nowhere/box.json", 1, "--save-scene nowhere/box.json: no folder "},
      {"'" + meshes() + "/missing.obj'", 1, "missing.obj"},
  };
  for (const Case& c : cases) {
    const HostResult r = runHost("draw " + c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
    EXPECT_TRUE(fs::is_empty(dir)) << c.args << ": a file was written";
  }
}

TEST_F(DrawCommand, HelpListsEveryOptionWithItsDefault) {
  const HostResult r = runHost("draw --help", dir);
  ASSERT_EQ(r.exitCode, 0);
  for (const char* o : {"-o FILE", "--size WxH", "[800x600]", "--lines LIST", "--crease-angle DEG",
                        "[40]", "--hidden MODE", "[remove]", "--smooth", "--no-smooth",
                        "--line-width PX", "[1.5]", "--direction X,Y,Z", "--up y|z", "--fov DEG",
                        "[60]", "--orbit N", "--frames A-B", "--save-scene FILE.json"})
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
}

}  // namespace
}  // namespace qtest
