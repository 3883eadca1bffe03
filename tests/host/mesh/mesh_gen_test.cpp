// Generated meshes: the quad's arrays, grid numbering, counts, closedness and winding of the
// solids, parameter errors, transforms and merging of parts.
#include "host/mesh/mesh_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/mesh/mesh_checks.h"

namespace {

using qhost::Mesh;

constexpr double kPi = 3.14159265358979323846;

// Newell normal of polygon p and the centroid of its points.
void polygonFrame(const Mesh& mesh, size_t first, int32_t count, double normal[3],
                  double centroid[3]) {
  // Both outputs are running sums, so they start at zero here. The callers hand over uninitialised
  // arrays.
  for (int axis = 0; axis < 3; ++axis) normal[axis] = centroid[axis] = 0;
  for (int32_t k = 0; k < count; ++k) {
    // first is the offset of the polygon's first corner in polygonIndices. Polygons vary in size,
    // so callers keep it as the running sum of the counts before this one.
    const double* a = &mesh.positions[3 * mesh.polygonIndices[first + k]];
    // The modulo closes the loop: the last corner is paired with the first. Without that edge the
    // sums below would not give the polygon's area vector.
    const double* b = &mesh.positions[3 * mesh.polygonIndices[first + (k + 1) % count]];
    // Summed over the edges this gives a vector along the normal, twice the polygon's area in
    // length. It is not normalised, so callers may rely on its sign and not on its size. It also
    // works for corners that are not quite in one plane.
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    // This is the mean of the corners, not the centroid of the area. Dividing each term by count
    // avoids a second pass.
    for (int axis = 0; axis < 3; ++axis) centroid[axis] += a[axis] / count;
  }
}

// The corners are exactly plus or minus 1 for size 2, so the arrays are compared without a
// tolerance. The two triangles fan out from corner 0, and the segments follow the boundary in
// polygon order.
TEST(MeshGen, QuadHasTheStatedArrays) {
  const Mesh quad = qhost::makeQuad(2.0);
  EXPECT_EQ(quad.positions, (std::vector<double>{-1, 0, -1, -1, 0, 1, 1, 0, 1, 1, 0, -1}));
  EXPECT_EQ(quad.polygonCounts, (std::vector<int32_t>{4}));
  EXPECT_EQ(quad.polygonIndices, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(quad.segments, (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 0}));
  EXPECT_EQ(quad.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(quad.subGeometries.empty());
  double normal[3], centroid[3];
  polygonFrame(quad, 0, 4, normal, centroid);
  // For this quad the Y component is 8, twice its area of 4. Reversing the corner order would make
  // it -8.
  EXPECT_GT(normal[1], 0) << "the quad faces +Y";
}

// The two directions have different divisions, so swapping them would show: a row has nx + 1 = 4
// points and a column nz + 1 = 3. The sizes 6 and 4 give a spacing of 2 both ways.
TEST(MeshGen, GridNumberingNormalAndBoundary) {
  const int nx = 3, nz = 2;
  const Mesh grid = qhost::makeGrid(nx, nz, 6.0, 4.0);
  hostmesh::expectWellFormed(grid);
  // Fatal, because the loop below reads the coordinates of all 12 points by index.
  ASSERT_EQ(grid.pointCount(), 12u);
  EXPECT_EQ(grid.polygonCount(), 6u);
  EXPECT_EQ(grid.triangleCount(), 12u);
  // Each of the nz + 1 rows has nx segments and each of the nx + 1 columns has nz: 3 * 3 + 2 * 4 =
  // 17.
  EXPECT_EQ(grid.segmentCount(), static_cast<uint32_t>(nx * (nz + 1) + nz * (nx + 1)));
  for (int j = 0; j <= nz; ++j) {
    for (int i = 0; i <= nx; ++i) {
      // Points run along X first, then Z. Point (i, j) = (3, 2) has index 2 * 4 + 3 = 11 and lies
      // at (3, 0, 2).
      const double* p = &grid.positions[3 * (j * (nx + 1) + i)];
      EXPECT_DOUBLE_EQ(p[0], -3.0 + 2.0 * i);
      EXPECT_DOUBLE_EQ(p[1], 0.0);
      EXPECT_DOUBLE_EQ(p[2], -2.0 + 2.0 * j);
    }
  }
  // A cell goes along +Z first and then +X, which is what turns its normal to +Y. The two cells
  // share the edge 1-5 and run it in opposite directions, 5 to 1 and then 1 to 5.
  EXPECT_EQ(std::vector<int32_t>(grid.polygonIndices.begin(), grid.polygonIndices.begin() + 8),
            (std::vector<int32_t>{0, 4, 5, 1, 1, 5, 6, 2}));
  size_t first = 0;
  for (int32_t count : grid.polygonCounts) {
    double normal[3], centroid[3];
    polygonFrame(grid, first, count, normal, centroid);
    EXPECT_GT(normal[1], 0);
    first += static_cast<size_t>(count);
  }
  int boundary = 0;
  for (int uses : hostmesh::segmentUses(grid)) {
    EXPECT_TRUE(uses == 1 || uses == 2);
    // A segment on the rim belongs to one cell and an inner one to two. Here 10 rim and 7 inner
    // segments make 10 + 2 * 7 = 24 uses, the four corners of six cells.
    boundary += uses == 1;
  }
  EXPECT_EQ(boundary, 2 * (nx + nz));
}

// One row of the solids table. The mesh is built through make inside the loop, so a failure or
// exception while building falls under the trace of its row.
struct SolidCase {
  const char* name;
  std::function<Mesh()> make;
  uint32_t points, segments, triangles, polygons;
  int euler;  // points - segments + polygons
  // The tolerance is absolute, in units of volume, not a fraction of it.
  double volume, volumeTolerance;
  // The point a polygon's outward normal points away from, given its centroid.
  std::function<void(const double* centroid, double* inner)> inside;
};

// Serves the boxes and spheres: they are convex and centred on the origin, so the origin lies
// behind each of their faces whatever the centroid.
void origin(const double*, double* inner) {
  inner[0] = inner[1] = inner[2] = 0;
}

// The origin would not do for a torus, whose inner faces look towards the axis. The reference is
// instead the nearest point of the circle of majorRadius in the XZ plane. A centroid at (1.5, 0,
// 0) with radius 2 gives (2, 0, 0), so outward there is -X. The centroid must not lie on the Y
// axis, where r is 0.
void torusCentreLine(double majorRadius, const double* c, double* inner) {
  const double r = std::hypot(c[0], c[2]);
  inner[0] = majorRadius * c[0] / r;
  inner[1] = 0;
  inner[2] = majorRadius * c[2] / r;
}

TEST(MeshGen, SolidsAreClosedWeldedAndWoundOutwards) {
  // The sphere's radius is 2, so its cube is 8. The torus volume is 2 pi^2 R r^2 with R = 2 and
  // r^2 = 0.25.
  const double sphereVolume = 4.0 / 3.0 * kPi * 8.0;
  const double torusVolume = 2 * kPi * kPi * 2.0 * 0.25;
  // Flat-faced solids must match their volume to rounding. Round ones are compared with the smooth
  // solid: the coarse sphere is centred on 0.75 of it with a margin of 0.25, so half to all of the
  // smooth volume passes, while the fine one has to come within 2 percent. The box with 3
  // divisions has 6 * 9 = 54 quads, 54 * 4 / 2 = 108 segments and 108 - 54 + 2 = 56 points, which
  // holds only if the faces share their edge points.
  const std::vector<SolidCase> cases = {
      {"box", [] { return qhost::makeBox(1, 2, 3); }, 8, 12, 12, 6, 2, 6.0, 1e-12, origin},
      {"box, 3 divisions", [] { return qhost::makeBox(1, 1, 1, 3); }, 56, 108, 108, 54, 2, 1.0,
       1e-12, origin},
      // s (r - 1) + 2 points, s (2r - 1) segments, 2 s (r - 1) triangles, s r polygons.
      {"sphere 8x4", [] { return qhost::makeUVSphere(2, 8, 4); }, 26, 56, 48, 32, 2,
       sphereVolume * 0.75, sphereVolume * 0.25, origin},
      {"sphere 64x32", [] { return qhost::makeUVSphere(2, 64, 32); }, 64 * 31 + 2, 64 * 63,
       2 * 64 * 31, 64 * 32, 2, sphereVolume, sphereVolume * 0.02, origin},
      // Two triangular pyramids on an equilateral triangle of circumradius 1.
      {"sphere 3x2", [] { return qhost::makeUVSphere(1, 3, 2); }, 5, 9, 6, 6, 2, std::sqrt(3.0) / 2,
       1e-12, origin},
      {"torus 12x8", [] { return qhost::makeTorus(2, 0.5, 12, 8); }, 96, 192, 192, 96, 0,
       torusVolume * 0.85, torusVolume * 0.15,
       [](const double* c, double* inner) { torusCentreLine(2, c, inner); }},
      {"torus 48x24", [] { return qhost::makeTorus(2, 0.5, 48, 24); }, 1152, 2304, 2304, 1152, 0,
       torusVolume, torusVolume * 0.02,
       [](const double* c, double* inner) { torusCentreLine(2, c, inner); }},
  };
  for (const SolidCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = c.make();
    EXPECT_EQ(mesh.pointCount(), c.points);
    EXPECT_EQ(mesh.segmentCount(), c.segments);
    EXPECT_EQ(mesh.triangleCount(), c.triangles);
    EXPECT_EQ(mesh.polygonCount(), c.polygons);
    // 2 for a surface like a sphere and 0 for a torus: 26 - 56 + 32 = 2, and 96 - 192 + 96 = 0.
    EXPECT_EQ(static_cast<int>(mesh.pointCount()) - static_cast<int>(mesh.segmentCount()) +
                  static_cast<int>(mesh.polygonCount()),
              c.euler);
    EXPECT_TRUE(mesh.subGeometries.empty());
    hostmesh::expectWellFormed(mesh);
    // An unwelded seam would fail here, since its segments would have a polygon on one side only.
    hostmesh::expectClosed(mesh);
    EXPECT_NEAR(hostmesh::signedVolume(mesh), c.volume, c.volumeTolerance);
    size_t first = 0;
    for (uint32_t p = 0; p < mesh.polygonCount(); ++p) {
      const int32_t count = mesh.polygonCounts[p];
      double normal[3], centroid[3], inner[3];
      polygonFrame(mesh, first, count, normal, centroid);
      c.inside(centroid, inner);
      // The dot product of the normal with the step from the inner point to the face is positive
      // when the face looks away from that point. Only the sign is tested, as the normal has no
      // unit length.
      const double outward = normal[0] * (centroid[0] - inner[0]) +
                             normal[1] * (centroid[1] - inner[1]) +
                             normal[2] * (centroid[2] - inner[2]);
      EXPECT_GT(outward, 0) << "polygon " << p;
      first += static_cast<size_t>(count);
    }
  }
}

// The noisy blob: closed, welded and wound outwards at every resolution, its points within the
// band the waves allow, its triangles about 17 · resolution^2, the same on every call, and
// many of them thin (the irregular triangles of a scan).
TEST(MeshGen, BlobIsClosedNoisyAndThin) {
  // For resolution 8 the expected count is 17 * 64 = 1088, so 545 to 2175 triangles pass; for 40
  // it is 27200.
  for (int resolution : {8, 40}) {
    SCOPED_TRACE("resolution " + std::to_string(resolution));
    const Mesh blob = qhost::makeBlob(2.0, resolution);
    hostmesh::expectWellFormed(blob);
    hostmesh::expectClosed(blob);
    // A handle would lower this sum by 2 and a separate closed piece would raise it by 2.
    EXPECT_EQ(static_cast<int>(blob.pointCount()) - static_cast<int>(blob.segmentCount()) +
                  static_cast<int>(blob.polygonCount()),
              2);
    EXPECT_GT(hostmesh::signedVolume(blob), 0);
    const double expected = 17.0 * resolution * resolution;
    EXPECT_GT(blob.triangleCount(), 0.5 * expected);
    EXPECT_LT(blob.triangleCount(), 2.0 * expected);
    double lo = 1e300, hi = 0;
    for (uint32_t p = 0; p < blob.pointCount(); ++p) {
      const double* q = &blob.positions[3 * p];
      const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      lo = std::min(lo, r), hi = std::max(hi, r);
    }
    // For radius 2 the points must stay between 1.6 and 2.4, and the lowest and highest must
    // differ by more than 0.2, which a plain sphere would not manage.
    EXPECT_GE(lo, 2.0 * 0.8);
    EXPECT_LE(hi, 2.0 * 1.2);
    EXPECT_GT(hi - lo, 2.0 * 0.1) << "noisy";
    // Thin: a shortest side under a fifth of the longest.
    size_t thin = 0;
    for (uint32_t t = 0; t < blob.triangleCount(); ++t) {
      double side[3];
      for (int c = 0; c < 3; ++c) {
        const double* a = &blob.positions[3 * blob.triangles[3 * t + c]];
        const double* b = &blob.positions[3 * blob.triangles[3 * t + (c + 1) % 3]];
        side[c] = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                            (a[2] - b[2]) * (a[2] - b[2]));
      }
      // The comparison counts as 0 or 1. Sides of 1, 1 and 0.1 make a thin triangle, sides of 1, 1
      // and 0.3 do not.
      thin += std::min({side[0], side[1], side[2]}) < 0.2 * std::max({side[0], side[1], side[2]});
    }
    // More than one in twenty, with the division rounded down: 1088 triangles would need at least
    // 55 thin ones.
    EXPECT_GT(thin, blob.triangleCount() / 20);
    // Compared bit for bit, so the noise must not depend on anything that changes between two
    // calls.
    EXPECT_EQ(qhost::makeBlob(2.0, resolution).positions, blob.positions);
  }
}

TEST(MeshGen, SphereHasOnePointPerPoleAndCapsOfTriangles) {
  const Mesh sphere = qhost::makeUVSphere(1.5, 6, 3);
  // The poles come first and last and are compared exactly, so the zeros must be true zeros and
  // not the small remainder of a sine.
  EXPECT_EQ(std::vector<double>(sphere.positions.begin(), sphere.positions.begin() + 3),
            (std::vector<double>{0, 1.5, 0}));
  EXPECT_EQ(std::vector<double>(sphere.positions.end() - 3, sphere.positions.end()),
            (std::vector<double>{0, -1.5, 0}));
  // From top to bottom: six triangles around the first pole, one band of six quads, six triangles
  // around the other pole.
  const std::vector<int32_t> expectedCounts = {3, 3, 3, 3, 3, 3, 4, 4, 4,
                                               4, 4, 4, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(sphere.polygonCounts, expectedCounts);
  for (uint32_t p = 0; p < sphere.pointCount(); ++p) {
    const double* q = &sphere.positions[3 * p];
    EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 1.5, 1e-12);
  }
}

TEST(MeshGen, ParametersBelowTheMinimumAreErrors) {
  // The large torus has 100000 * 100000 quads of 4 corners, 40000000000 in all, which int32
  // indices cannot number. The count therefore has to be computed in a wider type and refused
  // before the arrays are built.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { qhost::makeGrid(0, 2, 1, 1); }, "makeGrid: nx must be at least 1 (got 0)"},
      {[] { qhost::makeGrid(2, -1, 1, 1); }, "makeGrid: nz must be at least 1 (got -1)"},
      {[] { qhost::makeBox(1, 1, 1, 0); }, "makeBox: divisions must be at least 1 (got 0)"},
      {[] { qhost::makeUVSphere(1, 2, 4); }, "makeUVSphere: segments must be at least 3 (got 2)"},
      {[] { qhost::makeUVSphere(1, 8, 1); }, "makeUVSphere: rings must be at least 2 (got 1)"},
      {[] { qhost::makeTorus(2, 1, 8, 2); }, "makeTorus: sides must be at least 3 (got 2)"},
      {[] { qhost::makeTorus(2, 1, 100000, 100000); },
       "makeTorus: the mesh would have 40000000000 polygon corners (at most 2147483647)"},
      {[] { qhost::makeBlob(1, 3); }, "makeBlob: resolution must be at least 4 (got 3)"},
      {[] { qhost::Transform::rotation(0, 0, 0, 90); },
       "Transform::rotation: the axis has no direction"},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(MeshGen, TransformsMovePointsAndKeepTopology) {
  const Mesh box = qhost::makeBox(1, 1, 1);
  struct Case {
    const char* name;
    qhost::Transform transform;
    double in[3], out[3];
  };
  // The axis (0, 5, 0) shows that a rotation axis need not have unit length. In the last row the
  // order matters: scaling first takes (1, 1, 1) to (2, 2, 2) and then (3, 2, 2), while
  // translating first would end at (4, 2, 2).
  const std::vector<Case> cases = {
      {"translate", qhost::Transform::translation(1, -2, 3), {1, 1, 1}, {2, -1, 4}},
      {"scale", qhost::Transform::scale(2), {1, -1, 0.5}, {2, -2, 1}},
      {"scale per axis", qhost::Transform::scale(1, 2, 3), {1, 1, 1}, {1, 2, 3}},
      {"rotate 90 about +Y", qhost::Transform::rotation(0, 5, 0, 90), {1, 0, 0}, {0, 0, -1}},
      {"rotate 90 about +Z", qhost::Transform::rotation(0, 0, 1, 90), {1, 0, 0}, {0, 1, 0}},
      {"rotate 120 about the diagonal",
       qhost::Transform::rotation(1, 1, 1, 120),
       {1, 0, 0},
       {0, 1, 0}},
      {"scale then translate",
       qhost::Transform::scale(2).then(qhost::Transform::translation(1, 0, 0)),
       {1, 1, 1},
       {3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out[3];
    c.transform.apply(c.in, out);
    // The tolerance is for rotations, whose sines and cosines are rounded.
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(out[axis], c.out[axis], 1e-12);
    const Mesh moved = qhost::transformed(box, c.transform);
    EXPECT_EQ(moved.segments, box.segments);
    EXPECT_EQ(moved.triangles, box.triangles);
    EXPECT_EQ(moved.polygonIndices, box.polygonIndices);
    for (uint32_t p = 0; p < box.pointCount(); ++p) {
      c.transform.apply(&box.positions[3 * p], out);
      // Exact on purpose: transformed has to give the same doubles as apply does for each point.
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(moved.positions[3 * p + axis], out[axis]);
    }
  }
  const Mesh parts = qhost::mergeParts({box, box});
  // Moving a merged mesh must carry its list of parts along.
  EXPECT_EQ(qhost::translated(parts, 1, 2, 3).subGeometries.size(), 2u);
  // A mirror keeps the topology, so the winding turns inside out.
  EXPECT_NEAR(hostmesh::signedVolume(qhost::transformed(box, qhost::Transform::scale(-1, 1, 1))),
              -1.0, 1e-12);
}

TEST(MeshGen, MergePartsOffsetsIndicesAndListsSubGeometries) {
  const Mesh box = qhost::makeBox(1, 1, 1), quad = qhost::makeQuad();
  // The box has 8 points, so the indices of the quad behind it all go up by 8.
  const Mesh merged = qhost::mergeParts({box, qhost::translated(quad, 0, 2, 0)});
  hostmesh::expectWellFormed(merged);
  EXPECT_EQ(hostmesh::subGeometryCounts(merged), (hostmesh::SubCounts{{8, 12, 12}, {4, 4, 2}}));
  EXPECT_EQ(std::vector<int32_t>(merged.polygonIndices.end() - 4, merged.polygonIndices.end()),
            (std::vector<int32_t>{8, 9, 10, 11}));
  EXPECT_EQ(std::vector<int32_t>(merged.segments.end() - 8, merged.segments.end()),
            (std::vector<int32_t>{8, 9, 9, 10, 10, 11, 11, 8}));
  EXPECT_EQ(std::vector<int32_t>(merged.triangles.end() - 6, merged.triangles.end()),
            (std::vector<int32_t>{8, 9, 10, 8, 10, 11}));
  // Point 8 is the quad's first, and its Y is the 2 it was moved by: merging shifts indices but
  // leaves coordinates alone.
  EXPECT_EQ(merged.positions[3 * 8 + 1], 2.0);

  const Mesh single = qhost::mergeParts({box});
  // Even one part is listed after merging, whereas makeBox itself lists none.
  EXPECT_EQ(hostmesh::subGeometryCounts(single), (hostmesh::SubCounts{{8, 12, 12}}));
  EXPECT_EQ(single.positions, box.positions);

  // A part with sub-geometries contributes each of them.
  const Mesh nested = qhost::mergeParts({merged, quad});
  hostmesh::expectWellFormed(nested);
  EXPECT_EQ(hostmesh::subGeometryCounts(nested),
            (hostmesh::SubCounts{{8, 12, 12}, {4, 4, 2}, {4, 4, 2}}));
  // The points number 8 + 4 + 4 = 16. The last quad's corner 3 is shifted by the 12 points before
  // it.
  EXPECT_EQ(nested.polygonIndices.back(), 15);

  // No parts give an empty mesh, not an error.
  EXPECT_EQ(qhost::mergeParts({}).pointCount(), 0u);
}

}  // namespace
