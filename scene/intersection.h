// The intersection pass: the edges of each sub-geometry view that pierce a triangle of another
// view, found through a box hierarchy per view, and the plain full scan it is checked against.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/derived.h"
#include "scene/triangle_index.h"

namespace quillo {

class QLGeometry;
struct QLEdge;
class QLTriangle;

// What the intersection pass keeps between passes (markIntersectionEdges): one index per view
// and the per-edge and per-chunk lists, whose capacity then stays.
struct QLIntersectionCache {
  struct Chunk {
    std::vector<uint32_t> candidates, stack;
  };
  std::vector<QLTriangleIndex> indices;
  // The geometry's shape version the indices were built or refitted at: while it stays, the
  // indices (which read only corners, positions and triangle normals) stand; while only the
  // topology version stays, they are refitted.
  QLMadeAt shapeMade;                 // the shape version they were built or refitted at
  QLMadeAt topologyMade;              // the topology version they were built or refitted at
  std::vector<uint32_t> crossedView;  // per edge of the view at hand: the first view it crosses
  std::vector<Chunk> chunks;
};

// Refills intersectionEdges with the view edges that pierce a triangle of another view.
void markIntersectionEdges(QLGeometry& geometry);
// Whether the edge pierces the triangle; sets the edge's t when it crosses the triangle's
// plane, even if the crossing lies outside the triangle.
bool crossesTriangle(QLGeometry& geometry, QLEdge& edge, const QLTriangle& triangle);
// The plain intersection pass: every edge of a view against every triangle of each other
// view in index order. It leaves on an edge that is not flagged the `t` of the last triangle
// whose plane the edge crossed. Quadratic; kept as the reference that the indexed
// markIntersectionEdges is checked against.
void markIntersectionEdgesReference(QLGeometry& geometry);

}  // namespace quillo
