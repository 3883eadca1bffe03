// The lighter's marks on the points (which points a lighter mesh has emitted).
#pragma once

namespace quillo {

class QLGeometry;

// emitted = 0 on every point.
void resetLighterMarks(QLGeometry& geometry);

}  // namespace quillo
