// Floors: the least work each measured stage has to do, written plainly over flat arrays.
// A stage's ratio to its floor says how much its records, lists and host plumbing cost on top.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geometry.h"

namespace qbench {

// Full build: read the host arrays (positions to float) and build edge-triangle adjacency
// through a point-edge table. Buffers keep their capacity between runs.
struct TopologyFloor {
  std::vector<float> positions;          // x y z per point
  std::vector<uint32_t> pointEdgeStart;  // edges of point i: pointEdges[start[i] .. start[i+1])
  std::vector<uint32_t> pointEdges;
  std::vector<uint32_t> cursor;
  // The first two triangles of edge e: edgeTriangles[2e], [2e + 1], −1 when missing.
  std::vector<int32_t> edgeTriangles;
  std::vector<uint8_t> edgeTriangleCount;
  void run(const quillo::QLMeshArrays& mesh);
};

// One frame of view-dependent work: every triangle's unit normal and facing against the view
// position, then every two-triangle edge tested for a change of facing.
struct SilhouetteFloor {
  explicit SilhouetteFloor(const quillo::QLMeshArrays& mesh);
  // Returns the number of edges whose two triangles face different ways.
  uint32_t run(const float view[3]);

  TopologyFloor topology;
  std::vector<int32_t> triangles;  // three corners per triangle
  std::vector<float> normals;      // unit normal per triangle
  std::vector<uint8_t> facing;     // 1 when the triangle faces the view position
};

// Refresh of a frame: positions converted, triangle normals and facing, point normals as the
// normalised sums of their triangles' normals.
struct RefreshFloor {
  explicit RefreshFloor(const quillo::QLMeshArrays& mesh);
  void run(const quillo::QLMeshArrays& mesh, const float view[3]);

  SilhouetteFloor frame;
  std::vector<float> pointNormals;  // x y z per point
};

// Silhouette edges of one view point from point normals: every point's facing sign (direction
// to the view point · normal), then every segment tested for a change of sign.
// Precondition: refresh.pointNormals is computed (RefreshFloor::run). Returns the edge count.
uint32_t facingChangeFloor(const RefreshFloor& refresh, const quillo::QLMeshArrays& mesh,
                           const float view[3], std::vector<int8_t>& signs);

// Crease marking: each two-triangle edge whose normals' cosine is below cos(angle).
// Precondition: frame.normals is computed (SilhouetteFloor::run). Returns the crease count.
uint32_t creaseFloor(const SilhouetteFloor& frame, float angle, std::vector<uint8_t>& flags);

// Per-point line attributes as flat arrays (what LineGet writes and LineSet reads).
struct PointArrays {
  std::vector<float> position, direction, normal;  // x y z per point
  std::vector<float> length, radius;
  std::vector<int32_t> lineId, sublineId;
  std::vector<float> color;  // r g b a per point
  void resize(size_t n);
};

// One point record of the round-trip floor.
struct PlainPoint {
  float position[3], direction[3], normal[3];
  float length, radius;
  int32_t lineId, sublineId;
  float color[4];
};

// LineSet then LineGet: the arrays copied into point records and back out.
void roundTripFloor(const PointArrays& in, std::vector<PlainPoint>& records, PointArrays& out);

// Ribbons of two vertices per point (S = 2): each point offset by ± its radius across its
// direction and the view direction, and one quad of four indices and a terminator per point.
void ribbonFloor(const PointArrays& points, const float view[3], std::vector<float>& vertices,
                 std::vector<int32_t>& polygons);

}  // namespace qbench
