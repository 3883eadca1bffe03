// Triangulation of a large simple polygon in O(n log n): a plane sweep cuts it into monotone
// pieces, each of which is triangulated in one walk with a stack.
#pragma once

#include <cstdint>
#include <vector>

namespace qhost {

// Triangulates the polygon of n >= 3 corners (u[k], v[k]), wound counter-clockwise, and
// appends n - 2 triangles of corner numbers (0 .. n - 1, three per triangle, each wound
// counter-clockwise) to `out`.
// Returns false, leaving `out` as it was, when the polygon turns out not to be simple (edges
// that cross, corners that coincide in ways the sweep cannot order, or a result whose triangles
// do not add up to the polygon's area); the caller then needs another way.
// Time O(n log n), memory O(n).
bool sweepTriangulate(const double* u, const double* v, int32_t n, std::vector<int32_t>& out);

}  // namespace qhost
