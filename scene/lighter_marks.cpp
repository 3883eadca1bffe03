// The lighter's marks on the points.
#include "scene/lighter_marks.h"

#include "scene/geometry.h"

namespace quillo {

void resetLighterMarks(QLGeometry& g) {
  for (QLPoint* p : g.points) p->emitted = 0;
}

}  // namespace quillo
