// QLCamera: orientation, frustum and the two visibility queries.
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xsi/xsi_math.h"

namespace {

using quillo::QLCamera;
using quillo::QLVector3;

// The layout every matrix here follows: rows 0 to 2 are the images of the axes and elements 12 to
// 14 hold the position. The camera looks along minus the third row, so this one sits at the origin
// facing −Z.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void expectNear(const QLVector3& a, const QLVector3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// fov 90, aspect 1, near 1, far 10 at the origin, looking down −Z.
QLCamera standardCamera() {
  QLCamera c;
  c.set(kIdentity, 90, 1, 1, 10);
  return c;
}

TEST(Camera, NewCamera) {
  // Before set() runs, the quaternion is the identity with its scalar part first, and near is
  // still 0, a value that set() would raise to 0.001.
  QLCamera c;
  EXPECT_TRUE(c.planes.empty());
  EXPECT_EQ(c.orientation[0], 1.0f);
  EXPECT_EQ(c.orientation[1], 0.0f);
  EXPECT_EQ(c.near, 0.0f);
  EXPECT_EQ(c.position, (QLVector3{0, 0, 0}));
}

TEST(Camera, Fov90Frustum) {
  const QLCamera c = standardCamera();
  // This is an ASSERT because planes[4] and planes[5] are indexed below, and a shorter list would
  // be read past its end.
  ASSERT_EQ(c.planes.size(), 6u);
  expectNear(c.forward, {0, 0, -1});
  expectNear(c.right, {1, 0, 0});
  expectNear(c.up, {0, 1, 0});
  // Corners run top left, top right, bottom left, bottom right. With a 90 degree fov the half
  // width equals the depth: 1 at near, 10 at far.
  expectNear(c.nearCorners[0], {-1, 1, -1});
  expectNear(c.nearCorners[1], {1, 1, -1});
  expectNear(c.nearCorners[2], {-1, -1, -1});
  expectNear(c.nearCorners[3], {1, -1, -1});
  expectNear(c.farCorners[3], {10, -10, -10});
  expectNear(c.nearCenter, {0, 0, -1});
  expectNear(c.farCenter, {0, 0, -10});
  EXPECT_EQ(c.containsPoint({0, 0, -5}), 2);
  EXPECT_EQ(c.containsPoint({0, 0, 5}), 0);
  // At depth 5 the frustum reaches only x = 5, so 20 is outside although the depth is in range.
  EXPECT_EQ(c.containsPoint({20, 0, -5}), 0);
  // Every plane normal points into the frustum.
  for (const quillo::QLPlane& p : c.planes) EXPECT_GT(p.distance({0, 0, -5}), 0.0f);
  // Index 4 is the near plane and index 5 the far one, so their inward normals oppose each other.
  expectNear(c.planes[4].normal, {0, 0, -1});
  expectNear(c.planes[5].normal, {0, 0, 1});
}

TEST(Camera, AspectTwoHalvesTheHeight) {
  QLCamera c;
  // The fov spans the width, and the height follows from the aspect: 3 * tan(45°) = 3 across, 3 /
  // 2 = 1.5 up.
  c.set(kIdentity, 90, 2, 3, 30);
  EXPECT_NEAR(c.nearHalfWidth, 3.0f, 1e-5f);
  EXPECT_NEAR(c.nearHalfHeight, 1.5f, 1e-5f);
  EXPECT_NEAR(c.farHalfWidth, 30.0f, 1e-4f);
  EXPECT_NEAR(c.farHalfHeight, 15.0f, 1e-4f);
}

// NaN has to end at the minimum too. Every comparison with NaN is false, so a clamp written as "if
// near < 0.001" would let it through.
TEST(Camera, NearIsAtLeastOneThousandth) {
  const struct {
    float given, used;
  } cases[] = {{0.0f, 0.001f},    {-4.0f, 0.001f},
               {0.0005f, 0.001f}, {std::numeric_limits<float>::quiet_NaN(), 0.001f},
               {0.001f, 0.001f},  {2.5f, 2.5f}};
  for (const auto& c : cases) {
    QLCamera camera;
    camera.set(kIdentity, 60, 1, c.given, 100);
    EXPECT_EQ(camera.near, c.used) << "given " << c.given;
  }
}

TEST(Camera, SphereBehindTheCameraIsRejectedBeforeThePlanes) {
  QLCamera c = standardCamera();
  EXPECT_EQ(c.classifySphere({0, 0, 5}, 1), 0);
  // Without planes only the behind-the-camera test can reject.
  c.planes.clear();
  EXPECT_EQ(c.classifySphere({0, 0, 5}, 1), 0);
  EXPECT_EQ(c.classifySphere({0, 0, 5}, 6), 2);  // reaches the camera position
}

// The result is 0 for outside, 1 for crossing and 2 for inside; a distance of exactly 0 with
// radius 0 still counts as inside. In the last case the centre is at distance 0 from the top plane
// and −10 from the far plane, so the expected 1 depends on the plane order and on returning at the
// first crossing.
TEST(Camera, ClassifySphere) {
  const QLCamera c = standardCamera();
  const struct {
    const char* name;
    QLVector3 center;
    float radius;
    int32_t expected;
  } cases[] = {
      {"inside", {0, 0, -5}, 1, 2},
      {"radius 0 inside", {0, 0, -5}, 0, 2},
      {"radius 0 on the near plane", {0, 0, -1}, 0, 2},
      {"crossing the near plane", {0, 0, -1}, 0.5f, 1},
      {"outside to the right", {30, 0, -5}, 1, 0},
      {"beyond far", {0, 0, -20}, 1, 0},
      // Crosses the top plane (the first in the list), so the far plane it lies
      // wholly beyond is never examined.
      {"crossing top beyond far", {0, 20, -20}, 1, 1},
  };
  for (const auto& k : cases) EXPECT_EQ(c.classifySphere(k.center, k.radius), k.expected) << k.name;
  EXPECT_EQ(c.containsPoint({0, 0, -1}), 2);   // on the near plane
  EXPECT_EQ(c.containsPoint({0, 0, -10}), 2);  // on the far plane
}

TEST(Camera, UnconnectedCameraKeepsTheHalfScaleOrientation) {
  QLCamera c;
  const float zeros[16] = {};
  // A zero matrix has trace 0, so w = sqrt(0 + 1) / 2 = 0.5 and the other parts vanish. The
  // quaternion is not unit length, yet forward still comes out as a unit vector.
  c.set(zeros, 0, 0, 0, 0);
  EXPECT_EQ(c.orientation[0], 0.5f);
  EXPECT_EQ(c.orientation[1], 0.0f);
  EXPECT_EQ(c.orientation[2], 0.0f);
  EXPECT_EQ(c.orientation[3], 0.0f);
  expectNear(c.forward, {0, 0, -1});
  EXPECT_EQ(c.position, (QLVector3{0, 0, 0}));
  EXPECT_EQ(c.near, 0.001f);
}

// A camera matrix (row by row, rows = images of the axes) for a rotation and position.
void cameraMatrix(double ax, double ay, double az, double degrees, const QLVector3& position,
                  float out[16]) {
  const XSI::MATH::CRotation r = XSI::MATH::CRotation::FromAxisAngle(
      XSI::MATH::CVector3(ax, ay, az), degrees * 0.017453292519943295);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col)
      out[4 * row + col] = static_cast<float>(r.GetMatrix().Get(row, col));
    out[4 * row + 3] = 0;
  }
  out[12] = position.x, out[13] = position.y, out[14] = position.z, out[15] = 1;
}

QLVector3 row(const float* m, int r) {
  return {m[4 * r], m[4 * r + 1], m[4 * r + 2]};
}

// At 180 degrees the trace is −1, so w is 0 and dividing by 4w would fail; the angles just short
// of it leave w tiny. These cases need another way to the quaternion, hence the finiteness check
// before the comparisons.
TEST(Camera, OrientationMatchesTheMatrixRows) {
  const struct {
    double ax, ay, az, degrees;
  } cases[] = {
      {1, 2, 3, 30},   {0, 1, 0, 90},       {1, 0, 0, -120},    {0.3, -1, 0.2, 170},
      {1, 0, 0, 180},  {0, 1, 0, 180},      {0, 0, 1, 180},     {1, 1, 0, 180},
      {1, -2, 3, 180}, {2, 1, -1, 179.999}, {0, 0, 1, -179.99},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << k.ax << " " << k.ay << " " << k.az << ", "
                                    << k.degrees << " degrees");
    float m[16];
    cameraMatrix(k.ax, k.ay, k.az, k.degrees, {1, 2, 3}, m);
    QLCamera c;
    c.set(m, 60, 1.5f, 0.1f, 100);
    for (float q : c.orientation) ASSERT_TRUE(std::isfinite(q));
    expectNear(c.right, row(m, 0), 1e-4f);
    expectNear(c.up, row(m, 1), 1e-4f);
    expectNear(c.forward, -row(m, 2), 1e-4f);
    expectNear(c.position, {1, 2, 3});
    EXPECT_NEAR(length(c.rotate({0, 0, -3})), 3.0f, 1e-5f);
  }
}

TEST(Camera, WellConditionedOrientationIsTheTraceFormula) {
  float m[16];
  cameraMatrix(1, 2, 3, 30, {0, 0, 0}, m);
  QLCamera c;
  c.set(m, 60, 1, 1, 10);
  // For 30 degrees the trace is about 2.732, giving w = cos(15°), about 0.966. Sums are taken in
  // double and narrowed last, and the differences are ordered for axes stored as rows; swapping
  // them would invert the rotation.
  const double w = std::sqrt(double(m[0]) + m[5] + m[10] + 1) * 0.5, s = 1 / (4 * w);
  EXPECT_FLOAT_EQ(c.orientation[0], static_cast<float>(w));
  EXPECT_FLOAT_EQ(c.orientation[1], static_cast<float>((double(m[6]) - m[9]) * s));
  EXPECT_FLOAT_EQ(c.orientation[2], static_cast<float>((double(m[8]) - m[2]) * s));
  EXPECT_FLOAT_EQ(c.orientation[3], static_cast<float>((double(m[1]) - m[4]) * s));
}

TEST(Camera, RotateKeepsLengthForAnyQuaternionScale) {
  QLCamera c;
  c.orientation[0] = 0.5f;  // the unconnected camera's quaternion: a scaled identity
  // Expanding q v q* without dividing by the squared length 0.25 would give (0.75, 1, 0) here.
  expectNear(c.rotate({3, 4, 0}), {3, 4, 0});
  EXPECT_EQ(c.rotate({0, 0, 0}), (QLVector3{0, 0, 0}));
}

TEST(Camera, FromPointsNormalsAndCollinearPoints) {
  // The normal is (third − second) × (first − second), here Y × X = −Z, so swapping the outer
  // points flips it. The second point becomes the plane's point.
  const quillo::QLPlane p = quillo::QLPlane::fromPoints({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  expectNear(p.normal, {0, 0, -1});
  EXPECT_EQ(p.point, (QLVector3{0, 0, 0}));
  EXPECT_EQ(p.d, 0.0f);
  const quillo::QLPlane q = quillo::QLPlane::fromPoints({1, 0, 0}, {2, 0, 0}, {3, 0, 0});
  // Collinear points give a zero cross product, and the normal must stay zero instead of turning
  // into NaN when normalised.
  EXPECT_EQ(q.normal, (QLVector3{0, 0, 0}));
}

}  // namespace
