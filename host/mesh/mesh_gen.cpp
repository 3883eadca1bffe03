// Generated meshes, transforms and merging of parts.
#include "host/mesh/mesh_gen.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/vector.h"
#include "host/mesh/mesh_build.h"

namespace qhost {

namespace {

// Builds meshes from formulas, moves them and joins them. The simple shapes append points and
// polygons and then call buildTopology, which derives segments and triangles from them; the box
// instead describes separate faces as a soup and lets buildWeldedPiece join their borders and
// build the topology. The blob samples an implicit function on a lattice, cuts the cells its
// surface crosses into tetrahedra and emits triangles there. Transforms rewrite positions and
// leave the index arrays alone, so topology survives them, while merging concatenates the arrays
// and shifts point indices. Size checks run before the large allocations.
constexpr double kPi = 3.14159265358979323846;

void requireAtLeast(const char* function, const char* parameter, int value, int minimum) {
  if (value < minimum) {
    throw std::invalid_argument(std::string(function) + ": " + parameter + " must be at least " +
                                std::to_string(minimum) + " (got " + std::to_string(value) + ")");
  }
}

// Throws when a mesh of `corners` polygon corners (the largest index array
// of the generators) would not fit 32-bit indices.
void requireIndexable(const char* function, int64_t corners) {
  // The count arrives as 64 bits, so callers must widen their factors before multiplying or the
  // product overflows before this test sees it. INT32_MAX itself still passes.
  if (corners > INT32_MAX) {
    throw std::invalid_argument(std::string(function) + ": the mesh would have " +
                                std::to_string(corners) + " polygon corners (at most " +
                                std::to_string(INT32_MAX) + ")");
  }
}

void addPoint(Mesh& mesh, double x, double y, double z) {
  mesh.positions.push_back(x);
  mesh.positions.push_back(y);
  mesh.positions.push_back(z);
}

// Counts and indices grow together here; checkPolygons throws later if the counts do not add up to
// the number of indices.
void addPolygon(Mesh& mesh, std::initializer_list<int32_t> points) {
  mesh.polygonCounts.push_back(static_cast<int32_t>(points.size()));
  mesh.polygonIndices.insert(mesh.polygonIndices.end(), points);
}

}  // namespace

// The corners run along +Z first and then +X, so for a positive size the winding gives a normal
// along +Y. Size 2 puts the corners at -1 and 1 on both axes.
Mesh makeQuad(double size) {
  const double h = size / 2;
  Mesh mesh;
  addPoint(mesh, -h, 0, -h);
  addPoint(mesh, -h, 0, h);
  addPoint(mesh, h, 0, h);
  addPoint(mesh, h, 0, -h);
  addPolygon(mesh, {0, 1, 2, 3});
  buildTopology(mesh);
  return mesh;
}

Mesh makeGrid(int nx, int nz, double sizeX, double sizeZ) {
  requireAtLeast("makeGrid", "nx", nx, 1);
  requireAtLeast("makeGrid", "nz", nz, 1);
  // Corners and points are tested as one sum, so both fit 32 bits when it does. For nx = 2 and nz
  // = 1 that is 8 corners plus 6 points, 14 in all.
  requireIndexable("makeGrid", 4 * int64_t{nx} * nz + int64_t{nx + 1} * (nz + 1));
  Mesh mesh;
  mesh.positions.reserve(3 * static_cast<size_t>(nx + 1) * static_cast<size_t>(nz + 1));
  for (int j = 0; j <= nz; ++j) {
    // Coordinates come from the index instead of a running sum, so rounding errors do not pile up
    // across the grid.
    const double z = -sizeZ / 2 + sizeZ * j / nz;
    for (int i = 0; i <= nx; ++i) addPoint(mesh, -sizeX / 2 + sizeX * i / nx, 0, z);
  }
  mesh.polygonCounts.reserve(static_cast<size_t>(nx) * static_cast<size_t>(nz));
  mesh.polygonIndices.reserve(4 * static_cast<size_t>(nx) * static_cast<size_t>(nz));
  const int32_t row = nx + 1;
  for (int32_t j = 0; j < nz; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      // Points are stored row by row along X. With nx = 2 a row has 3 points, so cell i = 1, j = 0
      // has p = 1 and becomes the quad 1, 4, 5, 2, wound like makeQuad with its normal along +Y.
      const int32_t p = j * row + i;
      addPolygon(mesh, {p, p + row, p + row + 1, p + 1});
    }
  }
  buildTopology(mesh);
  return mesh;
}

// The six faces are generated independently, with their own copies of the border vertices, and the
// weld merges those copies. With divisions = 1 the 24 face vertices become 8 points.
Mesh makeBox(double sx, double sy, double sz, int divisions) {
  requireAtLeast("makeBox", "divisions", divisions, 1);
  const int d = divisions;
  // Counts the vertices before welding, 6 (d + 1)^2, plus the polygon corners, 24 d^2, since the
  // soup indexes the unwelded vertices. For d = 1 this is 24 + 24 = 48.
  requireIndexable("makeBox", 6 * int64_t{d + 1} * (d + 1) + 24 * int64_t{d} * d);

  // Lattice coordinates per axis, computed once so that the faces meeting at
  // an edge produce bit-identical positions and weld.
  const double sizes[3] = {sx, sy, sz};
  std::vector<double> lattice[3];
  for (int axis = 0; axis < 3; ++axis) {
    lattice[axis].resize(static_cast<size_t>(d) + 1);
    for (int i = 0; i <= d; ++i) lattice[axis][i] = -sizes[axis] / 2 + sizes[axis] * i / d;
    // Sets the far end directly, because multiplying by d and dividing by d again can round; the
    // two sides stay exact mirror images.
    lattice[axis][d] = sizes[axis] / 2;
  }

  // Each face: its normal axis and side, and in-face axes u, v with
  // u x v = the outward normal.
  struct Face {
    int normal, side, u, v;
  };
  // The first entry is the +X face with u = Y and v = Z, as Y x Z = +X; the second swaps the two
  // axes to get -X. Reordering u and v in an entry would turn that face inside out.
  const Face faces[6] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0},
                         {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
  const size_t row = static_cast<size_t>(d) + 1;
  std::vector<double> xyz;
  xyz.reserve(6 * 3 * row * row);
  PolygonSoup soup;
  soup.counts.assign(6 * static_cast<size_t>(d) * static_cast<size_t>(d), 4);
  soup.indices.reserve(4 * soup.counts.size());
  for (const Face& face : faces) {
    // Vertices already stored by earlier faces, which is the index of this face's first vertex.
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
        // Goes along u first and then along v, so the winding follows u x v and faces outward for
        // positive sizes.
        soup.indices.insert(soup.indices.end(), {p, p + 1, p + r + 1, p + r});
      }
    }
  }
  Mesh mesh;
  // With a zero size, neighbouring corners of the side quads weld together and those quads keep
  // only two points, so the weld reports them as dropped. On success the mesh already has its
  // segments and triangles, and no buildTopology call is needed.
  if (buildWeldedPiece(xyz, soup, mesh).count > 0) {
    throw std::invalid_argument("makeBox: a face collapses (a size is zero)");
  }
  return mesh;
}

// Each pole is a single point, with rings - 1 circles of points between them. Four segments and
// two rings give 1 + 4 + 1 = 6 points, an octahedron.
Mesh makeUVSphere(double radius, int segments, int rings) {
  requireAtLeast("makeUVSphere", "segments", segments, 3);
  requireAtLeast("makeUVSphere", "rings", rings, 2);
  // A slight overestimate: the two caps use triangles, so the real number of corners is 2 *
  // segments lower.
  requireIndexable("makeUVSphere", 4 * int64_t{segments} * rings);
  const int32_t s = segments;
  Mesh mesh;
  mesh.positions.reserve(3 * (static_cast<size_t>(s) * static_cast<size_t>(rings - 1) + 2));
  // The angles around the axis are the same for all rings, so their sines and cosines are computed
  // once.
  std::vector<double> cosPhi(static_cast<size_t>(s)), sinPhi(static_cast<size_t>(s));
  for (int32_t j = 0; j < s; ++j) {
    cosPhi[j] = std::cos(2 * kPi * j / s);
    sinPhi[j] = std::sin(2 * kPi * j / s);
  }
  addPoint(mesh, 0, radius, 0);
  for (int r = 1; r < rings; ++r) {
    const double theta = kPi * r / rings;
    const double y = radius * std::cos(theta), rho = radius * std::sin(theta);
    for (int32_t j = 0; j < s; ++j) addPoint(mesh, rho * cosPhi[j], y, rho * sinPhi[j]);
  }
  addPoint(mesh, 0, -radius, 0);

  // Point j of ring r (1-based from the top); ring points follow the pole.
  auto ring = [s](int32_t r, int32_t j) { return 1 + (r - 1) * s + (j == s ? 0 : j); };
  // The south pole is the last point added. With 4 segments and 3 rings, ring 1 holds points 1 to
  // 4, ring 2 holds 5 to 8, and south is 9.
  const int32_t south = 1 + (rings - 1) * s;
  mesh.polygonCounts.reserve(static_cast<size_t>(s) * static_cast<size_t>(rings));
  mesh.polygonIndices.reserve(4 * static_cast<size_t>(s) * static_cast<size_t>(rings));
  // j + 1 comes before j so that the cap faces outward. At j = s - 1 the ring lambda maps j + 1 =
  // s back to 0, which closes the cap without a duplicate seam point.
  for (int32_t j = 0; j < s; ++j) addPolygon(mesh, {0, ring(1, j + 1), ring(1, j)});
  // Quads join neighbouring rings. With rings = 2 this loop does not run, and both caps share the
  // only ring.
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

// Sweeps a circle of `sides` points around the Y axis in `segments` steps. Point (i, j) is stored
// at i * sides + j, and the polygon loop must use the same layout.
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
  // Both indices wrap, so the last column and row reuse the first points and the surface closes
  // without a seam. With n = 3 and m = 4, point(2, 3) is 11 and point(3, 4) is 0.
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

// Sets only t; the matrix part keeps its default-constructed value.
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

// Builds the matrix with the axis-angle (Rodrigues) formula, right-handed about the axis: 90
// degrees about Z takes (1, 0, 0) to (0, 1, 0), up to rounding.
Transform Transform::rotation(double x, double y, double z, double degrees) {
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated comparison also rejects a NaN length, which a plain `length <= 0` would let
  // through.
  if (!(length > 0.0) || !std::isfinite(length)) {
    throw std::invalid_argument("Transform::rotation: the axis has no direction");
  }
  // The formula needs a unit axis; with any other length the matrix would also stretch.
  const double k[3] = {x / length, y / length, z / length};
  const double angle = degrees * kPi / 180.0;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Transform result;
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

// The result applies this transform first and `next` second, hence the product next.m * m and the
// offset next.m * t + next.t. Translation by (1, 0, 0) then scale 2 takes the origin to (2, 0, 0);
// in the opposite order it lands on (1, 0, 0).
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

// `in` and `out` must not overlap: out[0] is written while in[0] is still needed for the other two
// rows.
void Transform::apply(const double in[3], double out[3]) const {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + t[r];
}

// Works on a copy and changes positions only. Segments, triangles and polygons are carried over
// with their index order, and nothing is triangulated again.
Mesh transformed(const Mesh& mesh, const Transform& transform) {
  Mesh result = mesh;
  for (size_t p = 0; p + 3 <= result.positions.size(); p += 3) {
    // Reads from the source mesh into a separate array, which keeps apply's input and output
    // apart.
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

// Parts are joined without welding, so points at the same position in two parts stay separate. The
// first pass sums the sizes to check the limit and reserve once; the second appends.
Mesh mergeParts(const std::vector<Mesh>& parts) {
  Mesh merged;
  size_t points = 0, segments = 0, triangles = 0, polygons = 0, corners = 0;
  for (const Mesh& part : parts) {
    points += part.pointCount();
    segments += part.segments.size();
    triangles += part.triangles.size();
    polygons += part.polygonCounts.size();
    corners += part.polygonIndices.size();
  }
  // The point total bounds the offsets and shifted indices, so the 32-bit additions in
  // appendOffset cannot overflow for indices that are valid in their part.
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
    for (int32_t index : from) to.push_back(index + offset);
  };
  for (size_t k = 0; k < parts.size(); ++k) {
    const Mesh& part = parts[k];
    // Must be read before this part's positions are appended. After a first part of 4 points,
    // index 3 of the second part becomes 7.
    const int32_t offset = static_cast<int32_t>(merged.pointCount());
    merged.positions.insert(merged.positions.end(), part.positions.begin(), part.positions.end());
    appendOffset(merged.segments, part.segments, offset);
    appendOffset(merged.triangles, part.triangles, offset);
    appendOffset(merged.polygonIndices, part.polygonIndices, offset);
    merged.polygonCounts.insert(merged.polygonCounts.end(), part.polygonCounts.begin(),
                                part.polygonCounts.end());
    // A part without sub-geometries becomes one that covers it whole; a part that has some keeps
    // them, in order, so merging merged meshes yields a flat list.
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
    // Keeps the sub-geometry counts adding up to the merged totals. A mismatch is refused here,
    // where the part at fault can still be named.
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

namespace qhost {

namespace {

// The waves of the blob's surface: unit directions, frequencies (per radius), phases and
// amplitudes (per radius), drawn once from a fixed linear congruential sequence.
struct BlobWaves {
  static constexpr int kCount = 24;
  double direction[kCount][3], frequency[kCount], phase[kCount], amplitude[kCount];

  // Each wave takes three draws in a fixed order: z, angle, phase. Changing that order, the start
  // state or kCount changes the shape of the blob.
  BlobWaves() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {  // in [0, 1)
      // Unsigned arithmetic wraps modulo 2^64, as the sequence requires. The top 53 bits divided
      // by 2^53 then fill a double exactly, so the result stays below 1.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return double(state >> 11) / 9007199254740992.0;
    };
    double total = 0;
    for (int k = 0; k < kCount; ++k) {
      // An even z in [-1, 1) with an even angle around it spreads the directions evenly over the
      // sphere; r makes the vector unit length.
      const double z = 2 * next() - 1, a = 2 * kPi * next(), r = std::sqrt(1 - z * z);
      direction[k][0] = r * std::cos(a), direction[k][1] = r * std::sin(a), direction[k][2] = z;
      frequency[k] = 2.0 * std::pow(1.25, k);  // two waves per radius up to about 340
      phase[k] = 2 * kPi * next();
      // Higher frequencies get smaller amplitudes, so the fine waves add detail without dominating
      // the coarse ones.
      amplitude[k] = 1.0 / std::pow(frequency[k], 0.8);
      total += amplitude[k];
    }
    // With the sum of amplitudes at 0.2, at() stays within about -0.2 to 0.2, which keeps the
    // surface between 0.8 and 1.2 radii. The grid extent in makeBlob relies on this bound.
    for (double& a : amplitude) a *= 0.2 / total;  // the sum stays within 0.2
  }
  double at(const double p[3]) const {
    double sum = 0;
    for (int k = 0; k < kCount; ++k)
      sum +=
          amplitude[k] * std::sin(frequency[k] * (direction[k][0] * p[0] + direction[k][1] * p[1] +
                                                  direction[k][2] * p[2]) +
                                  phase[k]);
    return sum;
  }
};

}  // namespace

// Uses marching tetrahedra: starting from one crossed cell it floods along the surface, emits
// triangles per cell and shares points through edgePoints. All sampling is in units of the radius,
// which enters only when a point is stored.
Mesh makeBlob(double radius, int resolution) {
  requireAtLeast("makeBlob", "resolution", resolution, 4);
  if (!(radius > 0)) throw std::invalid_argument("makeBlob: radius must be above 0");
  requireIndexable("makeBlob", 12 * int64_t{resolution} * resolution);
  // Built once, on the first call, and only read afterwards.
  static const BlobWaves waves;
  // The grid spans 1.3 radii each way from the origin: the surface stays within 1.2 of them.
  const int64_t n = resolution;
  const double extent = 1.3, step = 2 * extent / double(n);
  // Gives each lattice point with coordinates 0 to n its own number; cells are keyed by their
  // lower corner. For n = 4, key(1, 2, 3) is (3 * 5 + 2) * 5 + 1 = 86.
  auto key = [n](int64_t i, int64_t j, int64_t k) { return (k * (n + 1) + j) * (n + 1) + i; };
  auto place = [&](int64_t i, int64_t j, int64_t k, double p[3]) {
    p[0] = -extent + step * double(i), p[1] = -extent + step * double(j),
    p[2] = -extent + step * double(k);
  };
  // The implicit function in units of the radius: negative inside. Each lattice point once.
  std::unordered_map<int64_t, double> values;
  // Neighbouring cells share corners, so caching avoids evaluating the 24 sines again for the same
  // lattice point.
  auto value = [&](int64_t i, int64_t j, int64_t k) {
    const int64_t id = key(i, j, k);
    auto found = values.find(id);
    if (found != values.end()) return found->second;
    double p[3];
    place(i, j, k, p);
    const double f = quillo::length(quillo::vector3d(p)) - 1.0 - waves.at(p);
    values.emplace(id, f);
    return f;
  };
  Mesh mesh;
  // One point per grid edge the surface crosses, keyed by its lower lattice point and its
  // direction (one of the seven a cube's six tetrahedra use).
  std::unordered_map<int64_t, int32_t> edgePoints;
  static const int kStep[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                  {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  auto direction = [](const int d[3]) {
    for (int s = 0; s < 7; ++s)
      if (kStep[s][0] == d[0] && kStep[s][1] == d[1] && kStep[s][2] == d[2]) return s;
    // Not reached from march: a tetrahedron's corners lie on a path that only steps upward, so the
    // difference of two of them, lower first, is one of the seven steps.
    return -1;
  };
  // The point where the surface crosses the edge between lattice points a and b (offsets
  // from the cube's lower corner), one inside and one outside.
  auto crossing = [&](int64_t ci, int64_t cj, int64_t ck, const int a[3], const int b[3]) {
    const int* lo = a;
    const int* hi = b;
    // Orders the ends by position, not by which is inside, so all tetrahedra around an edge
    // compute the same id and share one point. Without this the mesh would have duplicate points
    // and open seams.
    if (a[0] > b[0] || a[1] > b[1] || a[2] > b[2]) std::swap(lo, hi);
    const int d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // Seven slots per lattice point keep the ids distinct. Key 86 with step (1, 1, 0), entry 3,
    // gives 605.
    const int64_t id = 7 * key(ci + lo[0], cj + lo[1], ck + lo[2]) + direction(d);
    auto found = edgePoints.find(id);
    if (found != edgePoints.end()) return found->second;
    const double fl = value(ci + lo[0], cj + lo[1], ck + lo[2]);
    const double fh = value(ci + hi[0], cj + hi[1], ck + hi[2]);
    // Linear interpolation to the zero. One end is negative and the other is not, so the divisor
    // cannot be zero and t lies in [0, 1]: fl = -0.1 and fh = 0.3 give t = 0.25.
    const double t = fl / (fl - fh);
    double pl[3], ph[3];
    place(ci + lo[0], cj + lo[1], ck + lo[2], pl);
    place(ci + hi[0], cj + hi[1], ck + hi[2], ph);
    const int32_t index = static_cast<int32_t>(mesh.pointCount());
    addPoint(mesh, radius * (pl[0] + t * (ph[0] - pl[0])), radius * (pl[1] + t * (ph[1] - pl[1])),
             radius * (pl[2] + t * (ph[2] - pl[2])));
    edgePoints.emplace(id, index);
    return index;
  };
  auto addTriangle = [&](int32_t a, int32_t b, int32_t c, const double outward[3]) {
    // These pointers stay valid because nothing in this lambda adds points; addPolygon touches
    // only the polygon arrays.
    const double* pa = &mesh.positions[3 * size_t(a)];
    const double* pb = &mesh.positions[3 * size_t(b)];
    const double* pc = &mesh.positions[3 * size_t(c)];
    const quillo::QLVector3d a3 = quillo::vector3d(pa);
    const quillo::QLVector3d nrm =
        quillo::cross(quillo::vector3d(pb) - a3, quillo::vector3d(pc) - a3);
    // The callers pass corners in whatever order the case produced, so the winding is settled
    // here: if the normal points against `outward`, swapping two corners flips it.
    if (quillo::dot(nrm, quillo::vector3d(outward)) < 0) std::swap(b, c);
    addPolygon(mesh, {a, b, c});
  };
  // The six tetrahedra of a cube, along the paths from its corner (0,0,0) to (1,1,1).
  static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  auto march = [&](int64_t ci, int64_t cj, int64_t ck) {
    for (const auto& axes : kAxes) {
      // Each corner copies the previous one and raises one more axis. Axes {1, 0, 2} give (0,0,0),
      // (0,1,0), (1,1,0), (1,1,1). Since all cubes are cut the same way, neighbours split their
      // shared face along the same diagonal and the surface has no cracks.
      int corner[4][3] = {{0, 0, 0}};
      for (int v = 1; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) corner[v][k] = corner[v - 1][k];
        corner[v][axes[v - 1]] = 1;
      }
      // Sorts the four corners by sign. A value of exactly zero counts as outside, the same rule
      // `crossed` uses.
      int inside[4], outside[4], ni = 0, no = 0;
      for (int v = 0; v < 4; ++v)
        (value(ci + corner[v][0], cj + corner[v][1], ck + corner[v][2]) < 0 ? inside[ni++]
                                                                            : outside[no++]) = v;
      if (ni == 0 || no == 0) continue;
      // Points from the mean of the inside corners to the mean of the outside ones. With only
      // (0,0,0) inside on axes {0, 1, 2}, it is (1, 2/3, 1/3).
      double outward[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < no; ++v) outward[k] += corner[outside[v]][k] / double(no);
        for (int v = 0; v < ni; ++v) outward[k] -= corner[inside[v]][k] / double(ni);
      }
      // One corner is cut off from the other three, so the surface crosses the three edges that
      // meet there and forms a single triangle.
      if (ni == 1 || no == 1) {
        const int lone = ni == 1 ? inside[0] : outside[0];
        const int* others = ni == 1 ? outside : inside;
        int32_t p[3];
        for (int v = 0; v < 3; ++v) p[v] = crossing(ci, cj, ck, corner[lone], corner[others[v]]);
        addTriangle(p[0], p[1], p[2], outward);
      } else {
        // Two inside, two outside: a quad through the four crossed edges, in cycle order.
        const int32_t a = crossing(ci, cj, ck, corner[inside[0]], corner[outside[0]]);
        const int32_t b = crossing(ci, cj, ck, corner[inside[0]], corner[outside[1]]);
        const int32_t c = crossing(ci, cj, ck, corner[inside[1]], corner[outside[1]]);
        const int32_t d = crossing(ci, cj, ck, corner[inside[1]], corner[outside[0]]);
        // Neighbours in the cycle a, b, c, d share a tetrahedron corner, so a-c is a diagonal of
        // the quad and the two triangles cover it without overlapping.
        addTriangle(a, b, c, outward);
        addTriangle(a, c, d, outward);
      }
    }
  };
  // The cells the surface passes through, found from one on the +X axis by walking across the
  // faces the surface crosses: only the blob's own surface, and only its lattice points.
  auto crossed = [&](int64_t ci, int64_t cj, int64_t ck) {
    int below = 0;
    // The bits of c select the corner: c = 5 is (1, 0, 1). A sum of 0 or 8 means all corners lie
    // on one side.
    for (int c = 0; c < 8; ++c) below += value(ci + (c & 1), cj + (c >> 1 & 1), ck + (c >> 2)) < 0;
    return below > 0 && below < 8;
  };
  const int64_t middle = n / 2;
  // Starts near the origin, which lies inside, and steps toward +X. With n = 100 the step is
  // 0.026, so the surface turns up roughly 30 to 47 cells from the middle.
  int64_t seed = middle;
  while (seed < n - 1 && !crossed(seed, middle, middle)) ++seed;
  // Holds cells already queued, not just those processed, so a cell enters the queue at most once
  // and its triangles are not emitted twice.
  std::unordered_set<int64_t> seen;
  std::vector<std::array<int64_t, 3>> queue = {{seed, middle, middle}};
  seen.insert(key(seed, middle, middle));
  for (size_t q = 0; q < queue.size(); ++q) {
    // Takes a copy on purpose: the push_back below can reallocate the queue, and a reference into
    // it would dangle.
    const auto [ci, cj, ck] = queue[q];
    // Neighbours are queued untested; those the surface misses end here and spread no further, so
    // the walk stays next to the surface.
    if (!crossed(ci, cj, ck)) continue;
    march(ci, cj, ck);
    static const int kFaces[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                     {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const auto& f : kFaces) {
      const int64_t i = ci + f[0], j = cj + f[1], k = ck + f[2];
      // Cells run from 0 to n - 1, one fewer per axis than lattice points, so that the upper
      // corners of a cell stay on the lattice.
      if (i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n) continue;
      if (seen.insert(key(i, j, k)).second) queue.push_back({i, j, k});
    }
  }
  // The polygons are already triangles and are copied through as they are; the call mainly derives
  // the unique segments.
  buildTopology(mesh);
  return mesh;
}

}  // namespace qhost
