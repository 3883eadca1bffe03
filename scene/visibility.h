// The visibility pass: which points and edges of a geometry the camera sees (the frustum cull),
// the passes that show or hide everything, and the visible boundary edges.
#pragma once

#include <cstdint>
#include <vector>

#include "base/parallel.h"

namespace quillo {

class QLCamera;
class QLGeometry;
struct QLPoint;
struct QLEdge;

// What cull keeps from pass to pass, its capacity kept.
struct QLVisibilityCache {
  // Far ends noted through visible edges, and a per-point "already noted" mark.
  std::vector<QLPoint*> pendingPoints;
  std::vector<uint8_t> pendingMarks;
  // Per-chunk lists of the chunked loops (see forEachChunk).
  QLChunkLists<QLPoint*> chunkPoints;
  QLChunkLists<QLEdge*> chunkEdges;
  QLChunkLists<int32_t> chunkIndices;
};

// Rebuilds the visible lists from the camera's frustum.
void cull(QLGeometry& geometry, const QLCamera& camera);
// Empties both visible lists and clears every point's and edge's `visible`.
void resetVisibility(QLGeometry& geometry);
// Lists every point and edge as visible, in index order.
void markAllVisible(QLGeometry& geometry);
// Every point and edge in the visible lists, in index order (their flags are not touched).
void listAllVisible(QLGeometry& geometry);
// Refills boundaryEdges with the visible edges that are boundaries, in visible-edge order.
void collectVisibleBoundaryEdges(QLGeometry& geometry);

}  // namespace quillo
