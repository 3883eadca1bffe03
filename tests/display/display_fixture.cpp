// Fixtures of the display tests.
#include "tests/display/display_fixture.h"

#include <cmath>

#include "display/gl_entry.h"

namespace qtest {

// Builds line sets by hand for display tests, reads them back as segments and drives a viewport
// over them. Lines and points are created by the set itself, each point is appended to its line
// and counted in pointCount, and the line is appended last, once complete. The fixture resets the
// GL extension override around each test, and showLines puts a set into the shape registry.
void addLine(quillo::QLLineSet& set, const std::vector<Vec3>& points) {
  quillo::QLLine* line = set.newLine();
  for (const Vec3& v : points) {
    quillo::QLLinePoint* p = set.newPoint();
    p->position = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    line->appendPoint(p);
    ++set.pointCount;
  }
  set.appendLine(line);
}

void addPieceLine(quillo::QLLineSet& set, const std::vector<Segment>& pieces, bool closed) {
  quillo::QLLine* line = set.newLine();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Vec3 &a = pieces[i].a, &b = pieces[i].b;
    // Flipping every second direction tests that drawing does not depend on its sign. A second
    // piece from x = 0 to x = 2 gets position 1, direction -2 and length 2.
    const double sign = i % 2 ? -1.0 : 1.0;
    quillo::QLLinePoint* p = set.newPoint();
    p->position = {float((a.x + b.x) / 2), float((a.y + b.y) / 2), float((a.z + b.z) / 2)};
    // The direction is not normalised: it keeps the length of the piece.
    p->direction = {float(sign * (b.x - a.x)), float(sign * (b.y - a.y)),
                    float(sign * (b.z - a.z))};
    p->length = float(std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                                (b.z - a.z) * (b.z - a.z)));
    line->appendPoint(p);
    ++set.pointCount;
  }
  line->closed = closed;
  set.appendLine(line);
}

std::vector<Segment> segmentsOf(const quillo::QLLineSet& set) {
  std::vector<Segment> out;
  // The closed flag is not read, so a closed line yields no segment from its last point back to
  // its first.
  for (const quillo::QLLine* line : set.lines)
    for (uint32_t i = 1; i < line->points.size(); ++i) {
      const quillo::QLVector3& a = line->points[i - 1]->position;
      const quillo::QLVector3& b = line->points[i]->position;
      out.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}});
    }
  return out;
}

::testing::AssertionResult darkExactlyAlong(const qhost::Image& image, const qhost::Viewport& view,
                                            const std::vector<Segment>& segments, double margin,
                                            bool anyDrawing) {
  // Wrapping the viewport in a Projection makes the call below choose the other overload instead
  // of this one.
  const Projection project = [&view](const Vec3& p, double& px, double& py) {
    return view.project(p.x, p.y, p.z, px, py);
  };
  return darkExactlyAlong(image, project, segments, margin, anyDrawing);
}

void DrawerViewport::SetUp() {
  quillo::setGLExtensionsForTesting(nullptr);
  // The registry is a single shared instance, so shapes left by an earlier test would otherwise be
  // drawn here too.
  shapes().ClearShapes();
  viewport = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{},
                                               std::vector<qhost::DisplayDef*>{&drawer});
}

void DrawerViewport::TearDown() {
  // The viewport goes first, so it closes with whatever extension table the test installed still
  // in place.
  viewport.reset();
  quillo::setGLExtensionsForTesting(nullptr);
}

quillo::QLGLLine* DrawerViewport::showLines(quillo::QLLineSet& set) {
  // The shape is built from the set's address, so the set has to stay alive for as long as the
  // shape may be drawn.
  auto* shape = new quillo::QLGLLine(&set);
  set.shapeId = static_cast<uint32_t>(shapes().GetUniqueId());
  shapes().AddShape(shape);
  return shape;
}

}  // namespace qtest
