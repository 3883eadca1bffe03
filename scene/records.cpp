// The small record queries the lighter uses, and the writers through which the passes and nodes
// set the edges' per-element values (each entry together with the record field mirroring it).
#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void QLGeometry::setFamilyFlag(uint32_t edge, QLEdgeFamily family, uint8_t v) {
  // The record field of each family's flag, in QLEdgeFamily order.
  static constexpr uint8_t QLEdge::*kFields[] = {&QLEdge::isIntersection, &QLEdge::inCluster,
                                                 &QLEdge::isBoundary, &QLEdge::isCrease,
                                                 &QLEdge::isSilhouette};
  QLGeometry& o = owner();
  keep(o.frame_.familyFlags(family)[edge],
       o.edgeStore_[edge].*kFields[static_cast<uint32_t>(family)], v);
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
