// Segments in order of first appearance, ear clipping of concave and degenerate polygons,
// and welding of polygon soups.
#include "host/mesh/mesh_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "tests/host/mesh/mesh_checks.h"

namespace {

using qhost::Mesh;

// Runs hand-made polygons through the segment builder, the triangulator and the welder and
// compares the index lists with values worked out by hand or by plane geometry. polygonMesh lifts
// a flat outline into space but keeps mesh point k equal to outline corner k, so a triangle's
// corners can be looked up in the flat outline again. There signedArea judges winding and
// coverage, and insidePolygon judges whether a triangle strays into a notch.
struct Point2 {
  double x, y;
};

// Sums the cross products of consecutive corners, the modulo closing the outline, and halves the
// sum. Counterclockwise outlines come out positive, clockwise ones negative: (0,0), (2,0), (0,2)
// gives (0 + 4 + 0) / 2 = 2.
double signedArea(const std::vector<Point2>& polygon) {
  double area = 0;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const Point2& a = polygon[k];
    const Point2& b = polygon[(k + 1) % polygon.size()];
    area += a.x * b.y - a.y * b.x;
  }
  return area / 2;
}

// Even-odd test: each edge crossed by a ray from p towards +x flips the answer, with j trailing k
// by one corner. Comparing both ends with > puts a corner at p's height on one fixed side and
// rules out a.y == b.y, so the division never meets zero.
bool insidePolygon(const std::vector<Point2>& polygon, Point2 p) {
  bool inside = false;
  for (size_t k = 0, j = polygon.size() - 1; k < polygon.size(); j = k++) {
    const Point2& a = polygon[k];
    const Point2& b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

// One polygon with the given plane coordinates, placed in space by `place`.
Mesh polygonMesh(const std::vector<Point2>& polygon, const qhost::Transform& place) {
  Mesh mesh;
  for (const Point2& p : polygon) {
    const double in[3] = {p.x, p.y, 0};
    double out[3];
    place.apply(in, out);
    mesh.positions.insert(mesh.positions.end(), out, out + 3);
  }
  mesh.polygonCounts.push_back(static_cast<int32_t>(polygon.size()));
  for (size_t k = 0; k < polygon.size(); ++k)
    mesh.polygonIndices.push_back(static_cast<int32_t>(k));
  qhost::triangulatePolygons(mesh);
  return mesh;
}

// Alternates outer and inner radius at steps of 180/tips degrees, counterclockwise from +x.
// star(5, 2.0, 0.8) has 10 corners 36 degrees apart, the odd ones reflex.
std::vector<Point2> star(int tips, double outer, double inner) {
  std::vector<Point2> points;
  for (int k = 0; k < 2 * tips; ++k) {
    const double angle = 3.14159265358979323846 * k / tips;
    const double r = k % 2 ? inner : outer;
    points.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return points;
}

TEST(MeshBuild, SegmentsFollowFirstAppearanceAndKeepItsDirection) {
  Mesh mesh;
  // All six points may sit at the origin because segments depend on the indices alone.
  mesh.positions.assign(3 * 6, 0.0);
  mesh.polygonCounts = {4, 4};
  // The quads share the edge between 1 and 2. The first runs it as 1-2 and the second closes with
  // 2-1, so there are 7 segments, not 8, and 1-2 is the one kept.
  mesh.polygonIndices = {0, 1, 2, 3, 1, 4, 5, 2};
  qhost::buildSegments(mesh);
  EXPECT_EQ(mesh.segments, (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 0, 1, 4, 4, 5, 5, 2}));

  mesh.polygonIndices = {0, 1, 2, 3, 1, 4, 5, 6};
  EXPECT_THROW(qhost::buildSegments(mesh), std::invalid_argument);
}

TEST(MeshBuild, ConcavePolygonsGetNoTriangleOutside) {
  const std::vector<std::pair<const char*, std::vector<Point2>>> polygons = {
      {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"arrow", {{0, 1}, {2, 1}, {2, 0}, {4, 2}, {2, 4}, {2, 3}, {0, 3}}},
      {"comb",
       {{0, 0},
        {3, 0},
        {3, 1},
        {1, 1},
        {1, 2},
        {3, 2},
        {3, 3},
        {1, 3},
        {1, 4},
        {3, 4},
        {3, 5},
        {0, 5}}},
      {"star", star(5, 2.0, 0.8)},
      {"L with collinear points", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}}},
      {"notch at the first point", {{2, 1}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
  };
  // The half turn about Y flips the plane's normal from +Z to -Z, and the tilt takes it off the
  // axes, so the winding has to be right in differently oriented planes.
  const std::vector<std::pair<const char*, qhost::Transform>> placements = {
      {"in XY", qhost::Transform()},
      {"tilted and moved",
       qhost::Transform::rotation(1, 2, 0.5, 70).then(qhost::Transform::translation(5, -3, 2))},
      {"facing -Z", qhost::Transform::rotation(0, 1, 0, 180)},
  };
  for (const auto& [name, ccw] : polygons) {
    for (bool reversed : {false, true}) {
      std::vector<Point2> polygon = ccw;
      if (reversed) polygon.assign(ccw.rbegin(), ccw.rend());
      const double area = signedArea(polygon);
      ASSERT_GT(std::fabs(area), 0.1) << name;
      for (const auto& [where, place] : placements) {
        SCOPED_TRACE(std::string(name) + (reversed ? ", reversed, " : ", ") + where);
        const Mesh mesh = polygonMesh(polygon, place);
        ASSERT_EQ(mesh.triangleCount(), polygon.size() - 2);
        double sum = 0;
        for (uint32_t t = 0; t < mesh.triangleCount(); ++t) {
          const std::vector<Point2> triangle = {polygon[mesh.triangles[3 * t]],
                                                polygon[mesh.triangles[3 * t + 1]],
                                                polygon[mesh.triangles[3 * t + 2]]};
          const double part = signedArea(triangle);
          // Equal signs give a positive product. Zero is allowed because collinear points can
          // yield flat triangles.
          EXPECT_GE(part * area, 0.0) << "triangle " << t << " winds against the polygon";
          sum += part;
          // The centroid of a flat triangle can lie on the outline, where the even-odd test may
          // answer either way.
          if (std::fabs(part) > 1e-9) {
            const Point2 centroid = {(triangle[0].x + triangle[1].x + triangle[2].x) / 3,
                                     (triangle[0].y + triangle[1].y + triangle[2].y) / 3};
            EXPECT_TRUE(insidePolygon(polygon, centroid)) << "triangle " << t;
          }
        }
        // With no triangle wound backwards, a matching total rules out extra or lost area: the L's
        // four triangles have to add up to 3.
        EXPECT_NEAR(sum, area, 1e-9);
      }
    }
  }
}

TEST(MeshBuild, ConvexPolygonsAreFannedFromTheFirstPoint) {
  const std::vector<Point2> pentagon = {{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}};
  const Mesh mesh = polygonMesh(pentagon, qhost::Transform::rotation(1, 0, 0, 30));
  EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST(MeshBuild, DegeneratePolygonsStillGetAllTheirTriangles) {
  // Only count and index range are checked, because winding has no meaning for outlines such as
  // the bow tie, whose area comes to (-4 + 4) / 2 = 0.
  const std::vector<std::pair<const char*, std::vector<Point2>>> polygons = {
      {"all on a line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}},
      {"pentagram", {{1, 0}, {-0.81, 0.59}, {0.31, -0.95}, {0.31, 0.95}, {-0.81, -0.59}}},
      {"figure eight", {{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}, {3, 1}, {2, 0}, {1, -1}}},
      {"one point", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
  };
  for (const auto& [name, polygon] : polygons) {
    SCOPED_TRACE(name);
    const Mesh mesh = polygonMesh(polygon, qhost::Transform());
    ASSERT_EQ(mesh.triangleCount(), polygon.size() - 2);
    for (int32_t index : mesh.triangles) {
      EXPECT_GE(index, 0);
      EXPECT_LT(index, static_cast<int32_t>(polygon.size()));
    }
  }

  // A polygon that visits one point twice (two squares joined at a corner).
  Mesh touching;
  // The closing edge from point 6 at (0,2) to point 0 at (0,0) runs through point 3 at (0,1).
  touching.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 1, 0, -1, 2, 0, 0, 2, 0};
  touching.polygonCounts = {7};
  touching.polygonIndices = {0, 1, 2, 3, 4, 5, 6};
  qhost::triangulatePolygons(touching);
  EXPECT_EQ(touching.triangleCount(), 5u);
}

TEST(MeshBuild, WeldingJoinsExactPositionsAndDropsRepeats) {
  // Vertices: 0 A, 1 B, 2 A, 3 C, 4 unused, 5 D, 6 -0 version of A, 7 B.
  const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0,    0, 0,    1, 1, 0,
                                   9, 9, 9, 0, 1, 0, -0.0, 0, -0.0, 1, 0, 0};
  qhost::PolygonSoup soup;
  soup.counts = {3, 5};
  soup.indices = {2, 1, 3, 6, 3, 5, 0, 2};  // the second polygon repeats A at its end
  Mesh mesh;
  // Corners 2 1 3 become A B C, and 6 3 5 0 2 become A C D A A, which shrinks to A C D once
  // neighbouring repeats, including last against first, are merged. Vertex 4 at (9,9,9) is used by
  // neither and must not appear.
  ASSERT_EQ(qhost::buildWeldedPiece(xyz, soup, mesh).count, 0);
  hostmesh::expectWellFormed(mesh);
  // Points in order of their lowest vertex: A (0), B (1), C (3), D (5).
  EXPECT_EQ(mesh.positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  // The comparison above treats -0 and 0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(mesh.positions[0]));
  EXPECT_EQ(mesh.polygonCounts, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(mesh.polygonIndices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));

  // A A B has two points after welding: dropped, and with it D, which only it used.
  soup.counts = {3, 3, 3};
  // The third polygon, 6 1 7, is A B B and is dropped too. The mesh still holds the previous
  // result, which the call has to replace.
  soup.indices = {0, 1, 3, 0, 2, 5, 6, 1, 7};
  const qhost::WeldDrops drops = qhost::buildWeldedPiece(xyz, soup, mesh);
  EXPECT_EQ(drops.count, 2);
  EXPECT_EQ(drops.first, 1);
  hostmesh::expectWellFormed(mesh);
  EXPECT_EQ(mesh.positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(mesh.polygonIndices, (std::vector<int32_t>{0, 1, 2}));
}

TEST(MeshBuild, WeldingSparseVerticesOfALargeArray) {
  // A part that uses a few vertices spread over a large array.
  std::vector<double> xyz(3 * 100000, 0.0);
  for (size_t v = 0; v < 100000; ++v) xyz[3 * v] = static_cast<double>(v);
  qhost::PolygonSoup soup;
  soup.counts = {3};
  soup.indices = {99999, 5, 50000};
  Mesh mesh;
  ASSERT_EQ(qhost::buildWeldedPiece(xyz, soup, mesh).count, 0);
  EXPECT_EQ(mesh.positions, (std::vector<double>{5, 0, 0, 50000, 0, 0, 99999, 0, 0}));
  // Points are numbered by ascending vertex, so 5, 50000, 99999 become 0, 1, 2, while the polygon
  // keeps its own corner order.
  EXPECT_EQ(mesh.polygonIndices, (std::vector<int32_t>{2, 0, 1}));
}

}  // namespace
