// The facing and silhouette pass: how each visible point faces a view point, and the visible
// edges where the surface turns away from it.
#pragma once

#include <cstdint>

#include "base/parallel.h"
#include "base/vector.h"

namespace quillo {

class QLGeometry;
struct QLEdge;

// What testSilhouettes keeps from pass to pass, its capacity kept.
struct QLSilhouetteCache {
  QLChunkLists<QLEdge*> chunkEdges;  // per-chunk lists (see forEachChunk)
};

// facing = direction to viewPoint · normal − bias, for the visible points.
void computePointFacing(QLGeometry& geometry, const QLVector3& viewPoint, float bias);
// Silhouette test of one edge; on true sets isSilhouette and t. Expects computePointFacing for
// the same view point.
bool testSilhouette(QLGeometry& geometry, QLEdge& edge, const QLVector3& viewPoint, uint8_t smooth);
// Clears isSilhouette on every visible edge and refills silhouetteEdges with those
// testSilhouette accepts, in visible-edge order. Expects computePointFacing for the same view
// point.
void testSilhouettes(QLGeometry& geometry, const QLVector3& viewPoint, uint8_t smooth);
// Clears isSilhouette on every visible edge and empties silhouetteEdges.
void clearSilhouettes(QLGeometry& geometry);

}  // namespace quillo
