// The arrays a host geometry supplies, as the host program keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

// One sub-geometry: a consecutive range of the whole mesh's points, segments
// and triangles (the whole mesh lists them sub-geometry after sub-geometry).
struct SubGeometry {
  uint32_t pointCount = 0;
  uint32_t segmentCount = 0;
  uint32_t triangleCount = 0;
};

// A polygon mesh as the host hands it to a node: positions in double
// precision, unique segments (edges), a triangulation of every polygon, and
// the polygons themselves (point counts, then the concatenated point indices).
struct Mesh {
  std::vector<double> positions;           // x y z per point
  std::vector<int32_t> segments;           // two point indices per segment
  std::vector<int32_t> triangles;          // three point indices per triangle
  std::vector<int32_t> polygonCounts;      // points of each polygon
  std::vector<int32_t> polygonIndices;     // concatenated polygon point indices
  std::vector<SubGeometry> subGeometries;  // empty when the mesh is one piece

  uint32_t pointCount() const { return static_cast<uint32_t>(positions.size() / 3); }
  uint32_t segmentCount() const { return static_cast<uint32_t>(segments.size() / 2); }
  uint32_t triangleCount() const { return static_cast<uint32_t>(triangles.size() / 3); }
  uint32_t polygonCount() const { return static_cast<uint32_t>(polygonCounts.size()); }
};

}  // namespace qhost
