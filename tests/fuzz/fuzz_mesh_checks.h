// What a mesh read without error must keep, for the fuzz targets of the readers: the promises
// the host makes to the plug-in, and a topology build that accepts the mesh.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/mesh/mesh.h"
#include "support/scene_fixtures.h"
#include "tests/fuzz/fuzz_check.h"

namespace qfuzz {

using qhost::Mesh;

// Aborts with `what` unless each index lies in the half-open range [begin, end). An empty list
// passes even when begin equals end; with such a range, a single index fails.
inline void checkIndices(const std::vector<int32_t>& indices, uint32_t begin, uint32_t end,
                         const char* what) {
  for (int32_t i : indices)
    QUILLO_FUZZ_CHECK(i >= 0 && static_cast<uint32_t>(i) >= begin && static_cast<uint32_t>(i) < end,
                      what);
}

// The arrays of one part: points [p0, p1), segments [s0, s1), triangles [t0, t1).
inline void checkPart(const Mesh& m, uint32_t p0, uint32_t p1, uint32_t s0, uint32_t s1,
                      uint32_t t0, uint32_t t1) {
  // The ranges count elements, not array entries: segment s occupies entries 2s and 2s + 1.
  // Nothing here bounds s1 or t1 by the arrays, so the caller must do that first.
  for (uint32_t s = s0; s < s1; ++s)
    for (int k = 0; k < 2; ++k) {
      const int32_t i = m.segments[2 * s + k];
      QUILLO_FUZZ_CHECK(i >= 0 && uint32_t(i) >= p0 && uint32_t(i) < p1,
                        "segment index outside its part");
    }
  for (uint32_t t = t0; t < t1; ++t)
    for (int k = 0; k < 3; ++k) {
      const int32_t i = m.triangles[3 * t + k];
      QUILLO_FUZZ_CHECK(i >= 0 && uint32_t(i) >= p0 && uint32_t(i) < p1,
                        "triangle index outside its part");
    }
}

inline void checkMesh(const Mesh& m) {
  QUILLO_FUZZ_CHECK(m.positions.size() % 3 == 0, "positions not x y z per point");
  QUILLO_FUZZ_CHECK(m.segments.size() % 2 == 0, "segments not two indices each");
  QUILLO_FUZZ_CHECK(m.triangles.size() % 3 == 0, "triangles not three indices each");
  QUILLO_FUZZ_CHECK(m.polygonCount() > 0, "a mesh read without error has faces");
  for (double c : m.positions) QUILLO_FUZZ_CHECK(std::isfinite(c), "NaN or infinite coordinate");

  const uint32_t points = m.pointCount();
  checkIndices(m.segments, 0, points, "segment index out of range");
  checkIndices(m.triangles, 0, points, "triangle index out of range");
  checkIndices(m.polygonIndices, 0, points, "polygon index out of range");
  size_t corners = 0;
  for (int32_t c : m.polygonCounts) {
    // Tested before the cast below, where a negative count would turn into a huge size_t.
    QUILLO_FUZZ_CHECK(c >= 3, "polygon of fewer than three points");
    corners += static_cast<size_t>(c);
  }
  QUILLO_FUZZ_CHECK(corners == m.polygonIndices.size(), "polygon counts and indices disagree");

  // Without sub-geometries the whole mesh is one part, so the ranges span all its points and
  // elements.
  if (m.subGeometries.empty()) {
    checkPart(m, 0, points, 0, m.segmentCount(), 0, m.triangleCount());
  } else {
    QUILLO_FUZZ_CHECK(m.subGeometries.size() >= 2, "one part is given as one piece");
    // Where the current part starts in the point, segment and triangle arrays; parts lie one after
    // another.
    uint32_t p = 0, s = 0, t = 0;
    for (const qhost::SubGeometry& sub : m.subGeometries) {
      // Comparing with what remains avoids a wrapping sum: with 10 points and p = 4, a count of
      // 4294967295 exceeds 6, whereas p + count would wrap to 3. It also keeps checkPart's reads
      // inside the arrays.
      QUILLO_FUZZ_CHECK(sub.pointCount <= points - p && sub.segmentCount <= m.segmentCount() - s &&
                            sub.triangleCount <= m.triangleCount() - t,
                        "sub-geometry counts beyond the totals");
      checkPart(m, p, p + sub.pointCount, s, s + sub.segmentCount, t, t + sub.triangleCount);
      p += sub.pointCount;
      s += sub.segmentCount;
      t += sub.triangleCount;
    }
    // The loop only rules out too much; this catches too little, such as parts of 4 and 5 points
    // in a mesh of 10, ending at p = 9.
    QUILLO_FUZZ_CHECK(p == points && s == m.segmentCount() && t == m.triangleCount(),
                      "sub-geometry counts do not add up to the totals");
  }

  // What the host hands to a node builds a topology.
  quillo::QLGeometry geometry;
  // Comes last, so the build only sees indices already found in range.
  QUILLO_FUZZ_CHECK(geometry.rebuild(qtest::MeshArrays(m)), "topology build refused the mesh");
}

}  // namespace qfuzz
