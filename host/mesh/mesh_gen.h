// Generated meshes (quad, grid, box, UV sphere, torus, noisy blob), transforms and merging of
// parts.
#pragma once

#include <vector>

#include "host/mesh/mesh.h"

namespace qhost {

// Every generator returns one welded piece (subGeometries empty) whose
// polygons wind counter-clockwise seen from outside, with segments and
// triangles built as buildTopology (host/mesh_build.h) does: segments in
// order of first appearance, convex polygons fanned from their first point.
// Counts below the stated minimum, or meshes beyond 2^31 indices, throw
// std::invalid_argument naming the parameter.

// A size x size square in the XZ plane centred at the origin, normal +Y.
// Points 0..3 at (x, z) = (-h, -h), (-h, h), (h, h), (h, -h) with h = size/2;
// one polygon 0-1-2-3; segments 0-1, 1-2, 2-3, 3-0; triangles (0,1,2), (0,2,3).
Mesh makeQuad(double size = 1.0);

// A grid of nx by nz quads (nx, nz >= 1) in the XZ plane, centred at the
// origin, normal +Y. Point (i, j), i = 0..nx along +X and j = 0..nz along +Z,
// has index j * (nx + 1) + i. Quads row by row (j outer, i inner); quad
// (i, j) is (i,j), (i,j+1), (i+1,j+1), (i+1,j). Example: makeGrid(2, 1, ...)
// has points 0 1 2 on the row z = -sizeZ/2 and 3 4 5 on z = +sizeZ/2, and
// quads 0-3-4-1 and 1-4-5-2.
Mesh makeGrid(int nx, int nz, double sizeX, double sizeZ);

// A closed box sx by sy by sz centred at the origin, each face a grid of
// divisions x divisions quads (divisions >= 1), welded along its edges: 8
// points, 6 quads, 12 segments and 12 triangles for divisions = 1. Faces in
// the order +X, -X, +Y, -Y, +Z, -Z.
Mesh makeBox(double sx, double sy, double sz, int divisions = 1);

// A closed UV sphere about the origin with poles on the Y axis: `segments`
// (>= 3) points per ring around Y and `rings` (>= 2) bands from pole to pole.
// Points: the +Y pole (0), then rings - 1 rings of `segments` points from
// top to bottom, then the -Y pole. Polygons: the top cap's triangles, the
// quads band by band, the bottom cap's triangles.
Mesh makeUVSphere(double radius, int segments, int rings);

// A closed torus about the Y axis: `segments` (>= 3) tube sections around Y,
// each a ring of `sides` (>= 3) points around the tube of radius
// minorRadius whose centre line has radius majorRadius. Point (i, j), section
// i and side j, has index i * sides + j; one quad per (i, j), section by section.
Mesh makeTorus(double majorRadius, double minorRadius, int segments, int sides);

// A closed noisy blob, as a scanner gives one: the surface where a sphere of radius `radius`
// about the origin, its radius changed by up to about 0.2 radius by a fixed sum of waves (a few
// octaves, the same on every machine), crosses zero, found by marching tetrahedra over a grid
// of resolution^3 cubes (resolution >= 4) each cut into six tetrahedra. Every triangle is a
// polygon of its own; the triangles are irregular and many are thin. Corners on one grid edge
// are one point, so the blob is welded and closed. About 17 · resolution^2 triangles:
// resolution 240 gives about a million.
Mesh makeBlob(double radius, int resolution);

// An affine map p' = M p + t on positions (row-major 3 x 3 M, then t).
struct Transform {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};

  static Transform translation(double x, double y, double z);
  static Transform scale(double s);
  static Transform scale(double sx, double sy, double sz);
  // Rotation by `degrees` about the axis (x, y, z) through the origin,
  // counter-clockwise looking down the axis towards the origin. The axis
  // need not be unit length; a zero axis throws std::invalid_argument.
  static Transform rotation(double x, double y, double z, double degrees);

  // This transform followed by `next`.
  Transform then(const Transform& next) const;
  void apply(const double in[3], double out[3]) const;
};

// A copy of `mesh` with every position mapped by `transform`. The topology
// (segments, triangles, polygons, sub-geometries) is copied unchanged, also
// for a mirroring transform, so that the frames of a moving geometry share
// one topology; a mirror therefore turns the winding inside out.
Mesh transformed(const Mesh& mesh, const Transform& transform);
Mesh translated(const Mesh& mesh, double x, double y, double z);
Mesh scaled(const Mesh& mesh, double s);
Mesh rotated(const Mesh& mesh, double axisX, double axisY, double axisZ, double degrees);

// One mesh whose sub-geometries are the parts, in order: each part's points,
// segments, triangles and polygons are appended with indices offset by the
// points before it. A part that already has sub-geometries contributes them
// one by one. A single part still gets its sub-geometry entry. Example:
// mergeParts({makeBox(1, 1, 1), makeQuad()}) has 12 points; the quad's
// polygon is 8-9-10-11 and subGeometries are {8, 12, 12} and {4, 4, 2}.
// Throws std::invalid_argument when the total exceeds 2^31 - 1 points.
Mesh mergeParts(const std::vector<Mesh>& parts);

}  // namespace qhost
