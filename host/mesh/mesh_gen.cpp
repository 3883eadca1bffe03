// Generated meshes, transforms and merging of parts.
#include "host/mesh/mesh_gen.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/mesh/mesh_build.h"

namespace qhost {

namespace {

// Builds meshes by appending positions and polygons, then deriving segments and triangles from the
// finished polygons. The quad, grid, sphere and torus compute indices so that neighbouring
// polygons share points, and call buildTopology last, since it reads the complete polygon list.
// The box instead emits six separate faces and leaves joining them, and the topology, to
// buildWeldedPiece. Transforms compose as matrices and move positions without touching indices.
// mergeParts concatenates finished meshes, shifting each part's indices past the points already
// merged.
constexpr double kPi = 3.14159265358979323846;

// The generators call this before any other work, because they divide by these counts and cast
// them to size_t for reserves, where zero or a negative value would break the arithmetic.
void requireAtLeast(const char* function, const char* parameter, int value, int minimum) {
  if (value < minimum) {
    throw std::invalid_argument(std::string(function) + ": " + parameter + " must be at least " +
                                std::to_string(minimum) + " (got " + std::to_string(value) + ")");
  }
}

// Throws when a mesh of `corners` polygon corners (the largest index array
// of the generators) would not fit 32-bit indices.
void requireIndexable(const char* function, int64_t corners) {
  if (corners > INT32_MAX) {
    throw std::invalid_argument(std::string(function) + ": the mesh would have " +
                                std::to_string(corners) + " polygon corners (at most " +
                                std::to_string(INT32_MAX) + ")");
  }
}

// A point's index is its rank of insertion, so the generators must add points in exactly the order
// their index formulas assume.
void addPoint(Mesh& mesh, double x, double y, double z) {
  mesh.positions.push_back(x);
  mesh.positions.push_back(y);
  mesh.positions.push_back(z);
}

// Appends the count and the indices together, since the start of a polygon in polygonIndices is
// known only by summing the counts before it.
void addPolygon(Mesh& mesh, std::initializer_list<int32_t> points) {
  mesh.polygonCounts.push_back(static_cast<int32_t>(points.size()));
  mesh.polygonIndices.insert(mesh.polygonIndices.end(), points);
}

}  // namespace

Mesh makeQuad(double size) {
  const double h = size / 2;
  Mesh mesh;
  addPoint(mesh, -h, 0, -h);
  addPoint(mesh, -h, 0, h);
  addPoint(mesh, h, 0, h);
  addPoint(mesh, h, 0, -h);
  // The first edge runs along +Z and the second along +X; z cross x is +y, so this order makes the
  // normal point up.
  addPolygon(mesh, {0, 1, 2, 3});
  buildTopology(mesh);
  return mesh;
}

Mesh makeGrid(int nx, int nz, double sizeX, double sizeZ) {
  requireAtLeast("makeGrid", "nx", nx, 1);
  requireAtLeast("makeGrid", "nz", nz, 1);
  // Counts four corners per quad plus all lattice points, so both the index array and the point
  // numbers are bounded. For nx = 2, nz = 1 that is 8 + 6 = 14.
  requireIndexable("makeGrid", 4 * int64_t{nx} * nz + int64_t{nx + 1} * (nz + 1));
  Mesh mesh;
  mesh.positions.reserve(3 * static_cast<size_t>(nx + 1) * static_cast<size_t>(nz + 1));
  for (int j = 0; j <= nz; ++j) {
    const double z = -sizeZ / 2 + sizeZ * j / nz;
    for (int i = 0; i <= nx; ++i) addPoint(mesh, -sizeX / 2 + sizeX * i / nx, 0, z);
  }
  mesh.polygonCounts.reserve(static_cast<size_t>(nx) * static_cast<size_t>(nz));
  mesh.polygonIndices.reserve(4 * static_cast<size_t>(nx) * static_cast<size_t>(nz));
  const int32_t row = nx + 1;
  for (int32_t j = 0; j < nz; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      // Lowest-numbered corner of the quad: adding row steps one point along +Z, adding 1 steps
      // one along +X. This holds because the points were added with i varying fastest.
      const int32_t p = j * row + i;
      addPolygon(mesh, {p, p + row, p + row + 1, p + 1});
    }
  }
  buildTopology(mesh);
  return mesh;
}

Mesh makeBox(double sx, double sy, double sz, int divisions) {
  requireAtLeast("makeBox", "divisions", divisions, 1);
  const int d = divisions;
  // The bound covers the vertices before welding, (d + 1)^2 on each of six faces, plus the four
  // corners of each of the 6 d^2 quads. For d = 1 it is 24 + 24 = 48.
  requireIndexable("makeBox", 6 * int64_t{d + 1} * (d + 1) + 24 * int64_t{d} * d);

  // Lattice coordinates per axis, computed once so that the faces meeting at
  // an edge produce bit-identical positions and weld.
  const double sizes[3] = {sx, sy, sz};
  std::vector<double> lattice[3];
  for (int axis = 0; axis < 3; ++axis) {
    lattice[axis].resize(static_cast<size_t>(d) + 1);
    for (int i = 0; i <= d; ++i) lattice[axis][i] = -sizes[axis] / 2 + sizes[axis] * i / d;
    // Overwrites the last entry because size * d / d may round; this way the two ends are exact
    // negatives of each other.
    lattice[axis][d] = sizes[axis] / 2;
  }

  // Each face: its normal axis and side, and in-face axes u, v with
  // u x v = the outward normal.
  struct Face {
    int normal, side, u, v;
  };
  // Opposite faces swap u and v, which reverses the cross product. For example y cross z is +x for
  // the first face, and z cross y is -x for the second.
  const Face faces[6] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0},
                         {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
  const size_t row = static_cast<size_t>(d) + 1;
  std::vector<double> xyz;
  xyz.reserve(6 * 3 * row * row);
  PolygonSoup soup;
  soup.counts.assign(6 * static_cast<size_t>(d) * static_cast<size_t>(d), 4);
  soup.indices.reserve(4 * soup.counts.size());
  for (const Face& face : faces) {
    // Must be taken before this face's vertices are appended. With d = 1 the faces start at 0, 4,
    // 8, 12, 16 and 20, and edge points appear once per face until the weld.
    const int32_t base = static_cast<int32_t>(xyz.size() / 3);
    for (int j = 0; j <= d; ++j) {
      for (int i = 0; i <= d; ++i) {
        double p[3];
        p[face.normal] = lattice[face.normal][face.side ? d : 0];
        p[face.u] = lattice[face.u][i];
        p[face.v] = lattice[face.v][j];
        xyz.insert(xyz.end(), p, p + 3);
      }
    }
    for (int32_t j = 0; j < d; ++j) {
      for (int32_t i = 0; i < d; ++i) {
        const int32_t p = base + j * static_cast<int32_t>(row) + i;
        const int32_t r = static_cast<int32_t>(row);
        // Steps along u first and then v, so the winding follows u cross v, the outward normal.
        // With d = 1 the first face is 0, 1, 3, 2.
        soup.indices.insert(soup.indices.end(), {p, p + 1, p + r + 1, p + r});
      }
    }
  }
  Mesh mesh;
  // With a zero size the lattice of that axis holds a single value, so quads spanning that axis
  // shrink to two distinct points and the weld drops them. A drop is therefore treated as bad
  // input rather than returning an incomplete box.
  if (buildWeldedPiece(xyz, soup, mesh).count > 0) {
    throw std::invalid_argument("makeBox: a face collapses (a size is zero)");
  }
  return mesh;
}

Mesh makeUVSphere(double radius, int segments, int rings) {
  requireAtLeast("makeUVSphere", "segments", segments, 3);
  requireAtLeast("makeUVSphere", "rings", rings, 2);
  // Treats every band as quads, which slightly overstates the corners because the caps are
  // triangles. With 4 segments and 2 rings it gives 32, while 24 corners are produced.
  requireIndexable("makeUVSphere", 4 * int64_t{segments} * rings);
  const int32_t s = segments;
  Mesh mesh;
  mesh.positions.reserve(3 * (static_cast<size_t>(s) * static_cast<size_t>(rings - 1) + 2));
  // The angles around Y are the same for all rings, so their sines and cosines are computed once
  // per segment.
  std::vector<double> cosPhi(static_cast<size_t>(s)), sinPhi(static_cast<size_t>(s));
  for (int32_t j = 0; j < s; ++j) {
    cosPhi[j] = std::cos(2 * kPi * j / s);
    sinPhi[j] = std::sin(2 * kPi * j / s);
  }
  // Each pole is one point written directly; sin(kPi) is not exactly zero in floating point, so
  // the ring formula would miss the axis at the bottom.
  addPoint(mesh, 0, radius, 0);
  for (int r = 1; r < rings; ++r) {
    const double theta = kPi * r / rings;
    const double y = radius * std::cos(theta), rho = radius * std::sin(theta);
    for (int32_t j = 0; j < s; ++j) addPoint(mesh, rho * cosPhi[j], y, rho * sinPhi[j]);
  }
  addPoint(mesh, 0, -radius, 0);

  // Point j of ring r (1-based from the top); ring points follow the pole.
  auto ring = [s](int32_t r, int32_t j) { return 1 + (r - 1) * s + (j == s ? 0 : j); };
  // Index of the last point, after the top pole and rings - 1 full rings. For s = 8 and rings = 4
  // it is 25, in a mesh of 26 points.
  const int32_t south = 1 + (rings - 1) * s;
  mesh.polygonCounts.reserve(static_cast<size_t>(s) * static_cast<size_t>(rings));
  mesh.polygonIndices.reserve(4 * static_cast<size_t>(s) * static_cast<size_t>(rings));
  // Increasing j turns from +X towards +Z, which is clockwise seen from above, so j + 1 comes
  // before j. With s = 4 the last triangle wraps to 0, 1, 4.
  for (int32_t j = 0; j < s; ++j) addPolygon(mesh, {0, ring(1, j + 1), ring(1, j)});
  // Runs rings - 2 times, so with two rings there are no quads and both caps share the single
  // ring.
  for (int32_t r = 1; r + 1 < rings; ++r) {
    for (int32_t j = 0; j < s; ++j) {
      addPolygon(mesh, {ring(r, j), ring(r, j + 1), ring(r + 1, j + 1), ring(r + 1, j)});
    }
  }
  for (int32_t j = 0; j < s; ++j) {
    addPolygon(mesh, {ring(rings - 1, j), ring(rings - 1, j + 1), south});
  }
  buildTopology(mesh);
  return mesh;
}

Mesh makeTorus(double majorRadius, double minorRadius, int segments, int sides) {
  requireAtLeast("makeTorus", "segments", segments, 3);
  requireAtLeast("makeTorus", "sides", sides, 3);
  requireIndexable("makeTorus", 4 * int64_t{segments} * sides);
  const int32_t n = segments, m = sides;
  Mesh mesh;
  mesh.positions.reserve(3 * static_cast<size_t>(n) * static_cast<size_t>(m));
  for (int32_t i = 0; i < n; ++i) {
    const double phi = 2 * kPi * i / n;
    for (int32_t j = 0; j < m; ++j) {
      const double theta = 2 * kPi * j / m;
      const double rho = majorRadius + minorRadius * std::cos(theta);
      addPoint(mesh, rho * std::cos(phi), minorRadius * std::sin(theta), rho * std::sin(phi));
    }
  }
  // The modulo closes the surface in both directions, so no seam point is stored twice and no weld
  // is needed. With n = m = 3 the last quad is 8, 6, 0, 2.
  auto point = [n, m](int32_t i, int32_t j) { return (i % n) * m + (j % m); };
  mesh.polygonCounts.reserve(static_cast<size_t>(n) * static_cast<size_t>(m));
  mesh.polygonIndices.reserve(4 * static_cast<size_t>(n) * static_cast<size_t>(m));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      addPolygon(mesh, {point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)});
    }
  }
  buildTopology(mesh);
  return mesh;
}

Transform Transform::translation(double x, double y, double z) {
  Transform result;
  result.t[0] = x;
  result.t[1] = y;
  result.t[2] = z;
  return result;
}

Transform Transform::scale(double s) {
  return scale(s, s, s);
}

Transform Transform::scale(double sx, double sy, double sz) {
  Transform result;
  result.m[0][0] = sx;
  result.m[1][1] = sy;
  result.m[2][2] = sz;
  return result;
}

Transform Transform::rotation(double x, double y, double z, double degrees) {
  const double length = std::sqrt(x * x + y * y + z * z);
  // Written as a negated comparison so that a NaN length is rejected too; an infinite length would
  // turn the normalised axis into zeros or NaN.
  if (!(length > 0.0) || !std::isfinite(length)) {
    throw std::invalid_argument("Transform::rotation: the axis has no direction");
  }
  const double k[3] = {x / length, y / length, z / length};
  const double angle = degrees * kPi / 180.0;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Transform result;
  // The matrix is c times the identity, plus t times the outer product of k with itself, plus s
  // times the cross-product matrix of k. For 90 degrees about +Z, m[1][0] is 1 and m[0][1] is -1,
  // taking +X to +Y.
  result.m[0][0] = c + t * k[0] * k[0];
  result.m[0][1] = t * k[0] * k[1] - s * k[2];
  result.m[0][2] = t * k[0] * k[2] + s * k[1];
  result.m[1][0] = t * k[1] * k[0] + s * k[2];
  result.m[1][1] = c + t * k[1] * k[1];
  result.m[1][2] = t * k[1] * k[2] - s * k[0];
  result.m[2][0] = t * k[2] * k[0] - s * k[1];
  result.m[2][1] = t * k[2] * k[1] + s * k[0];
  result.m[2][2] = c + t * k[2] * k[2];
  return result;
}

// Substitutes this map into next, giving next.m * m and next.m * t + next.t, so order matters. A
// translation by 1 along x followed by scale(2) sends the origin to x = 2; the reverse order sends
// it to x = 1.
Transform Transform::then(const Transform& next) const {
  Transform result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      result.m[r][c] = next.m[r][0] * m[0][c] + next.m[r][1] * m[1][c] + next.m[r][2] * m[2][c];
    }
    result.t[r] = next.m[r][0] * t[0] + next.m[r][1] * t[1] + next.m[r][2] * t[2] + next.t[r];
  }
  return result;
}

// Writes out[0] while in is still needed for the later rows, so the two arrays must not overlap.
void Transform::apply(const double in[3], double out[3]) const {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + t[r];
}

Mesh transformed(const Mesh& mesh, const Transform& transform) {
  Mesh result = mesh;
  for (size_t p = 0; p + 3 <= result.positions.size(); p += 3) {
    // Copies the point to a local array and writes into the result, which keeps the input and
    // output of apply apart.
    const double in[3] = {mesh.positions[p], mesh.positions[p + 1], mesh.positions[p + 2]};
    transform.apply(in, &result.positions[p]);
  }
  return result;
}

Mesh translated(const Mesh& mesh, double x, double y, double z) {
  return transformed(mesh, Transform::translation(x, y, z));
}

Mesh scaled(const Mesh& mesh, double s) {
  return transformed(mesh, Transform::scale(s));
}

Mesh rotated(const Mesh& mesh, double axisX, double axisY, double axisZ, double degrees) {
  return transformed(mesh, Transform::rotation(axisX, axisY, axisZ, degrees));
}

Mesh mergeParts(const std::vector<Mesh>& parts) {
  Mesh merged;
  // A first pass totals the sizes, so the limit is checked and the storage reserved before
  // anything is appended.
  size_t points = 0, segments = 0, triangles = 0, polygons = 0, corners = 0;
  for (const Mesh& part : parts) {
    points += part.pointCount();
    segments += part.segments.size();
    triangles += part.triangles.size();
    polygons += part.polygonCounts.size();
    corners += part.polygonIndices.size();
  }
  if (points > static_cast<size_t>(INT32_MAX)) {
    throw std::invalid_argument("mergeParts: " + std::to_string(points) +
                                " points in all (at most " + std::to_string(INT32_MAX) + ")");
  }
  merged.positions.reserve(3 * points);
  merged.segments.reserve(segments);
  merged.triangles.reserve(triangles);
  merged.polygonCounts.reserve(polygons);
  merged.polygonIndices.reserve(corners);

  auto appendOffset = [](std::vector<int32_t>& to, const std::vector<int32_t>& from,
                         int32_t offset) {
    // Stays within int32_t for indices below their part's point count, since the check above
    // bounds the total number of points.
    for (int32_t index : from) to.push_back(index + offset);
  };
  for (size_t k = 0; k < parts.size(); ++k) {
    const Mesh& part = parts[k];
    // Must be read before the part's positions are appended, or its indices would skip its own
    // points. Three quads get offsets 0, 4 and 8.
    const int32_t offset = static_cast<int32_t>(merged.pointCount());
    merged.positions.insert(merged.positions.end(), part.positions.begin(), part.positions.end());
    appendOffset(merged.segments, part.segments, offset);
    appendOffset(merged.triangles, part.triangles, offset);
    appendOffset(merged.polygonIndices, part.polygonIndices, offset);
    // These are sizes rather than point indices, so they are copied without the offset.
    merged.polygonCounts.insert(merged.polygonCounts.end(), part.polygonCounts.begin(),
                                part.polygonCounts.end());
    if (part.subGeometries.empty()) {
      merged.subGeometries.push_back(
          {part.pointCount(), part.segmentCount(), part.triangleCount()});
      continue;
    }
    SubGeometry sum;
    for (const SubGeometry& sub : part.subGeometries) {
      sum.pointCount += sub.pointCount;
      sum.segmentCount += sub.segmentCount;
      sum.triangleCount += sub.triangleCount;
    }
    // Later entries locate their ranges by summing those before them, so a part whose entries fall
    // short or overrun would misplace all that follow. The exception discards the partly built
    // result.
    if (sum.pointCount != part.pointCount() || sum.segmentCount != part.segmentCount() ||
        sum.triangleCount != part.triangleCount()) {
      throw std::invalid_argument("mergeParts: the sub-geometries of part " + std::to_string(k) +
                                  " do not add up to its points, segments and triangles");
    }
    merged.subGeometries.insert(merged.subGeometries.end(), part.subGeometries.begin(),
                                part.subGeometries.end());
  }
  return merged;
}

}  // namespace qhost
