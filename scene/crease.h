// The crease pass: the visible edges whose two triangles meet at a sharper angle than a
// threshold.
#pragma once

#include <cstdint>

#include "base/parallel.h"
#include "scene/derived.h"

namespace quillo {

class QLGeometry;
struct QLEdge;

// What markCreaseEdges keeps from pass to pass.
struct QLCreaseCache {
  // The normals version and angle every visible edge was last decided at; the pass decides
  // them all again when either differs (an edge decided at both keeps its flag).
  QLMadeAt made;
  float angle = 0.0f;
  QLChunkLists<QLEdge*> chunkEdges;  // per-chunk lists (see forEachChunk)
};

// Refills creaseEdges from the visible non-boundary edges sharper than `angle` (radians).
void markCreaseEdges(QLGeometry& geometry, float angle);

}  // namespace quillo
