// Vectors of the plug-in (float) and the host (double) and the few operations they need.
#pragma once

#include <cmath>

namespace quillo {

// A point or direction in scene units: three floats for the plug-in (QLVector3), three doubles
// for the host (QLVector3d), with the same few operations in the same order of arithmetic.
template <typename T>
struct QLVector3Of {
  using Scalar = T;
  T x = 0;
  T y = 0;
  T z = 0;
};
using QLVector3 = QLVector3Of<float>;
using QLVector3d = QLVector3Of<double>;
static_assert(sizeof(QLVector3) == 3 * sizeof(float), "host vector arrays are read as QLVector3");

template <typename T>
QLVector3Of<T> operator+(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T>
QLVector3Of<T> operator-(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T>
QLVector3Of<T> operator-(const QLVector3Of<T>& a) {
  return {-a.x, -a.y, -a.z};
}
template <typename T>
QLVector3Of<T> operator*(const QLVector3Of<T>& a, typename QLVector3Of<T>::Scalar s) {
  return {a.x * s, a.y * s, a.z * s};
}
template <typename T>
QLVector3Of<T> operator*(typename QLVector3Of<T>::Scalar s, const QLVector3Of<T>& a) {
  return {a.x * s, a.y * s, a.z * s};
}
template <typename T>
QLVector3Of<T> operator/(const QLVector3Of<T>& a, typename QLVector3Of<T>::Scalar s) {
  return {a.x / s, a.y / s, a.z / s};
}
template <typename T>
QLVector3Of<T>& operator+=(QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  a.x += b.x, a.y += b.y, a.z += b.z;
  return a;
}
template <typename T>
bool operator==(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
template <typename T>
bool operator!=(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return !(a == b);
}

template <typename T>
T dot(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
QLVector3Of<T> cross(const QLVector3Of<T>& a, const QLVector3Of<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T>
T length(const QLVector3Of<T>& a) {
  return std::sqrt(dot(a, a));
}

// The three floats at v, as flat arrays keep them.
inline QLVector3 vector3(const float* v) {
  return {v[0], v[1], v[2]};
}
inline void store(const QLVector3& a, float* out) {
  out[0] = a.x, out[1] = a.y, out[2] = a.z;
}

// Lengths at or below this are treated as zero: such vectors are never normalised.
constexpr float kMinLength = 1e-6f;

// v divided by its length when that length exceeds kMinLength; shorter vectors
// (degenerate normals, a view point on the point) come back unchanged.
inline QLVector3 normalizeIfLong(const QLVector3& v) {
  float len = length(v);
  return len > kMinLength ? QLVector3{v.x / len, v.y / len, v.z / len} : v;
}

// The same measured in `unit`, so that no result depends on the unit a model was made in: the
// model unit (modelUnit) for a difference of positions, its square for a cross product of
// two. v is divided by its length when that length exceeds kMinLength·unit; a shorter vector
// comes back divided by `unit`, the raw vector of the model at size 1. With unit 1 this is
// normalizeIfLong(v) bit for bit. Like it, it never divides by a length of 0 or a denormal
// one (a unit is at least kMinUnit², so kMinLength·unit stays a normal float).
inline QLVector3 normalizeIfLong(const QLVector3& v, float unit) {
  const float len = length(v);
  return len > kMinLength * unit ? QLVector3{v.x / len, v.y / len, v.z / len}
                                 : QLVector3{v.x / unit, v.y / unit, v.z / unit};
}

// Model units: a power of ten, 10^-8 to 10^8.
constexpr float kMinUnit = 1e-8f;
constexpr float kMaxUnit = 1e8f;

// The unit of a model whose points lie in the box [lo, hi]: the power of ten nearest the box's
// longest side (by its logarithm), kept to [kMinUnit, kMaxUnit]; 1 for an empty box, a box of
// one point, or one that is not finite. Every model from about 0.32 to 3.16 units in size has
// unit 1, so the tests made at that size are those of the fixed thresholds; scaling a model by
// a power of ten scales its unit by the same.
inline float modelUnit(const QLVector3& lo, const QLVector3& hi) {
  const double side =
      std::fmax(std::fmax(static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y),
                static_cast<double>(hi.z) - lo.z);
  if (!(side > 0.0) || !std::isfinite(side)) return 1.0f;
  const double unit = std::pow(10.0, std::round(std::log10(side)));
  return static_cast<float>(std::fmin(std::fmax(unit, kMinUnit), kMaxUnit));
}

// The three doubles at v, as the host keeps them in arrays.
inline QLVector3d vector3d(const double* v) {
  return {v[0], v[1], v[2]};
}
inline void store(const QLVector3d& a, double* out) {
  out[0] = a.x, out[1] = a.y, out[2] = a.z;
}

}  // namespace quillo
