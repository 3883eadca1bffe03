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
//
// With a `memoryLimit` (bytes, 0: none), the build is estimated before it allocates: the bytes
// the caller still holds (`held`: the file, say), the vertices and soups given, and what welding
// and building take (kWeldBytesPerVertex, kBuildBytesPerCorner); beyond the limit it throws
// MeshError "<name>: reading it would need about 310.2 MiB of memory, more than the 100.0 MiB
// allowed (--max-memory)" before anything is built.
constexpr uint64_t kWeldBytesPerVertex = 64;
constexpr uint64_t kBuildBytesPerCorner = 40;
Mesh assembleParts(const std::string& name, const std::vector<double>& xyz,
                   const std::vector<PolygonSoup>& parts, const FacePlace& place,
                   std::vector<std::string>& warnings, uint64_t memoryLimit = 0, uint64_t held = 0);

// The estimate above of a reading of `vertices`, polygons of `corners` together: vertices and
// soups held (24 bytes a vertex, 4 an index, 8 a polygon) and their build, twice when `merged`.
uint64_t readingBytes(uint64_t vertices, uint64_t corners, uint64_t polygons, bool merged);
// Throws the MeshError above when `held` and readingBytes go beyond `memoryLimit` (not 0).
void checkReading(const std::string& name, uint64_t memoryLimit, uint64_t held, uint64_t vertices,
                  uint64_t corners, uint64_t polygons, bool merged);

// "20.4 GiB", "700.0 MiB", "512 bytes" (powers of 1024, as --max-memory counts).
std::string bytesText(uint64_t bytes);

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
