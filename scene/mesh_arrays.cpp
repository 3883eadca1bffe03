// The host arrays of a mesh: the check that they describe a topology that can be built.
#include <algorithm>
#include <atomic>
#include <string>

#include "base/parallel.h"
#include "frame/log.h"
#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

namespace {

// Whether all `count` indices lie in [0, n), checked in chunks without stopping at the first
// that does not (so that a big mesh's check runs at memory speed). As unsigned numbers the
// negative indices are at least 2^31 and the others below it, so one compare with the least
// of n and 2^31 tells both (a loop the compiler runs on several indices at once).
bool allInRange(const int32_t* indices, uint64_t count, uint32_t n) {
  const uint32_t limit = std::min<uint32_t>(n, 0x80000000u);
  std::atomic<bool> outside{false};
  forEachChunk(
      count,
      [&](size_t, size_t begin, size_t end) {
        uint32_t out = 0;
        for (size_t i = begin; i < end; ++i) out |= static_cast<uint32_t>(indices[i]) >= limit;
        if (out) outside = true;
      },
      kCheapLoop);
  return !outside;
}

}  // namespace

std::string findInconsistency(const QLMeshArrays& m) {
  const uint32_t n = m.pointCount;
  auto pointError = [n](const char* what, uint64_t element, int32_t index) {
    return std::string(what) + " " + std::to_string(element) + " refers to point " +
           std::to_string(index) + " of " + std::to_string(n);
  };
  if (n > 0 && !m.positions) return "point positions are missing";
  if (m.segmentCount > 0 && !m.segments) return "segment indices are missing";
  if (m.triangleCount > 0 && !m.triangles) return "triangle indices are missing";
  if (m.polygonCount > 0 && !m.polygonCounts) return "polygon point counts are missing";
  if (m.subGeometryCount > 0 && !m.subGeometries) return "sub-geometry counts are missing";
  // Where an index is out of range, the first such one is looked for and named.
  if (!allInRange(m.segments, 2ull * m.segmentCount, n))
    for (uint64_t i = 0; i < 2ull * m.segmentCount; ++i)
      if (!indexInRange(m.segments[i], n)) return pointError("segment", i / 2, m.segments[i]);
  if (!allInRange(m.triangles, 3ull * m.triangleCount, n))
    for (uint64_t i = 0; i < 3ull * m.triangleCount; ++i)
      if (!indexInRange(m.triangles[i], n)) return pointError("triangle", i / 3, m.triangles[i]);
  // Summed without a test per polygon (the compiler runs the loop on several counts at once);
  // where the least count is negative, the first negative one is looked for and named.
  uint64_t used = 0;
  int32_t least = 0;
  for (uint32_t j = 0; j < m.polygonCount; ++j) {
    least = std::min(least, m.polygonCounts[j]);
    used += static_cast<uint32_t>(m.polygonCounts[j]);
  }
  if (least < 0)
    for (uint32_t j = 0; j < m.polygonCount; ++j)
      if (m.polygonCounts[j] < 0)
        return "polygon " + std::to_string(j) + " has a negative point count";
  if (used > m.polygonIndexCount)
    return "polygon point counts add up to " + std::to_string(used) + " but only " +
           std::to_string(m.polygonIndexCount) + " polygon indices are given";
  if (used > 0 && !m.polygonIndices) return "polygon indices are missing";
  if (!allInRange(m.polygonIndices, used, n))
    for (uint32_t j = 0, at = 0; j < m.polygonCount; ++j)
      for (int32_t k = 0; k < m.polygonCounts[j]; ++k, ++at)
        if (!indexInRange(m.polygonIndices[at], n))
          return pointError("polygon", j, m.polygonIndices[at]);
  if (m.subGeometryCount > 0) {
    uint64_t points = 0, segments = 0, triangles = 0;
    for (uint32_t i = 0; i < m.subGeometryCount; ++i) {
      points += m.subGeometries[i].pointCount;
      segments += m.subGeometries[i].segmentCount;
      triangles += m.subGeometries[i].triangleCount;
    }
    if (points != n || segments != m.segmentCount || triangles != m.triangleCount)
      return "sub-geometries hold " + std::to_string(points) + " points, " +
             std::to_string(segments) + " segments and " + std::to_string(triangles) +
             " triangles, the geometry " + std::to_string(n) + ", " +
             std::to_string(m.segmentCount) + " and " + std::to_string(m.triangleCount);
  }
  return {};
}

}  // namespace quillo
