// Checks of where the pixels of a picture lie: dark along projected world segments, and
// nothing drawn away from them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/render/png_writer.h"

namespace qtest {

struct Vec3 {
  double x, y, z;
};
// A world segment from a to b.
struct Segment {
  Vec3 a, b;
};

// Pixel coordinates of a world point (x to the right, y downwards); false when it does not lie
// in front of the camera.
using Projection = std::function<bool(const Vec3& point, double& px, double& py)>;

// A pixel no drawing touched.
bool isBackground(const uint8_t* px);
// A pixel of a black line: every channel below 128.
bool isDark(const uint8_t* px);
// Number of pixels that are not background.
int touchedPixels(const qhost::Image& image);

// Checks that every segment, projected by `project`, has a dark pixel within a pixel of every
// point along it (1 pixel steps, leaving out `ends` pixels at either end), and that every pixel
// whose centre lies farther than `margin` pixels from all segments is background (with
// `anyDrawing`: is not dark, so that a drawn scene may lie around the lines). Failures name the
// pixel.
::testing::AssertionResult darkExactlyAlong(const qhost::Image& image, const Projection& project,
                                            const std::vector<Segment>& segments,
                                            double margin = 2.0, bool anyDrawing = false,
                                            double ends = 2.0);

}  // namespace qtest
