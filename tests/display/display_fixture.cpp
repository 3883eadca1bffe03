// Fixtures of the display tests.
#include "tests/display/display_fixture.h"

#include <algorithm>
#include <cmath>

#include "display/gl_entry.h"

namespace qtest {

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
    const double sign = i % 2 ? -1.0 : 1.0;
    quillo::QLLinePoint* p = set.newPoint();
    p->position = {float((a.x + b.x) / 2), float((a.y + b.y) / 2), float((a.z + b.z) / 2)};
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
  for (const quillo::QLLine* line : set.lines)
    for (uint32_t i = 1; i < line->points.size(); ++i) {
      const quillo::QLVector3& a = line->points[i - 1]->position;
      const quillo::QLVector3& b = line->points[i]->position;
      out.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}});
    }
  return out;
}

bool isBackground(const uint8_t* px) {
  return px[0] == 255 && px[1] == 255 && px[2] == 255;
}
bool isDark(const uint8_t* px) {
  return px[0] < 128 && px[1] < 128 && px[2] < 128;
}

int touchedPixels(const qhost::Image& image) {
  int n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) n += !isBackground(image.pixel(x, y));
  return n;
}

namespace {

struct Projected {
  double ax, ay, bx, by;
};

double distanceToSegment(double x, double y, const Projected& s) {
  const double dx = s.bx - s.ax, dy = s.by - s.ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((x - s.ax) * dx + (y - s.ay) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (s.ax + t * dx), y - (s.ay + t * dy));
}

bool darkNear(const qhost::Image& image, double x, double y) {
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  for (int j = cy - 1; j <= cy + 1; ++j)
    for (int i = cx - 1; i <= cx + 1; ++i)
      if (i >= 0 && j >= 0 && i < image.width && j < image.height && isDark(image.pixel(i, j)))
        return true;
  return false;
}

}  // namespace

::testing::AssertionResult darkExactlyAlong(const qhost::Image& image, const qhost::Viewport& view,
                                            const std::vector<Segment>& segments, double margin,
                                            bool anyDrawing) {
  std::vector<Projected> projected;
  for (const Segment& s : segments) {
    Projected p{};
    if (!view.project(s.a.x, s.a.y, s.a.z, p.ax, p.ay) ||
        !view.project(s.b.x, s.b.y, s.b.z, p.bx, p.by))
      return ::testing::AssertionFailure() << "a segment end lies behind the camera";
    projected.push_back(p);
  }
  for (const Projected& s : projected) {
    const double length = std::hypot(s.bx - s.ax, s.by - s.ay);
    for (double d = 2.0; d <= length - 2.0; d += 1.0) {
      const double x = s.ax + (s.bx - s.ax) * d / length, y = s.ay + (s.by - s.ay) * d / length;
      if (!darkNear(image, x, y))
        return ::testing::AssertionFailure() << "no dark pixel near (" << x << ", " << y << ")";
    }
  }
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* px = image.pixel(x, y);
      if (anyDrawing ? !isDark(px) : isBackground(px)) continue;
      double nearest = 1e9;
      for (const Projected& s : projected)
        nearest = std::min(nearest, distanceToSegment(x + 0.5, y + 0.5, s));
      if (nearest > margin)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is drawn "
                                             << nearest << " pixels away from every line";
    }
  return ::testing::AssertionSuccess();
}

void DrawerViewport::SetUp() {
  quillo::setGLExtensionsForTesting(nullptr);
  shapes().ClearShapes();
  viewport = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{},
                                               std::vector<qhost::DisplayDef*>{&drawer});
}

void DrawerViewport::TearDown() {
  viewport.reset();
  quillo::setGLExtensionsForTesting(nullptr);
}

quillo::QLGLLine* DrawerViewport::showLines(quillo::QLLineSet& set) {
  auto* shape = new quillo::QLGLLine(&set);
  set.shapeId = static_cast<uint32_t>(shapes().GetUniqueId());
  shapes().AddShape(shape);
  return shape;
}

}  // namespace qtest
