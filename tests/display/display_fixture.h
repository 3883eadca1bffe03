// Fixtures of the display tests: a viewport driving the display callback and pass linked into
// the test, hand-made line sets, and checks of where dark pixels lie.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/shape_manager.h"
#include "harness/display_defs.h"
#include "host/render/viewport.h"
#include "host/runtime/host_app.h"
#include "lines/line_set.h"
#include "tests/support/picture_checks.h"

namespace qtest {

// Appends a line through `points` to `set` and counts its points.
void addLine(quillo::QLLineSet& set, const std::vector<Vec3>& points);
// Appends a line whose points stand for `pieces` (position the middle of a piece, direction
// along it, every second one reversed, length its length) and counts its points.
void addPieceLine(quillo::QLLineSet& set, const std::vector<Segment>& pieces, bool closed = false);
// The segments the lines of `set` are made of (none for a line of one point).
std::vector<Segment> segmentsOf(const quillo::QLLineSet& set);

// darkExactlyAlong of tests/support/picture_checks.h, projected by the viewport.
::testing::AssertionResult darkExactlyAlong(const qhost::Image& image, const qhost::Viewport& view,
                                            const std::vector<Segment>& segments,
                                            double margin = 2.0, bool anyDrawing = false);

// A host application, the in-process display callback in a 128 x 128 viewport (no pass, no
// scene mesh, the default look-at camera: the XY plane seen from z = 10), and an empty
// shape registry. The registry is emptied again when the viewport closes (Term).
class DrawerViewport : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers a line shape for `set` with the registry; returns the shape.
  quillo::QLGLLine* showLines(quillo::QLLineSet& set);
  quillo::QLShapeManager& shapes() { return quillo::QLShapeManager::instance(); }
  size_t logMark() const { return app.logCount(); }
  size_t countLog(const std::string& text, size_t from = 0) const {
    return app.countLines(text, from);
  }

  qhost::HostApp app;
  qhost::DisplayDef drawer = drawerDef();
  std::unique_ptr<qhost::Viewport> viewport;
};

}  // namespace qtest
