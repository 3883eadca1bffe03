// The display pass with the display callback in a viewport: life cycle, material listing,
// render requests and the picture they make.
#include "host/mesh/mesh_gen.h"
#include "tests/display/display_fixture.h"

namespace qtest {
namespace {

// Tests call open() themselves instead of finding a viewport ready, so that materials and the
// camera can be set first.
class PassViewport : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so shapes left by an earlier test would be
  // counted and drawn here.
  void SetUp() override { quillo::QLShapeManager::instance().ClearShapes(); }
  void open() {
    viewport = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{&pass},
                                                 std::vector<qhost::DisplayDef*>{&drawer}, options);
  }
  std::vector<std::string> logSince(size_t mark) const {
    std::vector<std::string> out;
    for (const qhost::LogLine& l : app.logSince(mark)) out.push_back(l.text);
    return out;
  }

  qhost::HostApp app;
  qhost::DisplayDef pass = passDef();
  qhost::DisplayDef drawer = drawerDef();
  qhost::ViewportOptions options;
  // Being declared last, it is destroyed first: it was given pointers to pass and drawer, and
  // closing it still writes to the log of app.
  std::unique_ptr<qhost::Viewport> viewport;
};

TEST_F(PassViewport, LifeCycleRunsAroundTheViewport) {
  open();
  EXPECT_TRUE(pass.sequencerRegistered);
  EXPECT_EQ(pass.flags, 0);
  EXPECT_EQ(pass.kind, 5);
  EXPECT_EQ(pass.viewMode, 20);
  EXPECT_EQ(pass.owner, "QuilloPass");
  // The drawer's Init runs before anything that belongs to a viewport, and then the pass instance
  // precedes the drawer instance. The whole log is compared, so an added, lost or reordered line
  // fails.
  const std::vector<std::string> opened = {"Init Quillo GL Drawer Called", "Nb Materials found : 0",
                                           "QuilloPass Init Instance Called...",
                                           "QuilloGLDrawer_InitInstance Called"};
  EXPECT_EQ(logSince(0), opened);
  const size_t mark = app.logCount();
  viewport.reset();
  // Closing runs in the reverse order: the drawer's instance ends before that of the pass, and the
  // drawer's Term comes last.
  const std::vector<std::string> closed = {"QuilloGLDrawer_TermInstance Called",
                                           "QuilloPass Term Instance Called...",
                                           "QuilloGLDrawer_Term Called"};
  EXPECT_EQ(logSince(mark), closed);
}

// Init and Term belong to the callback and the pass, InitInstance and TermInstance to each
// viewport.
TEST_F(PassViewport, TwoViewportsShareOneInitAndOneTerm) {
  open();
  auto second = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{&pass},
                                                  std::vector<qhost::DisplayDef*>{&drawer});
  const std::vector<std::string> openedBoth = {"Init Quillo GL Drawer Called",
                                               "Nb Materials found : 0",
                                               "QuilloPass Init Instance Called...",
                                               "QuilloGLDrawer_InitInstance Called",
                                               "Nb Materials found : 0",
                                               "QuilloPass Init Instance Called...",
                                               "QuilloGLDrawer_InitInstance Called"};
  EXPECT_EQ(logSince(0), openedBoth);

  quillo::QLLineSet set;
  addLine(set, {{-3, 0, 0}, {3, 0, 0}});
  quillo::QLShapeManager& shapes = quillo::QLShapeManager::instance();
  set.shapeId = static_cast<uint32_t>(shapes.GetUniqueId());
  shapes.AddShape(new quillo::QLGLLine(&set));

  size_t mark = app.logCount();
  viewport.reset();
  const std::vector<std::string> instanceOnly = {"QuilloGLDrawer_TermInstance Called",
                                                 "QuilloPass Term Instance Called..."};
  EXPECT_EQ(logSince(mark), instanceOnly);
  // The shape has to outlive the first viewport, because the registry is emptied in the last Term
  // and not at the end of an instance.
  EXPECT_EQ(shapes.shapeCount(), 1);

  mark = app.logCount();
  second.reset();
  std::vector<std::string> last = instanceOnly;
  last.push_back("QuilloGLDrawer_Term Called");
  EXPECT_EQ(logSince(mark), last);
  EXPECT_EQ(shapes.shapeCount(), 0);
}

TEST_F(PassViewport, EveryRedrawListsTheShadersOfEveryMaterial) {
  app.addMaterial("Phong", {"Phong", "Image", "Bump"});
  app.addMaterial("Lambert", {"Lambert", "Fractal", "Ambient"});
  open();
  const std::vector<std::string> listing = {"Nb Materials found : 2",
                                            "Sources.Materials.DefaultLib.Phong.Phong",
                                            "Sources.Materials.DefaultLib.Phong.Image",
                                            "Sources.Materials.DefaultLib.Phong.Bump",
                                            "Sources.Materials.DefaultLib.Lambert.Lambert",
                                            "Sources.Materials.DefaultLib.Lambert.Fractal",
                                            "Sources.Materials.DefaultLib.Lambert.Ambient"};
  for (int redraw = 0; redraw < 2; ++redraw) {
    // The mark is taken after open(), whose own listing is thus left out, and anew for each
    // redraw. An equal second log shows that the materials are listed again every time.
    const size_t mark = app.logCount();
    viewport->redraw();
    EXPECT_EQ(logSince(mark), listing);
  }
}

TEST_F(PassViewport, AsksForShadedWireframeThenTheSelectionShaded) {
  open();
  qhost::SceneObject& cube =
      viewport->addMesh("cube", std::make_shared<qhost::Mesh>(qhost::makeBox(2, 2, 2)));
  for (size_t selected : {0u, 1u}) {
    SCOPED_TRACE(selected);
    app.selected().clear();
    if (selected) app.selected().push_back(&cube);
    viewport->redraw();
    const std::vector<qhost::RenderRequest>& r = viewport->renderRequests();
    // There are three requests after the second redraw as well, so the list starts afresh with
    // each redraw. The third is issued and drawn even when the selection is empty, with an object
    // count of 0.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].list);
    EXPECT_EQ(r[0].viewMode, 21);
    EXPECT_EQ(r[0].flags, 2);
    EXPECT_FALSE(r[1].list);
    EXPECT_EQ(r[1].viewMode, 15);
    EXPECT_EQ(r[1].flags, 2);
    EXPECT_TRUE(r[2].list);
    EXPECT_EQ(r[2].viewMode, 21);
    EXPECT_EQ(r[2].objectCount, static_cast<int>(selected));
    for (const qhost::RenderRequest& q : r) EXPECT_TRUE(q.drawn);
  }
}

// Channels of the pixel at the projection of a world point.
const uint8_t* pixelAt(const qhost::Image& image, const qhost::Viewport& view, double x, double y,
                       double z) {
  double px = 0, py = 0;
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
  // pointer. A failed projection is recorded and the lookup goes on.
  EXPECT_TRUE(view.project(x, y, z, px, py));
  return image.pixel(static_cast<int>(px), static_cast<int>(py));
}

TEST_F(PassViewport, PictureShowsTheShadedSceneItsWireframeAndTheSelection) {
  // open() passes the options to the viewport's constructor, so the camera has to be placed before
  // it.
  options.camera.position[0] = 4, options.camera.position[1] = 3, options.camera.position[2] = 6;
  open();
  const qhost::Mesh box = qhost::makeBox(2, 2, 2);
  qhost::SceneObject& cube = viewport->addMesh("cube", std::make_shared<qhost::Mesh>(box));

  const qhost::Image plain = viewport->redraw();
  // The middle of the front face: lit grey.
  const uint8_t* face = pixelAt(plain, *viewport, 0.3, 0.2, 1.0);
  EXPECT_FALSE(isBackground(face));
  EXPECT_NEAR(face[0], face[2], 2);
  EXPECT_GT(face[0], 100);
  // Near the middle of a front edge the wireframe colour shows, bluer than it is red.
  bool wire = false;
  double px = 0, py = 0;
  ASSERT_TRUE(viewport->project(0.0, 1.0, 1.0, px, py));
  // The edge runs in the x direction, so the search goes up and down across it, one pixel either
  // way to allow for rounding.
  for (int dy = -1; dy <= 1; ++dy) {
    const uint8_t* p = plain.pixel(static_cast<int>(px), static_cast<int>(py) + dy);
    // The sum is an int and cannot wrap: red 100 needs a blue of at least 141, and red 230 would
    // need 271, which no pixel has.
    wire = wire || p[2] > p[0] + 40;
  }
  EXPECT_TRUE(wire);
  EXPECT_TRUE(isBackground(plain.pixel(0, 0)));

  app.selected().push_back(&cube);
  const qhost::Image selected = viewport->redraw();
  const uint8_t* chosen = pixelAt(selected, *viewport, 0.3, 0.2, 1.0);
  // Camera and point are the same as before, so the reddish tint, red more than 60 above blue, can
  // come only from the selection.
  EXPECT_GT(chosen[0], chosen[2] + 60);
}

}  // namespace
}  // namespace qtest
