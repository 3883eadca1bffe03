// The standard line-art scene: the graph it builds for one or several model files, and what it
// draws when it runs.
#include "host/scene/lineart.h"

#include <string>
#include <vector>

#include "tests/host/scene/scene_fixture.h"

namespace qtest {
namespace {

std::string meshes() {
  return std::string(QUILLO_SOURCE_DIR) + "/examples/meshes";
}

using LineArt = SceneTest;

TEST(LineArtKinds, ParsesListsAndRefusesUnknownOrRepeatedKinds) {
  const qhost::LineKinds k = qhost::parseLineKinds("crease,silhouette");
  EXPECT_TRUE(k.silhouette && k.crease && !k.boundary && !k.intersection);
  EXPECT_EQ(qhost::lineKindsText(k), "silhouette,crease");
  for (const char* bad : {"", "crease,", "creases", "crease,crease"})
    EXPECT_THROW(qhost::parseLineKinds(bad), std::invalid_argument) << '"' << bad << '"';
}

// A node per line kind; several files are the parts of one merged geometry.
TEST_F(LineArt, GraphFollowsTheModelsAndTheLineKinds) {
  struct Case {
    std::vector<std::string> models;
    std::string lines;
    std::vector<std::string> nodes;
  };
  const Case cases[] = {
      {{"a.obj"}, "silhouette,crease,boundary,intersection",
       {"silhouette", "crease", "boundary", "intersection"}},
      {{"a.obj"}, "boundary,silhouette", {"silhouette", "boundary"}},
      {{"a.obj", "b.obj"}, "silhouette,crease,boundary,intersection",
       {"silhouette", "crease", "boundary", "intersection"}},
      {{"a.obj", "b.obj"}, "intersection", {"intersection"}},
  };
  for (const Case& c : cases) {
    qhost::LineArtOptions o;
    o.models = c.models;
    o.lines = qhost::parseLineKinds(c.lines);
    EXPECT_EQ(qhost::lineArtLineNodes(o), c.nodes) << c.lines;
    const nlohmann::ordered_json scene = qhost::lineArtScene(o);
    EXPECT_EQ(scene["nodes"].size(), c.nodes.size() + 1);
    EXPECT_EQ(scene["geometries"][0].contains("merge"), c.models.size() > 1);
  }
  qhost::LineArtOptions o;
  EXPECT_THROW(qhost::lineArtScene(o), std::invalid_argument);  // no model
  o.models = {"a.obj"};
  o.lines = {false, false, false, false};
  EXPECT_THROW(qhost::lineArtScene(o), std::invalid_argument);
  o.lines = {};
  o.outputs = {"a.jpg"};
  EXPECT_THROW(qhost::lineArtScene(o), std::invalid_argument);
  o.outputs = {};
  o.up = "x";
  EXPECT_THROW(qhost::lineArtScene(o), std::invalid_argument);
}

// The scene runs as written: the plate's outline is its boundary, seen whole in the SVG.
TEST_F(LineArt, DrawsAModelFile) {
  qhost::LineArtOptions o;
  o.models = {meshes() + "/l_plate.obj"};
  o.outputs = {"plate.svg", "plate.png"};
  o.orbit = 1;
  run(qhost::lineArtScene(o).dump(2));
  const std::string svg = read(dir / "out" / "plate.svg");
  EXPECT_NE(svg.find("class=\"boundary visible\""), std::string::npos) << svg;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "plate.png"));
}

TEST_F(LineArt, OrbitWritesNumberedFramesAroundTheModel) {
  qhost::LineArtOptions o;
  o.models = {meshes() + "/box.obj"};
  o.outputs = {"box.svg"};
  o.orbit = 4;
  const qhost::Scene scene = parse(qhost::lineArtScene(o).dump());
  ASSERT_EQ(scene.frames.size(), 4u);
  // The last frame stops a quarter turn short of the first.
  EXPECT_DOUBLE_EQ(scene.frames[3].camera.orbitDegrees, 270.0);
  run(qhost::lineArtScene(o).dump());
  for (const char* f : {"box_0001.svg", "box_0004.svg"})
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / f)) << f;
}

TEST(LineArtCamera, SummaryNamesEveryValue) {
  qhost::LookAt c;
  c.position[0] = 1.5;
  c.up[1] = 1;
  EXPECT_EQ(qhost::cameraSummary(c),
            "camera: position [1.5, 0, 10], target [0, 0, 0], up [0, 1, 0], fov 60, near 0.1, "
            "far 1000");
}

}  // namespace
}  // namespace qtest
