// Checks of where the pixels of a picture lie.
#include "tests/support/picture_checks.h"

#include <algorithm>
#include <cmath>

namespace qtest {

// Judges a picture by its pixel values: pure white counts as untouched, and dark means that all
// three colour channels are in the lower half. darkExactlyAlong projects the segments to pixels,
// walks along each one looking for dark pixels, then scans the whole picture for drawn pixels too
// far from all of them. It stops at the first miss.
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

// Clamping t makes points beyond an end measure to that end: for (0,0)-(10,0) and the point
// (13,4), t is 1.3, becomes 1, and the distance is 5. A segment of zero length is treated as a
// point.
double distanceToSegment(double x, double y, const Projected& s) {
  const double dx = s.bx - s.ax, dy = s.by - s.ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((x - s.ax) * dx + (y - s.ay) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (s.ax + t * dx), y - (s.ay + t * dy));
}

bool darkNear(const qhost::Image& image, double x, double y) {
  // floor, unlike a plain cast, also rounds negative coordinates down, so -0.5 belongs to pixel -1
  // and not 0.
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  for (int j = cy - 1; j <= cy + 1; ++j)
    for (int i = cx - 1; i <= cx + 1; ++i)
      if (i >= 0 && j >= 0 && i < image.width && j < image.height && isDark(image.pixel(i, j)))
        return true;
  return false;
}

}  // namespace

::testing::AssertionResult darkExactlyAlong(const qhost::Image& image, const Projection& project,
                                            const std::vector<Segment>& segments, double margin,
                                            bool anyDrawing, double ends) {
  std::vector<Projected> projected;
  for (const Segment& s : segments) {
    Projected p{};
    if (!project(s.a, p.ax, p.ay) || !project(s.b, p.bx, p.by))
      return ::testing::AssertionFailure() << "a segment end lies behind the camera";
    projected.push_back(p);
  }
  for (const Projected& s : projected) {
    const double length = std::hypot(s.bx - s.ax, s.by - s.ay);
    // Length 10 with ends 2 samples at 2, 3, ... 8. A segment shorter than 2 * ends gets no sample
    // and passes this part.
    for (double d = ends; d <= length - ends; d += 1.0) {
      const double x = s.ax + (s.bx - s.ax) * d / length, y = s.ay + (s.by - s.ay) * d / length;
      if (!darkNear(image, x, y))
        return ::testing::AssertionFailure() << "no dark pixel near (" << x << ", " << y << ")";
    }
  }
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* px = image.pixel(x, y);
      if (anyDrawing ? !isDark(px) : isBackground(px)) continue;
      // Larger than any distance in a picture, so with no segments the first drawn pixel fails.
      double nearest = 1e9;
      for (const Projected& s : projected)
        nearest = std::min(nearest, distanceToSegment(x + 0.5, y + 0.5, s));
      if (nearest > margin)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is drawn "
                                             << nearest << " pixels away from every line";
    }
  return ::testing::AssertionSuccess();
}

}  // namespace qtest
