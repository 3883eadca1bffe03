// Mesh files: readers for Wavefront OBJ, PLY, OFF and STL, and an OBJ writer.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/mesh/mesh.h"

namespace qhost {

// A mesh file that cannot be read. The message names the file and, where
// there is one, the line ("cube.obj:12: face index 9 out of range (8
// vertices)") or the record of a binary file ("part.stl: triangle 3: NaN or
// infinite coordinate").
class MeshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MeshFormat { Obj, Ply, Off, Stl };

// The format named by the extension of `path` (.obj, .ply, .off, .stl, in
// any letter case). Throws MeshError for any other extension.
MeshFormat meshFormatOf(const std::string& path);

// Reads a mesh file, choosing the reader by extension (meshFormatOf).
//
// Every reader returns welded polygons: vertices at exactly the same position
// become one point (so split UV seams or per-corner STL vertices do not open
// the surface), welding within each part only. Points are numbered in order
// of their first vertex in the file; vertices no face uses are left out.
// Consecutive repeats of a point in a face are dropped. Segments are the
// unique polygon edges, triangles the ear-clipped polygons (host/mesh/mesh_build.h).
//
// Parts: each OBJ `o` object or `g` group, and each ASCII STL `solid`, is one
// part. A file with two or more parts that have faces gives one sub-geometry
// per part, in file order; a file of one part gives one piece
// (subGeometries empty).
//
// OBJ: `v` (x y z, further numbers ignored) and `f` with v, v/vt, v//vn or
// v/vt/vn corners, indices from 1 or negative (relative to the vertices so
// far); texture coordinates, normals, materials, smoothing groups, lines and
// free-form statements are ignored. PLY: ascii, binary_little_endian or
// binary_big_endian; `vertex` x y z of any numeric type; `face` list
// `vertex_indices` (or `vertex_index`) of any count and index type; other
// elements and properties skipped. OFF: OFF, COFF, NOFF, STOFF and their
// combinations, in text. STL: ASCII or binary, each facet one polygon.
//
// Throws MeshError naming the file and line (or record) for a missing or
// unreadable file, an unknown format, an index out of range, a NaN or
// infinite coordinate, a face of fewer than three points (also after
// welding), truncated binary data, counts the file is too short for, a file
// without faces, and anything else that does not parse.
Mesh readMesh(const std::string& path);

// As readMesh, on the bytes of a file already in memory; `name` is the file
// name used in messages.
Mesh readMesh(std::string_view bytes, MeshFormat format, const std::string& name);

// Writes the mesh as OBJ text: per sub-geometry `o part<i>`, its points as
// `v` lines and its polygons as `f` lines; a mesh of one piece (no
// sub-geometries) gets no `o` line. A mesh without polygons writes its triangles as faces.
// Positions are written with the shortest text that reads back to the same
// double.
// Precondition: polygons list sub-geometry after sub-geometry, as the Mesh
// contract says.
void writeObj(const Mesh& mesh, std::ostream& out);

// writeObj to a file; throws MeshError when it cannot be written.
void writeObj(const Mesh& mesh, const std::string& path);

}  // namespace qhost
