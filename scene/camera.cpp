// QLCamera: orientation from the host transform, frustum planes and visibility tests.
#include "scene/camera.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

// Below this share of the diagonal's magnitude, m00 + m11 + m22 + 1 is too close to 0
// for w = √(sum)/2 to be divided by (rotations near 180 degrees about some axis).
constexpr double kTraceEpsilon = 1e-4;

// Quaternion (w, x, y, z) of the rotation in rows 0–2 of a row-by-row matrix whose
// rows are the images of the axes.
void orientationFromMatrix(const float* m, float* q) {
  auto at = [m](int row, int col) { return static_cast<double>(m[4 * row + col]); };
  const double m00 = at(0, 0), m11 = at(1, 1), m22 = at(2, 2);
  const double sum = m00 + m11 + m22 + 1.0;
  const double scale = std::max(1.0, std::fabs(m00) + std::fabs(m11) + std::fabs(m22));
  double w, x, y, z;
  if (sum > kTraceEpsilon * scale) {
    w = std::sqrt(sum) * 0.5;
    const double s = 1.0 / (4.0 * w);
    x = (at(1, 2) - at(2, 1)) * s;
    y = (at(2, 0) - at(0, 2)) * s;
    z = (at(0, 1) - at(1, 0)) * s;
  } else if (m00 >= m11 && m00 >= m22) {
    // The sum is at most about −1 + ε here, so every radicand below exceeds 1.
    x = std::sqrt(1.0 + m00 - m11 - m22) * 0.5;
    const double s = 1.0 / (4.0 * x);
    w = (at(1, 2) - at(2, 1)) * s;
    y = (at(0, 1) + at(1, 0)) * s;
    z = (at(0, 2) + at(2, 0)) * s;
  } else if (m11 >= m22) {
    y = std::sqrt(1.0 + m11 - m00 - m22) * 0.5;
    const double s = 1.0 / (4.0 * y);
    w = (at(2, 0) - at(0, 2)) * s;
    x = (at(0, 1) + at(1, 0)) * s;
    z = (at(1, 2) + at(2, 1)) * s;
  } else {
    z = std::sqrt(1.0 + m22 - m00 - m11) * 0.5;
    const double s = 1.0 / (4.0 * z);
    w = (at(0, 1) - at(1, 0)) * s;
    x = (at(0, 2) + at(2, 0)) * s;
    y = (at(1, 2) + at(2, 1)) * s;
  }
  q[0] = static_cast<float>(w), q[1] = static_cast<float>(x);
  q[2] = static_cast<float>(y), q[3] = static_cast<float>(z);
}

}  // namespace

QLPlane QLPlane::fromPoints(const QLVector3& a, const QLVector3& b, const QLVector3& c) {
  QLPlane plane;
  plane.normal = normalizeIfLong(cross(c - b, a - b));
  plane.point = b;
  plane.d = -dot(plane.normal, b);
  return plane;
}

QLCamera::QLCamera() {
  planes.reserve(6);
}

void QLCamera::set(const float m[16], float fovDegrees, float aspectRatio, float nearDistance,
                   float farDistance) {
  std::copy(m, m + 16, matrix);
  fov = fovDegrees;
  aspect = aspectRatio;
  near = nearDistance >= 0.001f ? nearDistance : 0.001f;  // NaN fails the test too
  far = farDistance;

  const float t = static_cast<float>(std::tan(fov * 0.017453292519943295 * 0.5));
  nearHalfWidth = t * near;
  farHalfWidth = t * far;
  nearHalfHeight = t * near * (1.0f / aspect);
  farHalfHeight = t * far * (1.0f / aspect);

  orientationFromMatrix(matrix, orientation);
  position = {matrix[12], matrix[13], matrix[14]};

  forward = rotate({0.0f, 0.0f, -1.0f});
  right = rotate({1.0f, 0.0f, 0.0f});
  up = rotate({0.0f, 1.0f, 0.0f});

  nearCenter = position + near * forward;
  farCenter = position + far * forward;

  auto corners = [this](const QLVector3& c, float halfHeight, float halfWidth, QLVector3* out) {
    out[0] = c + halfHeight * up - halfWidth * right;  // top-left
    out[1] = c + halfHeight * up + halfWidth * right;  // top-right
    out[2] = c - halfHeight * up - halfWidth * right;  // bottom-left
    out[3] = c - halfHeight * up + halfWidth * right;  // bottom-right
  };
  corners(nearCenter, nearHalfHeight, nearHalfWidth, nearCorners);
  corners(farCenter, farHalfHeight, farHalfWidth, farCorners);

  enum { TL, TR, BL, BR };
  planes.resize(6);
  planes[0] = QLPlane::fromPoints(nearCorners[TR], nearCorners[TL], farCorners[TL]);
  planes[1] = QLPlane::fromPoints(nearCorners[BL], nearCorners[BR], farCorners[BR]);
  planes[2] = QLPlane::fromPoints(nearCorners[TL], nearCorners[BL], farCorners[BL]);
  planes[3] = QLPlane::fromPoints(nearCorners[BR], nearCorners[TR], farCorners[BR]);
  QLPlane& nearPlane = planes[4];
  nearPlane.normal = rotate({0.0f, 0.0f, -1.0f});
  nearPlane.point = position + near * nearPlane.normal;
  nearPlane.d = -dot(nearPlane.normal, nearPlane.point);
  QLPlane& farPlane = planes[5];
  farPlane.normal = rotate({0.0f, 0.0f, 1.0f});
  farPlane.point = position - far * farPlane.normal;
  farPlane.d = -dot(farPlane.normal, farPlane.point);
}

QLVector3 QLCamera::rotate(const QLVector3& v) const {
  const float len = length(v);
  const QLVector3 u = len > kMinLength ? QLVector3{v.x / len, v.y / len, v.z / len} : QLVector3{};
  // Vector part of q·(0, u)·q̄ for a quaternion q = (w, a) of any length:
  // (w² − a·a)·u + 2(a·u)·a + 2w·(a × u).
  const float w = orientation[0];
  const QLVector3 a{orientation[1], orientation[2], orientation[3]};
  const QLVector3 r = (w * w - dot(a, a)) * u + (2.0f * dot(a, u)) * a + (2.0f * w) * cross(a, u);
  const float rl = length(r);
  return rl > kMinLength ? r * (len / rl) : r;
}

int32_t QLCamera::classifySphere(const QLVector3& center, float radius) const {
  const QLVector3 v = center - position;
  if (dot(v, forward) < 0.0f && length(v) > radius) return 0;
  for (const QLPlane& plane : planes) {
    const float dist = plane.distance(center);
    if (dist < -radius) return 0;
    if (std::fabs(dist) < radius) return 1;
  }
  return 2;
}

int32_t QLCamera::containsPoint(const QLVector3& p) const {
  for (const QLPlane& plane : planes)
    if (plane.distance(p) < 0.0f) return 0;
  return 2;
}

}  // namespace quillo
