// Three-float vectors of the plug-in and the few operations its passes need.
#pragma once

#include <cmath>

namespace quillo {

// A point or direction in scene units, three 32-bit floats.
struct QLVector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
static_assert(sizeof(QLVector3) == 3 * sizeof(float), "host vector arrays are read as QLVector3");

inline QLVector3 operator+(const QLVector3& a, const QLVector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline QLVector3 operator-(const QLVector3& a, const QLVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline QLVector3 operator-(const QLVector3& a) {
  return {-a.x, -a.y, -a.z};
}
inline QLVector3 operator*(const QLVector3& a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline QLVector3 operator*(float s, const QLVector3& a) {
  return {a.x * s, a.y * s, a.z * s};
}
inline QLVector3& operator+=(QLVector3& a, const QLVector3& b) {
  a.x += b.x, a.y += b.y, a.z += b.z;
  return a;
}
inline bool operator==(const QLVector3& a, const QLVector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const QLVector3& a, const QLVector3& b) {
  return !(a == b);
}

inline float dot(const QLVector3& a, const QLVector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline QLVector3 cross(const QLVector3& a, const QLVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const QLVector3& a) {
  return std::sqrt(dot(a, a));
}

// Lengths at or below this are treated as zero: such vectors are never normalised.
constexpr float kMinLength = 1e-6f;

// v divided by its length when that length exceeds kMinLength; shorter vectors
// (degenerate normals, a view point on the point) come back unchanged.
inline QLVector3 normalizeIfLong(const QLVector3& v) {
  float len = length(v);
  return len > kMinLength ? QLVector3{v.x / len, v.y / len, v.z / len} : v;
}

}  // namespace quillo
