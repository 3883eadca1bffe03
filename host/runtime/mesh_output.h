// Host meshes and OBJ text from the Vertices and Polygons outputs of the mesher and lighter nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "host/mesh/mesh.h"
#include "host/runtime/values.h"

namespace qhost {

// Arrays that do not describe a mesh. The message starts with the source given to the call,
// then names the polygon and entry: "ribbon: polygon 2, entry 12: vertex index 9 out of range (6
// vertices)".
class MeshOutputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The mesh of a vertex array (x y z floats per vertex) and a polygon description (the vertex
// indices of each polygon, each polygon followed by the terminator -2; 0, 1, 2, -2, 2, 1, 3, -2
// are the triangles 0-1-2 and 2-1-3).
//
// Points are the vertices in order, also those no polygon uses, each position the shortest
// decimal that reads back to the float (0.1f becomes 0.1). Polygons are copied as they stand;
// segments and triangles are built as for any host mesh (buildTopology). The mesh is one piece.
//
// Throws MeshOutputError, its message starting with `source`, for a NaN or infinite
// coordinate, an entry that is neither a vertex index below `vertexCount` nor -2, a polygon of
// fewer than three corners (an empty one included), and a description whose last polygon has
// no terminator. An empty description gives a mesh without polygons.
Mesh meshFromOutput(const float* xyz, size_t vertexCount, const int32_t* description, size_t length,
                    const std::string& source);

// The same for the two outputs as a graph keeps them: `vertices` a vector array and `polygons`
// an integer array, each read from its sub-array 0 (one-dimensional data is read as it stands,
// and an array output without sub-arrays is empty). Throws MeshOutputError also when either
// output has another data type.
Mesh meshFromOutput(const PortData& vertices, const PortData& polygons, const std::string& source);

// Writes the Wavefront OBJ text of meshFromOutput to `out`: one `v` line per vertex, one `f`
// line per polygon (indices from 1), as writeObj (host/mesh_io.h) writes them, straight from
// the arrays (no mesh is built, nothing but a line held). Throws as meshFromOutput, before
// writing anything.
void writeObjFromOutput(const PortData& vertices, const PortData& polygons,
                        const std::string& source, std::ostream& out);
// The same as a string.
std::string objFromOutput(const PortData& vertices, const PortData& polygons,
                          const std::string& source);

}  // namespace qhost
