// Welding across parts ("weld": true): parts that share positions become one, so their seam
// is no boundary; parts apart stay apart.
#include <string>

#include "tests/host/scene/scene_fixture.h"

namespace qtest {
namespace {

// A unit cube as two parts of three faces each, every part with its own vertices: the faces
// -x, -y, -z and the faces +x, +y, +z. Each part alone is open along six edges.
const char* kSplitCube = R"(o low
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 0 1 1
f 1 4 3 2
f 1 2 6 5
f 1 5 7 4
o high
v 1 1 1
v 1 0 1
v 1 0 0
v 1 1 0
v 0 1 1
v 0 1 0
v 0 0 1
f 8 9 10 11
f 8 11 13 12
f 8 12 14 9
)";

using Weld = SceneTest;

TEST_F(Weld, PartsThatShareTheirSeamBecomeOneClosedPiece) {
  write("split_cube.obj", kSplitCube);
  struct Case {
    std::string geometry;
    size_t subGeometries, points, boundaryEdges;
  };
  const Case cases[] = {
      {R"("file": "split_cube.obj")", 2, 14, 12},
      {R"("file": "split_cube.obj", "weld": false)", 2, 14, 12},
      {R"("file": "split_cube.obj", "weld": true)", 0, 8, 0},
      // Merged parts weld alike; the geometry's own placement comes after.
      {R"("merge": [{"file": "split_cube.obj"}], "weld": true, "scale": 2)", 0, 8, 0},
      // Boxes that pass through each other share no point: they stay two parts.
      {R"("file": ")" + std::string(QUILLO_SOURCE_DIR) + R"(/examples/meshes/two_boxes.obj",
         "weld": true)",
       2, 16, 0},
  };
  for (const Case& c : cases) {
    const std::string scene = R"({
      "geometries": [{"name": "g", )" +
                              c.geometry + R"(}],
      "nodes": [
        {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "g"}},
        {"name": "boundary", "type": "QuilloBoundary"}
      ],
      "connections": [{"from": "data", "to": "boundary.QuilloData"}],
      "outputs": [{"type": "json", "node": "boundary"}]
    })";
    const qhost::Scene parsed = parse(scene);
    const qhost::Mesh& mesh = parsed.geometries[0].mesh;
    EXPECT_EQ(mesh.subGeometries.size(), c.subGeometries) << c.geometry;
    EXPECT_EQ(mesh.pointCount(), c.points) << c.geometry;
    run(scene);
    // A boundary line point stands for one open edge.
    EXPECT_EQ(readJson("boundary.json")["QuilloLine"]["Position"].size(), c.boundaryEdges)
        << c.geometry;
  }
  EXPECT_NE(refusal(R"({"geometries": [{"name": "g", "box": {}, "weld": 1}], "nodes": []})"), "");
}

}  // namespace
}  // namespace qtest
