// Checks on host meshes shared by the host mesh tests, written independently of
// host/mesh/mesh_build.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/mesh/mesh.h"

namespace hostmesh {

// Directed polygon edges of a mesh, counted: uses[{a, b}] is how many polygon
// edges run from point a to point b.
inline std::map<std::pair<int32_t, int32_t>, int> directedEdges(const qhost::Mesh& mesh) {
  std::map<std::pair<int32_t, int32_t>, int> uses;
  size_t first = 0;
  for (int32_t count : mesh.polygonCounts) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t a = mesh.polygonIndices[first + k];
      const int32_t b = mesh.polygonIndices[first + (k + 1) % count];
      ++uses[{a, b}];
    }
    first += static_cast<size_t>(count);
  }
  return uses;
}

// How many polygon edges (either direction) lie on each segment.
inline std::vector<int> segmentUses(const qhost::Mesh& mesh) {
  const auto directed = directedEdges(mesh);
  std::vector<int> uses(mesh.segmentCount(), 0);
  for (uint32_t s = 0; s < mesh.segmentCount(); ++s) {
    const int32_t a = mesh.segments[2 * s], b = mesh.segments[2 * s + 1];
    for (const auto& key : {std::make_pair(a, b), std::make_pair(b, a)}) {
      const auto found = directed.find(key);
      if (found != directed.end()) uses[s] += found->second;
    }
  }
  return uses;
}

// Every segment lies on exactly two polygon edges, run once each way (closed
// and consistently wound).
inline void expectClosed(const qhost::Mesh& mesh) {
  const auto directed = directedEdges(mesh);
  for (uint32_t s = 0; s < mesh.segmentCount(); ++s) {
    const int32_t a = mesh.segments[2 * s], b = mesh.segments[2 * s + 1];
    const auto forward = directed.find({a, b}), backward = directed.find({b, a});
    const int f = forward == directed.end() ? 0 : forward->second;
    const int r = backward == directed.end() ? 0 : backward->second;
    EXPECT_EQ(f, 1) << "segment " << s << " (" << a << "-" << b << ")";
    EXPECT_EQ(r, 1) << "segment " << s << " (" << a << "-" << b << ")";
  }
}

using SubCounts = std::vector<std::array<uint32_t, 3>>;

// Each sub-geometry as {points, segments, triangles}, for comparing.
inline SubCounts subGeometryCounts(const qhost::Mesh& mesh) {
  SubCounts counts;
  for (const qhost::SubGeometry& sub : mesh.subGeometries) {
    counts.push_back({sub.pointCount, sub.segmentCount, sub.triangleCount});
  }
  return counts;
}

// Volume enclosed by the triangles (positive when they wind outwards).
inline double signedVolume(const qhost::Mesh& mesh) {
  double volume = 0;
  for (uint32_t t = 0; t < mesh.triangleCount(); ++t) {
    const double* a = &mesh.positions[3 * mesh.triangles[3 * t]];
    const double* b = &mesh.positions[3 * mesh.triangles[3 * t + 1]];
    const double* c = &mesh.positions[3 * mesh.triangles[3 * t + 2]];
    volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return volume / 6;
}

// The host contract: segments are exactly the unique polygon edges;
// triangles number n - 2 per polygon and use the polygon's points, polygon
// by polygon; sub-geometries add up and each of their segments and
// triangles uses only its own points.
inline void expectWellFormed(const qhost::Mesh& mesh) {
  ASSERT_EQ(mesh.positions.size() % 3, 0u);
  ASSERT_EQ(mesh.segments.size() % 2, 0u);
  ASSERT_EQ(mesh.triangles.size() % 3, 0u);

  std::set<std::pair<int32_t, int32_t>> polygonEdges, segmentEdges;
  for (const auto& [edge, uses] : directedEdges(mesh)) {
    polygonEdges.insert({std::min(edge.first, edge.second), std::max(edge.first, edge.second)});
  }
  for (uint32_t s = 0; s < mesh.segmentCount(); ++s) {
    const int32_t a = mesh.segments[2 * s], b = mesh.segments[2 * s + 1];
    EXPECT_TRUE(segmentEdges.insert({std::min(a, b), std::max(a, b)}).second)
        << "segment " << s << " repeats an edge";
  }
  EXPECT_EQ(segmentEdges, polygonEdges);

  size_t first = 0, triangle = 0;
  for (uint32_t p = 0; p < mesh.polygonCount(); ++p) {
    const int32_t count = mesh.polygonCounts[p];
    const std::set<int32_t> points(mesh.polygonIndices.begin() + first,
                                   mesh.polygonIndices.begin() + first + count);
    for (int32_t k = 0; k < 3 * (count - 2); ++k, ++triangle) {
      ASSERT_LT(triangle, mesh.triangles.size());
      EXPECT_TRUE(points.count(mesh.triangles[triangle])) << "polygon " << p;
    }
    first += static_cast<size_t>(count);
  }
  EXPECT_EQ(first, mesh.polygonIndices.size());
  EXPECT_EQ(triangle, mesh.triangles.size());

  uint32_t pointStart = 0, segment = 0, tri = 0;
  for (size_t k = 0; k < mesh.subGeometries.size(); ++k) {
    const qhost::SubGeometry& sub = mesh.subGeometries[k];
    const int32_t lo = static_cast<int32_t>(pointStart);
    const int32_t hi = static_cast<int32_t>(pointStart + sub.pointCount);
    auto inside = [&](int32_t index) { return index >= lo && index < hi; };
    for (uint32_t s = segment; s < segment + sub.segmentCount && s < mesh.segmentCount(); ++s) {
      EXPECT_TRUE(inside(mesh.segments[2 * s]) && inside(mesh.segments[2 * s + 1]))
          << "sub-geometry " << k << " segment " << s;
    }
    for (uint32_t t = tri; t < tri + sub.triangleCount && t < mesh.triangleCount(); ++t) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(inside(mesh.triangles[3 * t + c])) << "sub-geometry " << k << " triangle " << t;
      }
    }
    pointStart += sub.pointCount;
    segment += sub.segmentCount;
    tri += sub.triangleCount;
  }
  if (!mesh.subGeometries.empty()) {
    EXPECT_EQ(pointStart, mesh.pointCount());
    EXPECT_EQ(segment, mesh.segmentCount());
    EXPECT_EQ(tri, mesh.triangleCount());
  }
}

}  // namespace hostmesh
