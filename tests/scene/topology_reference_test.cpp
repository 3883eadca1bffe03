// The full build against a plain transcription of its steps over index lists, on meshes
// that exercise every rule: repeated corners, self edges, fins, loose segments, views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_gen.h"
#include "scene/geometry.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLVector3;

// Adjacency of the build steps, as lists of indices, computed the slow, obvious way.
struct PlainTopology {
  std::vector<std::vector<int>> pointEdges, pointTriangles;
  std::vector<std::vector<int>> polygonEdges, edgePolygons;
  std::vector<std::vector<int>> edgeTriangles, polygonNeighbours, pointNeighbours, continuations;
  std::vector<int> boundaryEdges;
  std::vector<QLVector3> normals;
};

QLVector3 position(const qhost::Mesh& m, int i) {
  return {static_cast<float>(m.positions[3 * i]), static_cast<float>(m.positions[3 * i + 1]),
          static_cast<float>(m.positions[3 * i + 2])};
}

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

PlainTopology plainBuild(const qhost::Mesh& m) {
  const int n = static_cast<int>(m.pointCount()), s = static_cast<int>(m.segmentCount());
  const int t = static_cast<int>(m.triangleCount()), p = static_cast<int>(m.polygonCount());
  auto end = [&](int e, int k) { return m.segments[2 * e + k]; };
  PlainTopology r;
  // The model unit: the power of ten nearest the longest side of the triangles' corners' box
  // (of all points' without triangles). Normals and continuations are decided in it.
  QLVector3 lo{1e38f, 1e38f, 1e38f}, hi{-1e38f, -1e38f, -1e38f};
  auto grow = [&](int i) {
    const QLVector3 q = position(m, i);
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  };
  for (int j = 0; j < 3 * t; ++j) grow(m.triangles[j]);
  for (int i = 0; t == 0 && i < n; ++i) grow(i);
  const float unit = quillo::modelUnit(lo, hi);
  r.pointEdges.resize(n);
  for (int e = 0; e < s; ++e)
    r.pointEdges[end(e, 0)].push_back(e), r.pointEdges[end(e, 1)].push_back(e);
  r.pointTriangles.resize(n);
  for (int j = 0; j < t; ++j) {
    const QLVector3 p0 = position(m, m.triangles[3 * j]), p1 = position(m, m.triangles[3 * j + 1]),
                    p2 = position(m, m.triangles[3 * j + 2]);
    r.normals.push_back(quillo::normalizeIfLong(quillo::cross(p0 - p1, p0 - p2), unit * unit));
    for (int k = 0; k < 3; ++k) r.pointTriangles[m.triangles[3 * j + k]].push_back(j);
  }
  r.polygonEdges.resize(p);
  r.edgePolygons.resize(s);
  for (int j = 0, at = 0; j < p; ++j) {
    const std::vector<int> corners(m.polygonIndices.begin() + at,
                                   m.polygonIndices.begin() + at + m.polygonCounts[j]);
    at += m.polygonCounts[j];
    for (int i : corners)
      for (int e : r.pointEdges[i]) {
        if (contains(r.polygonEdges[j], e)) continue;
        int count = 0;
        for (int c : corners) count += c == end(e, 0) || c == end(e, 1);
        if (count != 2) continue;
        r.polygonEdges[j].push_back(e);
        r.edgePolygons[e].push_back(j);
      }
  }
  r.edgeTriangles.resize(s);
  r.polygonNeighbours.resize(s);
  r.pointNeighbours.resize(s);
  r.continuations.resize(s);
  for (int e = 0; e < s; ++e) {
    const int a = end(e, 0), b = end(e, 1);
    for (int j : r.pointTriangles[a])
      for (int k = 0; k < 3; ++k)
        if (m.triangles[3 * j + k] == b) r.edgeTriangles[e].push_back(j);
    if (r.edgeTriangles[e].size() <= 1) r.boundaryEdges.push_back(e);
    for (int poly : r.edgePolygons[e])
      for (int f : r.polygonEdges[poly])
        if (f != e) r.polygonNeighbours[e].push_back(f);
    for (int f : r.pointEdges[a])
      if (f != e) r.pointNeighbours[e].push_back(f);
    for (int f : r.pointEdges[b])
      if (f != e) r.pointNeighbours[e].push_back(f);

    std::vector<int> excluded;
    for (int poly : r.edgePolygons[e])
      excluded.insert(excluded.end(), r.polygonEdges[poly].begin(), r.polygonEdges[poly].end());
    auto straightest = [&](int at, int from) {
      const QLVector3 d1 = position(m, from) - position(m, at);
      int best = -1;
      float bestAngle = 0.0f;
      for (int f : r.pointEdges[at]) {
        if (f == e || contains(excluded, f)) continue;
        const QLVector3 d2 = end(f, 0) == at ? position(m, end(f, 1)) - position(m, end(f, 0))
                                             : position(m, end(f, 0)) - position(m, end(f, 1));
        const float lengths = quillo::length(d1) * quillo::length(d2);
        const float angle = lengths < quillo::kMinLength * unit * unit
                                ? 0.0f
                                : std::acos(std::clamp(quillo::dot(d1, d2) / lengths, -1.0f, 1.0f));
        if (angle > bestAngle) bestAngle = angle, best = f;
      }
      return best;
    };
    if (int f = straightest(b, a); f >= 0) r.continuations[e].push_back(f);
    if (int f = straightest(a, b); f >= 0) r.continuations[e].push_back(f);
  }
  return r;
}

template <class Span, class Index>
std::vector<int> indices(const Span& span, Index index) {
  std::vector<int> out;
  for (auto* record : span) out.push_back(index(record));
  return out;
}

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void expectSameTopology(const qhost::Mesh& mesh, const std::string& label) {
  const PlainTopology r = plainBuild(mesh);
  auto g = qtest::buildGeometry(mesh);
  auto edgeIndex = [](const quillo::QLEdge* e) { return e->index; };
  auto triangleIndex = [](const quillo::QLTriangle* t) { return t->index; };
  auto polygonIndex = [](const quillo::QLPolygon* p) { return p->index; };
  auto sameVector = [](const QLVector3& a, const QLVector3& b) {
    return bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y) && bitsOf(a.z) == bitsOf(b.z);
  };
  const quillo::QLFrameArrays& frame = g->frame();
  ASSERT_EQ(g->points.size(), mesh.pointCount()) << label;
  for (size_t i = 0; i < g->points.size(); ++i) {
    const quillo::QLPoint& p = *g->points[i];
    const std::string at = label + ", point " + std::to_string(i);
    EXPECT_EQ(indices(g->edgesOf(p), edgeIndex), r.pointEdges[i]) << at;
    EXPECT_EQ(indices(g->trianglesOf(p), triangleIndex), r.pointTriangles[i]) << at;
    // The record and its entries: at the host position, visible, and each edge's far end.
    const QLVector3 xyz = position(mesh, static_cast<int>(i));
    EXPECT_TRUE(sameVector(p.position, xyz) && sameVector(frame.positions[i], xyz)) << at;
    EXPECT_TRUE(p.visible == 1 && frame.pointVisible[i] == 1) << at;
    std::vector<int> farEnds, expectedFarEnds;
    for (uint32_t k = frame.pointEdgeStart[i]; k < frame.pointEdgeStart[i + 1]; ++k) {
      const int e = static_cast<int>(frame.pointEdges[k]);
      farEnds.push_back(frame.edgeOthers[k]);
      expectedFarEnds.push_back(mesh.segments[2 * e] == static_cast<int>(i)
                                    ? mesh.segments[2 * e + 1]
                                    : mesh.segments[2 * e]);
    }
    EXPECT_EQ(farEnds, expectedFarEnds) << at;
  }
  for (size_t j = 0; j < g->triangles.size(); ++j)
    EXPECT_TRUE(sameVector(g->triangles[j]->normal, r.normals[j]) &&
                sameVector(frame.triangleNormals[j], r.normals[j]))
        << label << ", triangle " << j;
  for (size_t j = 0; j < g->polygons.size(); ++j)
    EXPECT_EQ(indices(g->edgesOf(*g->polygons[j]), edgeIndex), r.polygonEdges[j])
        << label << ", polygon " << j;
  ASSERT_EQ(g->edges.size(), mesh.segmentCount()) << label;
  for (size_t i = 0; i < g->edges.size(); ++i) {
    const quillo::QLEdge& e = *g->edges[i];
    const std::string at = label + ", edge " + std::to_string(i);
    EXPECT_EQ(e.first, g->points[mesh.segments[2 * i]]) << at;
    EXPECT_EQ(e.second, g->points[mesh.segments[2 * i + 1]]) << at;
    EXPECT_EQ(indices(g->trianglesOf(e), triangleIndex), r.edgeTriangles[i]) << at;
    EXPECT_EQ(indices(g->polygonsOf(e), polygonIndex), r.edgePolygons[i]) << at;
    EXPECT_EQ(indices(g->polygonNeighboursOf(e), edgeIndex), r.polygonNeighbours[i]) << at;
    EXPECT_EQ(indices(g->pointNeighboursOf(e), edgeIndex), r.pointNeighbours[i]) << at;
    EXPECT_EQ(indices(g->continuationsOf(e), edgeIndex), r.continuations[i]) << at;
    EXPECT_EQ(e.isBoundary, contains(r.boundaryEdges, static_cast<int>(i)) ? 1 : 0) << at;
  }
  EXPECT_EQ(indices(g->boundaryEdges, edgeIndex), r.boundaryEdges) << label;
}

// Polygons given by their corners; segments and triangles as the host derives them.
qhost::Mesh polygons(const std::vector<double>& xyz,
                     const std::vector<std::vector<int32_t>>& polys) {
  qhost::Mesh m;
  m.positions = xyz;
  for (const auto& p : polys) {
    m.polygonCounts.push_back(static_cast<int32_t>(p.size()));
    m.polygonIndices.insert(m.polygonIndices.end(), p.begin(), p.end());
  }
  qhost::buildTopology(m);
  return m;
}

struct ReferenceCase {
  const char* name;
  qhost::Mesh mesh;
};

std::vector<ReferenceCase> referenceCases() {
  // Three quads sharing the edge 0-1 (a fin), a quad with a loose extra segment and a
  // segment from a point to itself, an isolated point, and a polygon that lists a point
  // twice.
  qhost::Mesh fin =
      polygons({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, -1, 0, 0, -1, 0},
               {{0, 1, 2, 3}, {0, 1, 4, 5}, {0, 1, 6, 7}});
  // Triangles around the edge 0-1 like the pages of a book, four and five of them: points
  // of few edges where one edge has many polygons.
  auto book = [](int pages) {
    std::vector<double> positions = {0, 0, 0, 0, 0, 1};
    std::vector<std::vector<int32_t>> faces;
    for (int k = 0; k < pages; ++k) {
      positions.insert(positions.end(), {std::cos(k * 1.1), std::sin(k * 1.1), 0.4 + 0.1 * k});
      faces.push_back({0, 1, 2 + k});
    }
    return polygons(positions, faces);
  };
  qhost::Mesh loose = qtest::quad();
  loose.positions.insert(loose.positions.end(), {3, 3, 3, 0.2, 0.5, 0.1});
  loose.segments.insert(loose.segments.end(), {0, 2, 1, 1, 4, 0});
  qhost::Mesh repeated =
      polygons({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 2, 0}, {{0, 1, 2, 4, 2, 3}});
  // The same with a segment from the repeated corner to itself, and the 36-corner polygon
  // below with one at its repeated corner: both polygons take the loop.
  qhost::Mesh repeatedWithLoop = repeated;
  repeatedWithLoop.segments.insert(repeatedWithLoop.segments.end(), {2, 2});
  // A disc of 40 corners (an n-gon) with a quad on one of its sides, and a 36-corner polygon
  // that lists one corner twice.
  std::vector<double> circle;
  std::vector<int32_t> disc, pinched;
  for (int i = 0; i < 40; ++i) {
    circle.insert(circle.end(), {std::cos(i * 0.157), std::sin(i * 0.157), 0});
    disc.push_back(i);
    if (i < 36) pinched.push_back(i == 20 ? 3 : i);
  }
  circle.insert(circle.end(), {1.5, 0, 0, 1.5, 0.3, 0});
  qhost::Mesh ngon = polygons(circle, {disc, {0, 40, 41, 1}});
  qhost::Mesh pinchedNgon = polygons(circle, {pinched});
  qhost::Mesh pinchedWithLoop = pinchedNgon;
  pinchedWithLoop.segments.insert(pinchedWithLoop.segments.end(), {3, 3});
  // A grid with heights on a coarse lattice: many exactly equal angles between edges.
  qhost::Mesh bumpy = qhost::makeGrid(9, 7, 2, 2);
  for (size_t i = 1; i < bumpy.positions.size(); i += 3) bumpy.positions[i] = 0.25 * ((i * 7) % 3);
  // Edges from tiny to overflowing lengths: points within 1e-3 of the origin (where some
  // products of two lengths fall below 1e-6 and some do not), a point on another, points at
  // 1e30 (whose squared lengths overflow), a loop at a point with an edge of infinite length
  // (their product is NaN), and a loose segment whose cosine with itself rounds below 1.
  qhost::Mesh scales = polygons(
      {0, 0, 0, 1e-4, 0,    0, 0, 5e-3, 0,    1e-3, 1e-3, 0,    1, 0,
       0, 0, 0, 0,    1e30, 0, 0, 0,    1e30, 0,    2e-4, 1e-4, 0},
      {{0, 1, 3}, {0, 3, 2}, {0, 2, 4}, {1, 8, 3}, {0, 5, 1}, {5, 6, 7}, {0, 6, 4}, {1, 8, 5}});
  scales.positions.insert(scales.positions.end(), {0, 0, 7, 0.1, 1, 7});
  scales.segments.insert(scales.segments.end(), {8, 3, 1, 8, 0, 7, 5, 0, 5, 5, 9, 10});
  // The points at 1e30 make that a model of unit 1e8 (the largest); the same within 1.5 of
  // the origin is one of unit 1, where the products of two tiny lengths fall on both sides.
  qhost::Mesh tiny = scales;
  for (double& c : tiny.positions)
    if (c == 1e30) c = 1.5;
  // Triangles with a corner twice, on an edge whose ends have different numbers of triangles.
  qhost::Mesh degenerate;
  degenerate.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  degenerate.triangles = {0, 1, 1, 0, 1, 2, 1, 2, 3, 1, 3, 3, 1, 1, 0};
  degenerate.segments = {0, 1, 1, 0, 1, 2, 0, 2, 2, 3, 1, 3, 1, 1};
  return {
      {"quad", qtest::quad()},
      {"grid", qtest::grid(4, 3)},
      {"cube", qtest::cube()},
      {"ring", qtest::ring(7)},
      {"sphere", qtest::uvSphere()},
      {"torus", qhost::makeTorus(1, 0.3, 12, 6)},
      {"box with divisions", qhost::makeBox(1, 2, 3, 3)},
      {"piercing cubes (views)", qtest::interpenetratingCubes()},
      {"fin", fin},
      {"book of four pages", book(4)},
      {"book of five pages", book(5)},
      {"loose and self segments", loose},
      {"repeated corner", repeated},
      {"bumpy grid", bumpy},
      {"n-gon and quad", ngon},
      {"n-gon listing a corner twice", pinchedNgon},
      {"repeated corner with a loop", repeatedWithLoop},
      {"n-gon with a loop at its repeated corner", pinchedWithLoop},
      {"tiny to overflowing lengths", scales},
      {"tiny lengths in a model of unit 1", tiny},
      {"triangles with a repeated corner", degenerate},
      {"sphere with poles of 1,100 edges", qhost::makeUVSphere(1, 1100, 3)},
      {"empty", qhost::Mesh()},
  };
}

TEST(TopologyReference, BuildMatchesThePlainSteps) {
  for (const ReferenceCase& c : referenceCases()) expectSameTopology(c.mesh, c.name);
}

// The same with every loop of the build cut into chunks of one element on four threads.
TEST(TopologyReference, ThreadedBuildMatchesThePlainSteps) {
  const quillo::QLParallelism saved = quillo::passParallelism();
  quillo::setPassParallelism({4, 1});
  for (const ReferenceCase& c : referenceCases()) expectSameTopology(c.mesh, c.name);
  quillo::setPassParallelism(saved);
}

}  // namespace
