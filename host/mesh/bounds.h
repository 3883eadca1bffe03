// The axis-aligned bounding box of a mesh's points.
#pragma once

#include <array>

#include "host/mesh/mesh.h"

namespace qhost {

// {min x, min y, min z, max x, max y, max z} of the points; all zero for a mesh without points.
inline std::array<double, 6> boundsOf(const Mesh& mesh) {
  std::array<double, 6> b = {0, 0, 0, 0, 0, 0};
  for (uint32_t p = 0; p < mesh.pointCount(); ++p) {
    for (int a = 0; a < 3; ++a) {
      const double v = mesh.positions[3 * p + a];
      if (p == 0 || v < b[a]) b[a] = v;
      if (p == 0 || v > b[3 + a]) b[3 + a] = v;
    }
  }
  return b;
}

}  // namespace qhost
