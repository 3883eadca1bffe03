// Mesh files: readers for Wavefront OBJ, PLY, OFF and STL, and an OBJ writer.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Assimp: the exchange formats read through Assimp (host/mesh/assimp_reader.h).
enum class MeshFormat { Obj, Ply, Off, Stl, Assimp };

// The format named by the extension of `path` (.obj, .ply, .off, .stl, or an
// extension Assimp reads such as .gltf, .glb, .dae, .fbx, .3ds, .x3d, in any
// letter case). Throws MeshError for any other extension, listing the known.
MeshFormat meshFormatOf(const std::string& path);

// True when meshFormatOf knows the extension of `path`.
bool isMeshFile(const std::string& path);

// Reads a mesh file, choosing the reader by extension (meshFormatOf).
// A path that names no regular file (a directory, a FIFO, a device) is
// refused before anything is opened: "scan.ply: is a FIFO (named pipe)".
//
// Every reader returns welded polygons: vertices at exactly the same position
// become one point (so split UV seams or per-corner STL vertices do not open
// the surface), welding within each part only. Points are numbered in order
// of their first vertex in the file; vertices no kept face uses are left out.
// Consecutive repeats of a point in a face are dropped; faces left with fewer
// than three points are dropped too, with one warning giving their count and
// the first one's line or record. Segments are the unique polygon edges,
// triangles the triangulated polygons (host/mesh/mesh_build.h).
//
// Parts: each OBJ `o` object or `g` group, each ASCII STL `solid`, and each
// mesh instance of an Assimp scene is one part. A file with two or more parts
// that have faces gives one sub-geometry per part, in file order; a file of
// one part gives one piece (subGeometries empty).
//
// OBJ: `v` (x y z, further numbers ignored) and `f` with v, v/vt, v//vn or
// v/vt/vn corners, indices from 1 or negative (relative to the vertices so
// far); texture coordinates, normals, materials, smoothing groups, lines and
// free-form statements are ignored. PLY: ascii, binary_little_endian or
// binary_big_endian; `vertex` x y z of any numeric type; `face` list
// `vertex_indices` (or `vertex_index`) of any count and index type; other
// elements and properties skipped; header lines of unknown kinds are left out
// with a warning each. OFF: OFF, COFF, NOFF, STOFF and their combinations, in
// text. STL: ASCII or binary, each facet one polygon; a binary file whose size
// is not that of its triangle count is refused, naming both.
//
// Warnings ("part.obj: 3 faces collapse ...") are appended to `warnings`
// (dropped when it is null). Throws MeshError naming the file and line (or
// record, or mesh) for a missing or unreadable file, an unknown format, an
// index out of range, a NaN or infinite coordinate, a face stated with fewer
// than three points, truncated binary data, counts the file is too short for,
// a file without faces, and anything else that does not parse.
//
// Memory: with `maxMemory` (bytes, 0: no bound) a file larger than it is refused from its size
// before it is read ("big.stl: the file is 200.0 MiB, more than the 100.0 MiB of memory allowed
// (--max-memory)"), and the build is estimated before it allocates (assembleParts,
// host/mesh/mesh_assemble.h); binary STL, PLY and OFF are estimated from their headers' counts,
// OBJ and ASCII STL from a first pass over their statements, before their arrays are reserved.
// Files read through Assimp are imported within it (host/mesh/assimp_reader.h).
Mesh readMesh(const std::string& path, std::vector<std::string>* warnings = nullptr,
              uint64_t maxMemory = 0);

// As readMesh, on the bytes of a file already in memory; `name` is the file
// name used in messages. Not for MeshFormat::Assimp (throws MeshError).
Mesh readMesh(std::string_view bytes, MeshFormat format, const std::string& name,
              std::vector<std::string>* warnings = nullptr, uint64_t maxMemory = 0);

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
