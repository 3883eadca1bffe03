// Camera transform from a look-at description, and the projection through it.
#include "host/render/camera_values.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/vector.h"

namespace qhost {
namespace {
using quillo::QLVector3d;

// Writing the test as !(l > 1e-12) also rejects a NaN length, which l <= 1e-12 would let through;
// `what` becomes the exception's message.
QLVector3d normalized(const QLVector3d& v, const char* what) {
  const double l = quillo::length(v);
  if (!(l > 1e-12)) throw std::invalid_argument(what);
  return v / l;
}
}  // namespace

std::array<float, 16> cameraMatrix(const LookAt& c) {
  const QLVector3d back = normalized(quillo::vector3d(c.position) - quillo::vector3d(c.target),
                                     "camera position and target coincide");
  const QLVector3d right = normalized(quillo::cross(quillo::vector3d(c.up), back),
                                      "camera up is parallel to the view direction");
  // Needs no normalizing, since back and right are already perpendicular unit vectors. From (0, 0,
  // 10) towards the origin with up (0, 1, 0), back is (0, 0, 1), right (1, 0, 0) and up (0, 1, 0).
  const QLVector3d up = quillo::cross(back, right);
  std::array<float, 16> m{};
  auto column = [&m](int at, const QLVector3d& v) {
    m[at] = static_cast<float>(v.x), m[at + 1] = static_cast<float>(v.y);
    m[at + 2] = static_cast<float>(v.z);
  };
  column(0, right), column(4, up), column(8, back), column(12, quillo::vector3d(c.position));
  m[15] = 1.0f;
  return m;
}

std::string lookAtText(const LookAt& c) {
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v == 0 ? 0.0 : v);  // no "-0"
    return std::string(text);
  };
  auto vec = [&](const double* v) {
    return "[" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + "]";
  };
  return "position " + vec(c.position) + ", target " + vec(c.target) + ", up " + vec(c.up) +
         ", fov " + number(c.fov) + ", near " + number(c.nearDist) + ", far " + number(c.farDist);
}

CameraProjection::CameraProjection(const LookAt& camera, int width, int height)
    : width_(width), height_(height) {
  // The axes come back from the float matrix, so they carry its rounding, while the position keeps
  // double precision.
  const std::array<float, 16> m = cameraMatrix(camera);
  position_ = quillo::vector3d(camera.position);
  right_ = {m[0], m[1], m[2]};
  up_ = {m[4], m[5], m[6]};
  back_ = {m[8], m[9], m[10]};
  // Dividing by 360 halves the angle as it converts degrees to radians: fov 60 gives tan 30°,
  // about 0.577.
  tanHalfX_ = std::tan(camera.fov * 3.14159265358979323846 / 360.0);
  tanHalfY_ = tanHalfX_ / camera.aspect;
  near_ = camera.nearDist;
}

bool CameraProjection::project(const double p[3], double& px, double& py, double& depth) const {
  const QLVector3d d = quillo::vector3d(p) - position_;
  const double ex = quillo::dot(d, right_), ey = quillo::dot(d, up_);
  // back_ points away from the view, hence the minus. Depth is set even when the point is then
  // refused.
  depth = -quillo::dot(d, back_);
  // Must precede the divisions: with near above 0 it keeps the divisors positive, and a NaN depth
  // fails it too.
  if (!inFront(depth)) return false;
  const double ndcX = ex / (depth * tanHalfX_), ndcY = ey / (depth * tanHalfY_);
  px = (ndcX + 1.0) * 0.5 * width_;
  py = (1.0 - ndcY) * 0.5 * height_;
  return true;
}

// Applies no near-plane test, so the result is zero or negative for points beside or behind the
// camera.
double CameraProjection::depth(const double p[3]) const {
  return -quillo::dot(quillo::vector3d(p) - position_, back_);
}

double CameraProjection::pixelsPerUnit(double depth) const {
  // With width 800, fov 90 and depth 10 this is 400 / 10 = 40 pixels per unit.
  return 0.5 * width_ / (depth * tanHalfX_);
}

}  // namespace qhost
