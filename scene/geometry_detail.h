// Small helpers shared by the topology's source files: vector conversions, bounds, bit
// comparisons (sameBits and keep live in geometry.h), the triangle normal.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "scene/geometry.h"

namespace quillo {

inline QLVector3 toVector(const double* xyz) {
  return {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])};
}

inline void growBounds(QLVector3& lo, QLVector3& hi, const QLVector3& p) {
  lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
  hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
}

// Grows [lo, hi] by the bounds [otherLo, otherHi] of the points that come after it; of equal
// values the earlier stays, as when growing point by point.
inline void joinBounds(QLVector3& lo, QLVector3& hi, const QLVector3& otherLo,
                       const QLVector3& otherHi) {
  lo = {std::min(lo.x, otherLo.x), std::min(lo.y, otherLo.y), std::min(lo.z, otherLo.z)};
  hi = {std::max(hi.x, otherHi.x), std::max(hi.y, otherHi.y), std::max(hi.z, otherHi.z)};
}

inline void resetBounds(QLVector3& lo, QLVector3& hi) {
  const float big = std::numeric_limits<float>::max();
  lo = {big, big, big};
  hi = {-big, -big, -big};
}

inline QLVector3 triangleNormal(const QLVector3& p0, const QLVector3& p1, const QLVector3& p2) {
  return normalizeIfLong(cross(p0 - p1, p0 - p2));
}

// (u, v) with p ≈ p0 + u·(p1 − p0) + v·(p2 − p0).
inline void barycentricOf(const QLVector3& p0, const QLVector3& p1, const QLVector3& p2,
                          const QLVector3& p, float& u, float& v) {
  const QLVector3 e1 = p1 - p0, e2 = p2 - p0, w = p - p0;
  const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  const float dw1 = dot(w, e1), dw2 = dot(w, e2);
  const float k = 1.0f / (d22 * d11 - d12 * d12);
  u = (d22 * dw1 - dw2 * d12) * k;
  v = (dw2 * d11 - dw1 * d12) * k;
}

inline bool indexInRange(int32_t index, uint32_t count) {
  return index >= 0 && static_cast<uint32_t>(index) < count;
}

// First inconsistency of the host arrays, or an empty string when they can be built.
std::string findInconsistency(const QLMeshArrays& mesh);

}  // namespace quillo
