// The small record queries the chain builder and the lighter use.
#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

uint8_t QLEdge::lineTypeFlag(int32_t type) const {
  // A visited edge answers 0 for every type, so this test must come before the switch.
  if (visited) return 0;
  switch (type) {
    case -4:
      return isIntersection;
    case -3:
      return inCluster;
    case -2:
      return isBoundary;
    case -1:
      return isCrease;
    // Any type outside -4 to -1, such as 0 or 5, reads the silhouette flag.
    default:
      return isSilhouette;
  }
}

bool QLTriangle::hasVisibleCorner() const {
  for (const QLPoint* p : points)
    if (p->visible) return true;
  return false;
}

// Corner positions come from the point records, not the frame arrays; u and v are outputs only.
void QLTriangle::barycentric(const QLVector3& p, float& u, float& v) const {
  barycentricOf(points[0]->position, points[1]->position, points[2]->position, p, u, v);
}

}  // namespace quillo
