// Meshes decoded from fuzzer bytes for the topology and pass targets: they keep the host's
// promises (indices in range, counts that add up) but are otherwise as awkward as the fuzzer
// likes, and a camera of hostile values. One input in a few breaks a promise instead.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/camera.h"
#include "scene/geometry.h"

namespace qfuzz {

using namespace quillo;

// Coordinates: a small integer times one of these scales, so that points coincide, lie on
// lines and planes, or sit far apart in magnitude.
constexpr double kScales[] = {0.0, 1.0, 0.5, 1e-3, 1e-7, 1e-20, 1e-38, 1e3, 1e7, 1e18, 1e30};

inline double coordinate(FuzzedDataProvider& in) {
  const double scale = in.PickValueInArray(kScales);
  return scale * static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 4));
}

inline float hostileFloat(FuzzedDataProvider& in) {
  static constexpr float kValues[] = {0.0f,  1e-30f, 1e-6f, 0.1f,   0.5f, 1.0f,  3.0f,
                                      -1.0f, -0.5f,  90.0f, 179.0f, 1e6f, 1e30f, 3.4e38f};
  return in.PickValueInArray(kValues);
}

// A host mesh: positions, segments, triangles, polygons and sub-geometry counts.
struct FuzzMesh {
  std::vector<double> positions;
  std::vector<int32_t> segments, triangles, polygonCounts, polygonIndices;
  std::vector<QLSubGeometryCounts> subs;

  // Empties every array; their capacity stays.
  void clear() {
    positions.clear();
    for (auto* v : {&segments, &triangles, &polygonCounts, &polygonIndices}) v->clear();
    subs.clear();
  }
  QLMeshArrays arrays() const {
    QLMeshArrays m;
    m.pointCount = static_cast<uint32_t>(positions.size() / 3);
    m.positions = positions.data();
    m.segmentCount = static_cast<uint32_t>(segments.size() / 2);
    m.segments = segments.data();
    m.triangleCount = static_cast<uint32_t>(triangles.size() / 3);
    m.triangles = triangles.data();
    m.polygonCount = static_cast<uint32_t>(polygonCounts.size());
    m.polygonCounts = polygonCounts.data();
    m.polygonIndexCount = static_cast<uint32_t>(polygonIndices.size());
    m.polygonIndices = polygonIndices.data();
    m.subGeometryCount = static_cast<uint32_t>(subs.size());
    m.subGeometries = subs.data();
    return m;
  }
};

// One part: points [base, base + n) and the elements that use them (or, with `crossParts`,
// any point of the mesh so far).
inline void decodePart(FuzzedDataProvider& in, FuzzMesh& m, bool crossParts,
                       QLSubGeometryCounts& sub) {
  const uint32_t base = static_cast<uint32_t>(m.positions.size() / 3);
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 24);
  for (uint32_t i = 0; i < 3 * n; ++i) m.positions.push_back(coordinate(in));
  sub.pointCount = n;
  if (n == 0) return;
  const uint32_t lo = crossParts ? 0 : base;
  const uint32_t hi = base + n - 1;
  auto point = [&] { return static_cast<int32_t>(in.ConsumeIntegralInRange<uint32_t>(lo, hi)); };

  const size_t triangleStart = m.triangles.size();
  const uint32_t triangles = in.ConsumeIntegralInRange<uint32_t>(0, 32);
  for (uint32_t t = 0; t < triangles; ++t) {
    // Often reuse an edge of an earlier triangle: edges with three or more triangles. Any of
    // its three edges, so that a run of reuses does not pile every triangle onto one edge.
    const size_t have = (m.triangles.size() - triangleStart) / 3;
    if (have > 0 && in.ConsumeBool()) {
      const size_t from = triangleStart + 3 * in.ConsumeIntegralInRange<size_t>(0, have - 1);
      const size_t k = in.ConsumeIntegralInRange<size_t>(0, 2);
      m.triangles.push_back(m.triangles[from + k]);
      m.triangles.push_back(m.triangles[from + (k + 1) % 3]);
    } else {
      m.triangles.push_back(point());
      m.triangles.push_back(point());
    }
    m.triangles.push_back(point());
  }
  sub.triangleCount = triangles;

  // Segments: the triangles' edges, some twice, and random ones (self-loops included).
  uint32_t segments = 0;
  for (size_t t = triangleStart; t < m.triangles.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const uint8_t mode = in.ConsumeIntegralInRange<uint8_t>(0, 3);
      for (int copy = 0; copy < (mode == 3 ? 2 : mode == 0 ? 0 : 1); ++copy) {
        m.segments.push_back(m.triangles[t + k]);
        m.segments.push_back(m.triangles[t + (k + 1) % 3]);
        ++segments;
      }
    }
  }
  const uint32_t loose = in.ConsumeIntegralInRange<uint32_t>(0, 8);
  for (uint32_t s = 0; s < loose; ++s) {
    m.segments.push_back(point());
    m.segments.push_back(point());
    ++segments;
  }
  sub.segmentCount = segments;

  // Polygons: the triangles, or random polygons of 0 to 6 points.
  if (in.ConsumeBool()) {
    for (size_t t = triangleStart; t < m.triangles.size(); t += 3) {
      m.polygonCounts.push_back(3);
      for (int k = 0; k < 3; ++k) m.polygonIndices.push_back(m.triangles[t + k]);
    }
  } else {
    const uint32_t polygons = in.ConsumeIntegralInRange<uint32_t>(0, 12);
    for (uint32_t p = 0; p < polygons; ++p) {
      const int32_t corners = in.ConsumeIntegralInRange<int32_t>(0, 6);
      m.polygonCounts.push_back(corners);
      for (int32_t k = 0; k < corners; ++k) m.polygonIndices.push_back(point());
    }
  }
}

// The mesh is decoded into arrays kept from input to input, which grow as elements are
// appended, and handed out as a copy: each of its arrays in one allocation of exactly its
// size, so that the sanitizer sees a read one past the end of any of them.
inline FuzzMesh decodeMesh(FuzzedDataProvider& in) {
  static FuzzMesh scratch;
  FuzzMesh& m = scratch;
  m.clear();
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(0, 8);
  const bool crossParts = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
  for (uint32_t p = 0; p < (parts == 0 ? 1 : parts); ++p) {
    QLSubGeometryCounts sub;
    decodePart(in, m, crossParts, sub);
    m.subs.push_back(sub);
  }
  if (parts == 0) m.subs.clear();  // one piece
  // Spare polygon indices beyond what the counts use.
  for (uint32_t i = in.ConsumeIntegralInRange<uint32_t>(0, 2); i > 0 && !m.positions.empty(); --i)
    m.polygonIndices.push_back(0);
  return scratch;
}

// Breaks one promise: an index out of range, counts beyond the index list, or sub-geometry
// counts that do not add up.
inline void breakMesh(FuzzedDataProvider& in, FuzzMesh& m) {
  const int32_t points = static_cast<int32_t>(m.positions.size() / 3);
  const int32_t outside = in.ConsumeBool() ? -1 - in.ConsumeIntegral<uint8_t>() : points;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      m.segments.push_back(0);
      m.segments.push_back(outside);
      break;
    case 1:
      m.triangles.insert(m.triangles.end(), {0, 0, outside});
      break;
    case 2: {
      // The new polygon's indices follow those the counts use, before any spare ones.
      size_t used = 0;
      for (int32_t c : m.polygonCounts) used += static_cast<size_t>(c);
      m.polygonCounts.push_back(3);
      m.polygonIndices.insert(m.polygonIndices.begin() + used, {0, outside, 0});
      break;
    }
    case 3:
      m.polygonCounts.push_back(static_cast<int32_t>(m.polygonIndices.size()) + 1);
      break;
    default:
      // One point more than the mesh has.
      m.subs.push_back({static_cast<uint32_t>(points) + 1, 0, 0});
      return;
  }
  // Keep the sub-geometry counts adding up: only the index is out of range.
  if (!m.subs.empty()) {
    uint32_t segments = 0, triangles = 0;
    for (const QLSubGeometryCounts& s : m.subs)
      segments += s.segmentCount, triangles += s.triangleCount;
    m.subs.back().segmentCount += static_cast<uint32_t>(m.segments.size() / 2) - segments;
    m.subs.back().triangleCount += static_cast<uint32_t>(m.triangles.size() / 3) - triangles;
  }
}

inline void setCamera(FuzzedDataProvider& in, QLCamera& camera) {
  // Rotation rows from a quaternion of small integers (possibly zero), then a position.
  float q[4];
  for (float& c : q) c = static_cast<float>(in.ConsumeIntegralInRange<int>(-2, 2));
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  float m[16] = {1 - 2 * (y * y + z * z),
                 2 * (x * y + w * z),
                 2 * (x * z - w * y),
                 0,
                 2 * (x * y - w * z),
                 1 - 2 * (x * x + z * z),
                 2 * (y * z + w * x),
                 0,
                 2 * (x * z + w * y),
                 2 * (y * z - w * x),
                 1 - 2 * (x * x + y * y),
                 0,
                 static_cast<float>(coordinate(in)),
                 static_cast<float>(coordinate(in)),
                 static_cast<float>(coordinate(in)),
                 1};
  camera.set(m, hostileFloat(in), hostileFloat(in), hostileFloat(in), hostileFloat(in));
}

// The mesh of an input, broken in one promise for one input in eight (`broken`).
inline FuzzMesh decodeInput(FuzzedDataProvider& in, bool& broken) {
  FuzzMesh mesh = decodeMesh(in);
  broken = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
  if (broken) breakMesh(in, mesh);
  return mesh;
}

}  // namespace qfuzz
