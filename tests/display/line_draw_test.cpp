// QLGLLine and QLGLKDTree drawn by the display callback into a viewport: where the pixels
// land, which path draws them, and the GL state the draw leaves.
#include <GL/gl.h>

#include "display/gl_entry.h"
#include "host/mesh/mesh_gen.h"
#include "support/scene_fixtures.h"
#include "tests/display/display_fixture.h"

namespace qtest {
namespace {

// Each inner vector holds the points of one line, and each becomes a separate line of the set. A
// line with a single point is allowed; it adds no segment to what the picture is checked against.
struct LineCase {
  const char* name;
  std::vector<std::vector<Vec3>> lines;
};

// Every case lies in the XY plane, in view of the default camera.
const LineCase kLineCases[] = {
    {"one bent line", {{{-3, -2, 0}, {2, -2, 0}, {2, 3, 0}}}},
    // Drawn as one strip, the end of the first line would be joined to the start of the second
    // by a stroke through the middle of the picture.
    {"two lines far apart", {{{-4, 3, 0}, {-1, 3, 0}}, {{1, -3, 0}, {4, -3, 0}}}},
    {"lines of 3 and 2 points", {{{-4, 0, 0}, {-3, 2, 0}, {-2, 0, 0}}, {{2, 2, 0}, {4, -2, 0}}}},
    {"a one-point line between two lines",
     {{{-4, -4, 0}, {-4, 4, 0}}, {{0, 0, 0}}, {{4, 4, 0}, {4, -4, 0}}}},
};

// Chooses how the shape reaches GL: Buffers goes through the loaded entry points, Immediate is
// what the draw falls back to once they are cleared.
enum class Path { Buffers, Immediate };

// The fixture opens the viewport and the parameter picks the draw path, so each TEST_P below runs
// once per path with a fresh viewport and registry.
class LineDraw : public DrawerViewport, public ::testing::WithParamInterface<Path> {};

TEST_P(LineDraw, EveryLineIsDrawnOnItsOwnAndNothingElse) {
  // The viewport is already open here and the entry points are set, so clearing them is what
  // forces the other path. The assertion after it confirms the path for both parameters; without
  // it a Buffers run could quietly test the fallback.
  if (GetParam() == Path::Immediate) quillo::clearGLEntryPointsForTesting();
  ASSERT_EQ(quillo::glEntryPointsSet(), GetParam() == Path::Buffers);
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    quillo::QLLineSet set;
    for (const std::vector<Vec3>& line : c.lines) addLine(set, line);
    showLines(set);
    // Taken after the shape is registered, so the counts below cover this redraw and not the
    // messages of registration or of earlier cases.
    const size_t mark = logMark();
    const qhost::Image image = viewport->redraw();
    // For the case with a one-point line, segmentsOf returns just the two outer strokes, so a dark
    // dot at the centre of the picture counts as an error.
    EXPECT_TRUE(darkExactlyAlong(image, *viewport, segmentsOf(set)));
    EXPECT_EQ(countLog(" GL Line Draw Funcxtion Called...", mark), 1u);
    // The message is expected once for the whole set, not once per line: a case with two lines
    // still logs it a single time. On the immediate path it must not appear at all.
    EXPECT_EQ(countLog(" Try to use VAOs & VBOs...", mark), GetParam() == Path::Buffers ? 1u : 0u);
    // The shape reads `set` when it draws, so it must leave the registry before this iteration's
    // set is destroyed. It would also show up in the picture of the next case.
    shapes().ClearShapes();
  }
}

// `pieces` is what the points are made from and `drawn` is what must appear. They are kept apart
// because a closed line also gets a stroke that belongs to no piece.
struct PieceCase {
  const char* name;
  std::vector<Segment> pieces;
  bool closed;
  std::vector<Segment> drawn;  // where the line lies
};

// The draw has to recover the ends from middle, direction and length. In the first case the pieces
// have middles (-2, -3, 0) and (0, 0, 0) with lengths 4 and 6. One of the two directions is
// reversed, yet the line must still run (-4, -3), (0, -3), (0, 3).
const PieceCase kPieceCases[] = {
    {"edges around a corner",
     {{{-4, -3, 0}, {0, -3, 0}}, {{0, -3, 0}, {0, 3, 0}}},
     false,
     {{{-4, -3, 0}, {0, -3, 0}}, {{0, -3, 0}, {0, 3, 0}}}},
    {"one edge", {{{-4, 2, 0}, {4, -2, 0}}}, false, {{{-4, 2, 0}, {4, -2, 0}}}},
    // Three pieces of a closed triangle whose last point is a dot at the last crossing: the
    // loop draws the missing side.
    {"a closed line whose ends do not meet",
     {{{-4, -3, 0}, {4, -3, 0}}, {{4, -3, 0}, {0, 4, 0}}, {{0, 4, 0}, {0, 4, 0}}},
     true,
     {{{-4, -3, 0}, {4, -3, 0}}, {{4, -3, 0}, {0, 4, 0}}, {{0, 4, 0}, {-4, -3, 0}}}},
};

// A line joined through the stored positions would cut the corner from middle to middle, and a
// lone piece would give no line at all. Both would fail the comparison with `drawn`.
TEST_P(LineDraw, EachLineRunsAlongThePiecesOfItsPoints) {
  if (GetParam() == Path::Immediate) quillo::clearGLEntryPointsForTesting();
  for (const PieceCase& c : kPieceCases) {
    SCOPED_TRACE(c.name);
    quillo::QLLineSet set;
    addPieceLine(set, c.pieces, c.closed);
    showLines(set);
    EXPECT_TRUE(darkExactlyAlong(viewport->redraw(), *viewport, c.drawn));
    shapes().ClearShapes();
  }
}

// Both tests of the suite run for each value. The name function makes the instances end in Buffers
// or Immediate; without it they would carry the bare indices 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothPaths, LineDraw, ::testing::Values(Path::Buffers, Path::Immediate),
                         [](const ::testing::TestParamInfo<Path>& path) {
                           return path.param == Path::Buffers ? "Buffers" : "Immediate";
                         });

// Draw is called directly instead of through redraw, so the GL state read afterwards is the state
// the shape itself left.
TEST_F(DrawerViewport, DrawLeavesItsStateAndDrawsWithTheLineWidthItFinds) {
  quillo::QLLineSet set;
  addLine(set, {{-4, 0, 0}, {4, 0, 0}});
  quillo::QLGLLine* shape = showLines(set);

  viewport->beginFrame();
  glLineWidth(5.0f);
  shape->Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  GLfloat size = 0, width = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  glGetFloatv(GL_LINE_WIDTH, &width);
  // GL starts with a point size of 1, so 32 can only come from a change made after the context was
  // created. The line width was 5 before the call, so 1 shows that the draw resets it.
  EXPECT_EQ(size, 32.0f);
  EXPECT_EQ(width, 1.0f);
  GLint arrayBuffer = -1, vertexArray = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  // A buffer left bound would make later client array pointers be read as offsets into it, so both
  // bindings have to be back at zero for whatever draws next.
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(vertexArray, 0);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  const qhost::Image wide = viewport->readPixels();

  // The same line at the width the draw leaves behind.
  viewport->beginFrame();
  shape->Draw();
  const qhost::Image thin = viewport->readPixels();

  // The line is horizontal and crosses the middle column, so the number of non-background pixels
  // in that column is its thickness.
  auto columnCoverage = [](const qhost::Image& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y) n += !isBackground(image.pixel(image.width / 2, y));
    return n;
  };
  // The first draw must use the width of 5 set by the caller, the second the width of 1 left
  // behind. The ranges do not overlap, so the two widths cannot be confused, while rasterization
  // may still vary by a pixel or so.
  EXPECT_GE(columnCoverage(wide), 5);
  EXPECT_LE(columnCoverage(thin), 3);
  EXPECT_GE(columnCoverage(thin), 1);
}

TEST_F(DrawerViewport, EmptyAndMissingLineSetsDrawNothing) {
  quillo::QLLineSet empty;
  showLines(empty);
  shapes().AddShape(new quillo::QLGLLine(nullptr));
  const size_t mark = logMark();
  const qhost::Image image = viewport->redraw();
  EXPECT_EQ(touchedPixels(image), 0);
  // Both shapes get their draw call, one of them is logged as invalid, and neither gets as far as
  // setting up buffers.
  EXPECT_EQ(countLog(" GL Line Draw Funcxtion Called...", mark), 2u);
  EXPECT_EQ(countLog("OGL Line is invalid...", mark), 1u);
  EXPECT_EQ(countLog(" Try to use VAOs & VBOs...", mark), 0u);
}

// The shape is registered once, while the set is still empty, and never again. Later pictures can
// match only if each draw reads the set anew.
TEST_F(DrawerViewport, LineSetsAreRedrawnAsTheyChange) {
  quillo::QLLineSet set;
  showLines(set);
  EXPECT_EQ(touchedPixels(viewport->redraw()), 0);
  addLine(set, {{-3, 1, 0}, {3, 1, 0}});
  EXPECT_TRUE(darkExactlyAlong(viewport->redraw(), *viewport, segmentsOf(set)));
  set.clear();
  // The new line has two points like the old one, so a draw that noticed nothing but a changed
  // point count would still show the old horizontal line.
  addLine(set, {{1, -3, 0}, {1, 3, 0}});
  EXPECT_TRUE(darkExactlyAlong(viewport->redraw(), *viewport, segmentsOf(set)));
}

TEST_F(DrawerViewport, TreeViewDrawsEveryPointOfItsGeometry) {
  const qhost::Mesh mesh = qhost::translated(qhost::makeBox(4, 4, 0.5), 0.5, 0.25, 0);
  MeshArrays arrays(mesh);
  quillo::QLGeometry geometry;
  ASSERT_TRUE(geometry.rebuild(arrays));
  shapes().AddShape(new quillo::QLGLKDTree(&geometry));
  shapes().AddShape(new quillo::QLGLKDTree(nullptr));

  const size_t mark = logMark();
  const qhost::Image image = viewport->redraw();
  // Both tree shapes are called, but the one without a geometry must stop before the drawing
  // message.
  EXPECT_EQ(countLog("QLGLKDTree Draw Called...", mark), 2u);
  EXPECT_EQ(countLog("Drawing GL KDTree...", mark), 1u);
  EXPECT_EQ(countLog("Leaf Node have 0 Points Inside", mark), 1u);

  std::vector<std::pair<double, double>> projected;
  // Positions are a flat x, y, z array, hence the stride of 3. The projected places are kept for
  // the reverse check below: first each point must have a dark pixel, then each drawn pixel must
  // have a point.
  for (uint32_t i = 0; i < mesh.pointCount(); ++i) {
    const double* p = mesh.positions.data() + 3 * i;
    double x = 0, y = 0;
    ASSERT_TRUE(viewport->project(p[0], p[1], p[2], x, y));
    projected.push_back({x, y});
    bool dark = false;
    // Looks at the 3 x 3 pixels around the projected place, since rasterization may put the dot
    // one pixel off.
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const int px = static_cast<int>(x) + k, py = static_cast<int>(y) + j;
        dark = dark || isDark(image.pixel(px, py));
      }
    EXPECT_TRUE(dark) << "point " << i << " at (" << x << ", " << y << ")";
  }
  // The root's box is collapsed, so the points are all there is.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (isBackground(image.pixel(x, y))) continue;
      bool nearPoint = false;
      // Pixel centres lie at +0.5. For a point projected to x = 40.2, columns 39, 40 and 41 pass
      // with distances 0.7, 0.3 and 1.3, while column 38 is 1.7 away and fails. The same holds for
      // rows.
      for (const auto& p : projected)
        nearPoint =
            nearPoint || (std::abs(x + 0.5 - p.first) < 1.5 && std::abs(y + 0.5 - p.second) < 1.5);
      EXPECT_TRUE(nearPoint) << "pixel (" << x << ", " << y << ")";
    }
}

}  // namespace
}  // namespace qtest
