// Camera of a scene node: position, orientation, direction vectors and view frustum.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"

namespace quillo {

// A plane; the signed distance of p is normal·p + d. Frustum planes have their
// normals pointing inwards, so inside means a distance of zero or more.
struct QLPlane {
  QLVector3 normal;  // unit length unless degenerate
  QLVector3 point;   // a point on the plane
  float d = 0.0f;    // −normal·point

  // The plane through a, b, c with normal (c − b) × (a − b), normalised when longer
  // than 1e-6 (collinear points keep the raw, possibly zero, normal); point = b.
  static QLPlane fromPoints(const QLVector3& a, const QLVector3& b, const QLVector3& c);
  float distance(const QLVector3& p) const { return dot(normal, p) + d; }
};

class QLCamera {
 public:
  QLCamera();

  std::vector<QLPlane> planes;  // empty until set; then top, bottom, left, right, near, far
  // Host global transform, row by row: rows 0–2 rotation, row 3 translation.
  float matrix[16] = {};
  float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // quaternion (w, x, y, z)
  QLVector3 position;                               // row 3 of matrix
  QLVector3 forward;                                // (0, 0, −1) rotated
  QLVector3 right;                                  // (1, 0, 0) rotated
  QLVector3 up;                                     // (0, 1, 0) rotated
  float near = 0.0f;                                // never below 0.001 once set
  float far = 0.0f;
  float aspect = 0.0f;       // width / height
  float fov = 0.0f;          // horizontal field of view in degrees
  QLVector3 nearCorners[4];  // top-left, top-right, bottom-left, bottom-right
  QLVector3 farCorners[4];   // same order
  QLVector3 nearCenter;
  QLVector3 farCenter;
  float nearHalfWidth = 0.0f;
  float nearHalfHeight = 0.0f;
  float farHalfWidth = 0.0f;
  float farHalfHeight = 0.0f;

  // Derives every field from the 16 matrix floats (row by row) and the four values.
  // A near below 0.001 or NaN becomes 0.001. Does not allocate after the first call.
  void set(const float matrix[16], float fov, float aspect, float near, float far);
  // v rotated by `orientation`, with v's length (q need not be of unit length).
  QLVector3 rotate(const QLVector3& v) const;
  // 0 outside, 1 crossing a plane (first crossing plane wins), 2 inside.
  int32_t classifySphere(const QLVector3& center, float radius) const;
  // 2 when p is inside or on all six planes, else 0.
  int32_t containsPoint(const QLVector3& p) const;
};

}  // namespace quillo
