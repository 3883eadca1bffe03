// The built plug-in in a viewport: a boundary node's lines drawn along the edges of the scene
// they came from, for as long as the node exists.
#include <filesystem>

#include "host/mesh/mesh_gen.h"
#include "host/render/viewport.h"
#include "support/plugin_graph.h"
#include "support/scratch_dir.h"
#include "tests/display/display_fixture.h"

namespace qtest {
namespace {

// A viewport looking down on the XZ plane from y = 10 (the grids lie in that plane).
qhost::ViewportOptions topView() {
  qhost::ViewportOptions options;
  options.camera.position[0] = 0, options.camera.position[1] = 10, options.camera.position[2] = 0;
  options.camera.up[1] = 0, options.camera.up[2] = -1;
  return options;
}

// The outline of makeGrid(4, 4, 6, 6): what its boundary line is drawn along.
std::vector<Segment> gridOutline() {
  const Vec3 a = {-3, 0, -3}, b = {3, 0, -3}, c = {3, 0, 3}, d = {-3, 0, 3};
  return {{a, b}, {b, c}, {c, d}, {d, a}};
}

// A grid's QuilloBoundary lines, evaluated once.
class PluginViewport : public PluginGraph {
 protected:
  const quillo::QLLineSet* gridBoundary(const std::shared_ptr<const qhost::Mesh>& mesh) {
    const int scene = add("QuilloGetData");
    graph.setGeometry(scene, 0, mesh);
    boundary = add("QuilloBoundary");
    graph.connect(scene, 201, boundary, 0);
    eval({{boundary, 201}});
    return lines(boundary, 201);
  }
  int boundary = 0;
};

TEST_F(PluginViewport, BoundaryLinesLieOnTheMeshTheyCameFrom) {
  qhost::Viewport view(plugin.registration(), topView());
  EXPECT_TRUE(plugin.registration().displayCallbacks[0].sequencerRegistered);

  const auto mesh = std::make_shared<qhost::Mesh>(qhost::makeGrid(4, 4, 6, 6));
  view.addMesh("grid", mesh);
  const quillo::QLLineSet* set = gridBoundary(mesh);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->lines.size(), 1u);
  const std::vector<Segment> segments = gridOutline();

  const size_t mark = logMark();
  const qhost::Image image = view.redraw();
  EXPECT_EQ(countLog(" Try to use VAOs & VBOs...", mark), 1u);
  EXPECT_TRUE(darkExactlyAlong(image, view, segments, 2.0, true));
  // The grid's middle is shaded, not left empty.
  EXPECT_FALSE(isBackground(image.pixel(image.width / 2 + 3, image.height / 2 + 3)));

  const std::filesystem::path dir = makeScratchDir("display");
  const std::string path = (dir / "boundary.png").string();
  qhost::writePng(path, image);
  EXPECT_TRUE(qhost::readPng(path).rgba == image.rgba);
  std::filesystem::remove_all(dir);

  graph.removeNode(boundary);
  EXPECT_TRUE(darkExactlyAlong(view.redraw(), view, {}, 2.0, true));
}

// Closing one viewport runs no Term while another is open: the lines stay drawn there.
TEST_F(PluginViewport, ClosingOneOfTwoViewportsKeepsTheLinesInTheOther) {
  auto first = std::make_unique<qhost::Viewport>(plugin.registration(), topView());
  qhost::Viewport second(plugin.registration(), topView());

  const auto mesh = std::make_shared<qhost::Mesh>(qhost::makeGrid(4, 4, 6, 6));
  const quillo::QLLineSet* set = gridBoundary(mesh);
  ASSERT_NE(set, nullptr);
  const std::vector<Segment> segments = gridOutline();

  first.reset();
  EXPECT_EQ(countLog("QuilloGLDrawer_Term Called"), 0u);
  EXPECT_TRUE(darkExactlyAlong(second.redraw(), second, segments));
}

}  // namespace
}  // namespace qtest
