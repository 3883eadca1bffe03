// The host's offscreen viewport: argument checks, where the scene lands, render requests it
// refuses, and its pictures as PNG files.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/mesh/mesh_gen.h"
#include "support/scratch_dir.h"
#include "tests/display/display_fixture.h"

namespace qtest {
namespace {

namespace fs = std::filesystem;

class HostViewport : public ::testing::Test {
 protected:
  // As a fixture member the host exists before the test body runs and outlives each viewport
  // created there.
  qhost::HostApp app;
};

TEST_F(HostViewport, RejectsBadSizesAndCameras) {
  // The first three pairs have one bad side next to a valid 16, so neither dimension can go
  // unchecked behind the other.
  for (auto size : {std::pair{0, 16}, std::pair{16, 0}, std::pair{4097, 16}, std::pair{-1, -1}}) {
    qhost::ViewportOptions o;
    o.width = size.first, o.height = size.second;
    EXPECT_THROW(qhost::Viewport({}, {}, o), std::invalid_argument);
  }
  qhost::ViewportOptions o;
  o.camera.fov = 0;
  EXPECT_THROW(qhost::Viewport({}, {}, o), std::invalid_argument);
  // Resetting to the defaults undoes the previous bad value, so each throw is caused by the one
  // field set after it.
  o = {};
  o.camera.nearDist = 0;
  EXPECT_THROW(qhost::Viewport({}, {}, o), std::invalid_argument);
  o = {};
  o.camera.target[2] = 10;  // on the camera
  EXPECT_THROW(qhost::Viewport({}, {}, o), std::invalid_argument);
  // NaN needs its own case: every ordered comparison with it is false, so a plain "width <= 0"
  // test would let it through.
  for (float width : {0.0f, -1.0f, std::nanf("")}) {
    o = {};
    o.lineWidth = width;
    EXPECT_THROW(qhost::Viewport({}, {}, o), std::invalid_argument) << width;
  }
}

TEST_F(HostViewport, ASceneQuadCoversExactlyItsProjection) {
  qhost::ViewportOptions o;
  o.width = 96, o.height = 64;
  // Matches the image, 96 / 64 = 1.5.
  o.camera.aspect = 1.5;
  o.camera.position[0] = 1, o.camera.position[2] = 8;
  qhost::Viewport view({}, {}, o);
  // The quad of mesh_gen lies in the XZ plane; turned to face +Z, 3 x 2 units.
  const qhost::Mesh quad = qhost::rotated(qhost::makeQuad(1.0), 1, 0, 0, 90);
  qhost::Mesh rect = quad;
  // The unit quad reaches 0.5 to each side of the origin, so scaling x by 3 and y by 2 puts its
  // corners at 1.5 and 1.0, the points projected below.
  for (size_t i = 0; i < rect.positions.size(); i += 3)
    rect.positions[i] *= 3, rect.positions[i + 1] *= 2;
  view.addMesh("rect", std::make_shared<qhost::Mesh>(rect));
  const qhost::Image image = view.redraw();
  ASSERT_EQ(image.width, 96);
  ASSERT_EQ(image.height, 64);

  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The top left corner gives the smaller pixel coordinates, since image rows run downwards; the
  // comparisons below rely on x0 < x1 and y0 < y1.
  ASSERT_TRUE(view.project(-1.5, 1.0, 0, x0, y0));
  ASSERT_TRUE(view.project(1.5, -1.0, 0, x1, y1));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // Pixels are judged by their centres. Those within one pixel of an edge are neither inside
      // nor outside and go unchecked, because rounding may settle them either way.
      const bool inside = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
      const bool outside = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
      if (inside) {
        EXPECT_FALSE(isBackground(image.pixel(x, y))) << x << ", " << y;
      } else if (outside) {
        EXPECT_TRUE(isBackground(image.pixel(x, y))) << x << ", " << y;
      }
    }
  EXPECT_EQ(view.renderRequests().size(), 1u);  // no pass: the host draws the scene itself
}

TEST_F(HostViewport, UnknownViewModesAndLateRegistrationsFail) {
  qhost::Viewport view({}, {});
  view.addMesh("cube", std::make_shared<qhost::Mesh>(qhost::makeBox(2, 2, 2)));
  view.beginFrame();
  EXPECT_EQ(view.renderSceneUsingMode(99, 2), XSI::CStatus(XSI::CStatus::InvalidArgument));
  EXPECT_EQ(view.renderListUsingMode(XSI::CRefArray(), 7),
            XSI::CStatus(XSI::CStatus::InvalidArgument));
  EXPECT_EQ(touchedPixels(view.readPixels()), 0);
  // Refused requests are still recorded, in call order, but marked as not drawn.
  ASSERT_EQ(view.renderRequests().size(), 2u);
  EXPECT_FALSE(view.renderRequests()[0].drawn);
  EXPECT_EQ(view.registerDisplayCallback("Late", 0, 6, 20, "QuilloPass"),
            XSI::CStatus(XSI::CStatus::Unexpected));
}

TEST_F(HostViewport, NullDefinitionsAreSkipped) {
  auto view = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{nullptr},
                                                std::vector<qhost::DisplayDef*>{nullptr});
  EXPECT_EQ(touchedPixels(view->redraw()), 0);
  // Destroys the viewport before the log is read, so that a message logged during its teardown
  // would be counted too.
  view.reset();
  EXPECT_EQ(app.logCount(), 0u);
}

TEST_F(HostViewport, PicturesRoundTripThroughPngFiles) {
  qhost::Viewport view({}, {});
  view.addMesh("sphere", std::make_shared<qhost::Mesh>(qhost::makeUVSphere(3, 12, 8)));
  const qhost::Image image = view.redraw();
  const fs::path dir = makeScratchDir("display_png");
  const std::string path = (dir / "sphere.png").string();
  qhost::writePng(path, image);
  // A finished write must leave no file under the temporary name beside the picture.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  const qhost::Image back = qhost::readPng(path);
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_TRUE(back.rgba == image.rgba);

  EXPECT_THROW(qhost::writePng((dir / "missing" / "x.png").string(), image), std::runtime_error);
  EXPECT_THROW(qhost::writePng(path, qhost::Image{}), std::invalid_argument);
  // One byte short, so the pixel data no longer fills width x height. Bad images give
  // invalid_argument, while file trouble gives runtime_error.
  qhost::Image truncated = image;
  truncated.rgba.pop_back();
  EXPECT_THROW(qhost::writePng(path, truncated), std::invalid_argument);
  const std::string text = (dir / "text.png").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before readPng opens it.
  std::ofstream(text) << "not a picture";
  EXPECT_THROW(qhost::readPng(text), std::runtime_error);
  EXPECT_THROW(qhost::readPng((dir / "absent.png").string()), std::runtime_error);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qtest
