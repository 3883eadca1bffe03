// Topology the host derives from polygons: unique segments, triangulation and welding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/mesh/mesh.h"

namespace qhost {

// Fills mesh.segments with the unique polygon edges, in order of first
// appearance walking the polygons in order, each polygon's edges (p0,p1),
// (p1,p2), ..., (pn-1,p0). A segment keeps the direction of its first
// appearance. Example: quads 0-1-2-3 and 1-4-5-2 give the segments 0-1, 1-2,
// 2-3, 3-0, 1-4, 4-5, 5-2 (edge 2-1 of the second quad is segment 1-2).
// Linear in the number of polygon corners.
// Precondition: every polygon index lies in [0, pointCount); throws
// std::invalid_argument otherwise. Replaces any previous segments.
void buildSegments(Mesh& mesh);

// Fills mesh.triangles with n - 2 triangles per polygon of n points, all with
// the polygon's winding. Convex polygons are fanned from their first point
// (quad 0-1-2-3 gives (0,1,2), (0,2,3)); other polygons are ear-clipped in
// their best-fit plane (Newell normal), so that a concave polygon gets no
// triangle outside it; polygons of more than kEarClippingCorners corners are cut by a plane
// sweep instead (O(n log n), host/mesh/sweep_triangulation.h). Polygons with no area, and large
// ones that cross themselves, are fanned.
// Precondition: as for buildSegments. Replaces any previous triangles.
void triangulatePolygons(Mesh& mesh);

// buildSegments then triangulatePolygons.
void buildTopology(Mesh& mesh);

// Corners up to which a concave polygon is ear-clipped.
constexpr int32_t kEarClippingCorners = 64;

// Ear clipping of one polygon with buffers kept between calls, so that a
// mesh is triangulated without an allocation per polygon.
class PolygonTriangulator {
 public:
  // Appends n - 2 triangles of point indices (three per triangle) to `out`.
  // `xyz` holds the positions of all points (x y z per point); `indices`
  // holds the polygon's n >= 3 point indices.
  void triangulate(const double* xyz, const int32_t* indices, int32_t n, std::vector<int32_t>& out);

 private:
  bool isConvex(int32_t i) const;
  bool isEar(int32_t i, const int32_t* indices) const;

  std::vector<double> u_, v_;         // polygon corner i projected onto the best-fit plane
  std::vector<int32_t> prev_, next_;  // ring of the corners not yet clipped
};

// A polygon list as a file or a generator states it, before welding: the
// indices refer to a separate array of vertex positions that may hold one
// position several times (split UV seams, one vertex per STL corner).
struct PolygonSoup {
  std::vector<int32_t> counts;   // vertices of each polygon
  std::vector<int32_t> indices;  // concatenated vertex indices; polygon k uses counts[k] of them
  // Where polygon k was stated, for messages: its file line, or its record
  // number in a binary file. sources[3] == 12 says polygon 3 came from line 12.
  std::vector<int32_t> sources;
};

// Polygons a weld dropped because they kept fewer than three points.
struct WeldDrops {
  int64_t count = 0;   // how many
  int64_t first = -1;  // the first one's index in the soup, -1 when none
};

// Builds one piece from a soup: the vertices the polygons use are welded by
// exact position (0 and -0 are one position) into points numbered in order
// of their lowest vertex index; polygons drop consecutive repeats of a point
// (last to first included), and polygons left with fewer than three points
// are dropped whole (reported in the result); then segments and triangles are
// built. Vertices no kept polygon uses are left out.
// Precondition: every soup index lies in [0, xyz.size() / 3) and every count
// is at least 1; throws std::invalid_argument otherwise.
WeldDrops buildWeldedPiece(const std::vector<double>& xyz, const PolygonSoup& soup, Mesh& out);

}  // namespace qhost
