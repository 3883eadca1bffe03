// The two searches behind OccluderIndex, and the crossing test they share.
#pragma once

#include <memory>
#include <vector>

#include "host/render/visibility.h"

namespace qhost {

std::unique_ptr<OccluderIndex> makeTreeIndex();
std::unique_ptr<OccluderIndex> makeEmbreeIndex();

// Where the segment from o to o + d crosses the triangle of float corners c (x y z each):
// s in [0, 1] along the segment. False when it misses, and for a segment in the triangle's
// plane (which does not pass through it).
bool segmentCrossing(const double o[3], const double d[3], const float* c, double& s);

}  // namespace qhost
