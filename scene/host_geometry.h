// What the model reads from an open host geometry: its arrays, and its dirty state (logged).
#pragma once

#include <vector>

#include "scene/geometry.h"

namespace XSI {
class CICEGeometry;
}

namespace quillo {

// Fills a view of the arrays of an open host geometry. `subGeometryStorage` receives
// the sub-geometry counts (the view points into it); its capacity is kept between calls.
QLMeshArrays readMeshArrays(const XSI::CICEGeometry& geometry,
                            std::vector<QLSubGeometryCounts>& subGeometryStorage);

// Logs "Get Dirty State Called!!!", and the dirty count when the host geometry is dirty
// (then clears the host's dirty state). `host` may be null. The nodes call it before
// QLGeometry::updateNormals.
void logDirtyState(XSI::CICEGeometry* host);

}  // namespace quillo
