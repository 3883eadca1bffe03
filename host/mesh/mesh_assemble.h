// Welding the parts a mesh file states into one mesh, with one warning for the faces that
// collapse.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/mesh/mesh_build.h"

namespace qhost {

// Where face `source` of part `part` was stated, for messages: "line 12", "triangle 3",
// "mesh 'Cube' face 7".
using FacePlace = std::function<std::string(size_t part, int32_t source)>;

// Welds and builds each part that has faces (buildWeldedPiece); two or more such parts become
// sub-geometries in order, one part gives one piece. Faces that collapse to fewer than three
// points are dropped; when there are any, one warning is appended to `warnings`:
// "part.obj: 3 faces collapse to fewer than three points after welding and are left out (the
// first at line 12)". Throws MeshError "<name>: no faces" when no part has a face, "<name>: no
// faces left: 2 faces collapse ... (the first at line 3)" when every face collapses, and
// "<name>: too many face corners" past 2^31 - 1 corners in a part.
Mesh assembleParts(const std::string& name, const std::vector<double>& xyz,
                   const std::vector<PolygonSoup>& parts, const FacePlace& place,
                   std::vector<std::string>& warnings);

// Welds across parts: points of different sub-geometries at exactly the same position (0 and -0
// one position, as the readers weld) become one point, and the parts so joined become one
// sub-geometry, so that mirrored halves or a model split into a mesh per material have no seam.
// Parts that share no position with another stay apart, in the order of their first part
// (their intersections are still found). The points of a joined part are numbered in order of
// their first appearance in the mesh; polygons keep their order. A mesh of one piece, or one
// without polygons, is returned as it is.
// Example: a cube given as two parts of three faces each (12 points) becomes one piece of 8
// points whose 12 segments all have two faces.
Mesh weldParts(const Mesh& mesh);

}  // namespace qhost
