// Visibility, facing, silhouette, crease and intersection passes.
#include "scene/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "support/capture_host.h"
#include "support/scene_fixtures.h"

namespace {

using qtest::MeshArrays;
using quillo::QLCamera;
using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLPoint;
using quillo::QLVector3;

// The matrix is symmetric, so it means the same whether it is read by rows or by columns.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// fov 90, aspect 1, near 1, far 100 at the origin, looking down −Z.
QLCamera camera() {
  // At fov 90 and aspect 1 the half width of the view equals the depth, since tan 45° is 1. A
  // point is therefore inside when |x| and |y| are at most -z and z lies between -1 and -100.
  QLCamera c;
  c.set(kIdentity, 90, 1, 1, 100);
  return c;
}

// Takes any container of record pointers. The list order is kept, so comparing the result checks
// the order in which a pass listed its records as well as which ones it listed.
template <class T>
std::vector<int32_t> indicesOf(const T& list) {
  std::vector<int32_t> out;
  for (const auto* record : list) out.push_back(record->index);
  return out;
}

std::vector<int32_t> range(int32_t n) {
  std::vector<int32_t> out(n);
  for (int32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// The refresh of the scene node with everything visible, without logging anywhere.
void refreshNormals(QLGeometry& g, const qhost::Mesh& mesh) {
  qtest::CaptureHostGuard quiet;
  g.updateNormals(MeshArrays(mesh));
}

TEST(Cull, WholeMeshBehindInsideOrOutside) {
  const struct {
    const char* name;
    double z;
    int32_t cullResult;
    bool all;
  } cases[] = {{"behind", 10, 0, false}, {"inside", -10, 2, true}, {"beyond far", -200, 0, false}};
  const QLCamera cam = camera();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = qtest::buildGeometry(qhost::translated(qtest::cube(), 0, 0, c.z));
    cull(*g, cam);
    EXPECT_EQ(g->cullResult, c.cullResult);
    EXPECT_EQ(indicesOf(g->visiblePoints), c.all ? range(8) : std::vector<int32_t>{});
    EXPECT_EQ(indicesOf(g->visibleEdges), c.all ? range(12) : std::vector<int32_t>{});
    EXPECT_EQ(g->visiblePointCount, c.all ? 8u : 0u);
    EXPECT_EQ(g->visibleEdgeCount, c.all ? 12u : 0u);
    for (const QLPoint* p : g->points) EXPECT_EQ(p->visible, c.all ? 1 : 0);
  }
}

// After a build that failed (the geometry empty and unbuilt), points read again have no
// edges or triangles: the refresh and the passes run on those records alone.
TEST(Cull, PointsReadAfterAFailedBuildAreRefreshedWithoutTopology) {
  qtest::CaptureHostGuard quiet;
  const qhost::Mesh mesh = qtest::cube();
  auto g = qtest::buildGeometry(mesh);
  qhost::Mesh broken = mesh;
  broken.triangles[0] = 99;
  EXPECT_FALSE(g->rebuild(MeshArrays(broken)));
  const qhost::Mesh ahead = qhost::translated(mesh, 0, 0, -10);
  const MeshArrays arrays(ahead);
  g->updatePoints(arrays);
  ASSERT_EQ(g->points.size(), 8u);
  ASSERT_TRUE(g->edges.empty());
  cull(*g, camera());
  EXPECT_EQ(indicesOf(g->visiblePoints), range(8));
  g->viewPosition = {0, 0, 0};
  g->updateNormals(arrays);
  computePointFacing(*g, {0, 0, 0}, 0.0f);
  testSilhouettes(*g, {0, 0, 0}, 1);
  markCreaseEdges(*g, 0.5f);
  collectVisibleBoundaryEdges(*g);
  for (const QLPoint* p : g->points) EXPECT_EQ(p->normal, QLVector3{}) << "point " << p->index;
  EXPECT_TRUE(g->silhouetteEdges.empty() && g->creaseEdges.empty() && g->boundaryEdges.empty());
}

TEST(Cull, CrossingMeshDefersTheFarEnds) {
  // Points 0 and 1 inside the frustum (which spans x in [-10, 10] at z = -10), 2, 3 and
  // 4 outside. Edges: 0-1, 1-4, 0-2, 1-2, 2-3.
  qhost::Mesh m;
  m.positions = {0, 0, -10, 1, 0, -10, 15, 0, -10, 16, 0, -10, -15, 0, -10};
  m.segments = {0, 1, 1, 4, 0, 2, 1, 2, 2, 3};
  m.triangles = {0, 1, 2};
  auto g = qtest::buildGeometry(m);
  cull(*g, camera());
  EXPECT_EQ(g->cullResult, 1);
  // 4 and 2 come after all edges, in the order first reached, each once; 2-3 stays
  // hidden although 2 ends up visible.
  EXPECT_EQ(indicesOf(g->visiblePoints), (std::vector<int32_t>{0, 1, 4, 2}));
  EXPECT_EQ(indicesOf(g->visibleEdges), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(g->visiblePointCount, 4u);
  EXPECT_EQ(g->visibleEdgeCount, 4u);
  EXPECT_EQ(g->points[3]->visible, 0);
  EXPECT_EQ(g->edges[4]->visible, 0);
  // A second pass gives the same lists (the pending marks were reset).
  cull(*g, camera());
  EXPECT_EQ(indicesOf(g->visiblePoints), (std::vector<int32_t>{0, 1, 4, 2}));
}

TEST(Cull, ViewsAreClassifiedOneByOne) {
  // The first cube in front of the camera, the second behind it.
  qhost::Mesh m = qhost::mergeParts(
      {qhost::translated(qtest::cube(), 0, 0, -10), qhost::translated(qtest::cube(), 0, 0, 10)});
  auto g = qtest::buildGeometry(m);
  g->cullResult = 7;
  cull(*g, camera());
  EXPECT_EQ(g->subGeometries[0]->cullResult, 2);
  EXPECT_EQ(g->subGeometries[1]->cullResult, 0);
  EXPECT_EQ(g->cullResult, 7);  // the parent itself is not classified
  EXPECT_EQ(indicesOf(g->visiblePoints), range(8));
  EXPECT_EQ(indicesOf(g->visibleEdges), range(12));
}

// Facing of every sphere point against `eye`, with normals from a refresh.
std::unique_ptr<QLGeometry> sphereFacing(const QLVector3& eye, float bias) {
  const qhost::Mesh mesh = qtest::uvSphere();
  auto g = qtest::buildGeometry(mesh);
  refreshNormals(*g, mesh);
  computePointFacing(*g, eye, bias);
  return g;
}

// Mean cosine between the direction to the eye and the silhouette edges' midpoints.
float meanSilhouetteCosine(QLGeometry& g, const QLVector3& eye, int& count) {
  float sum = 0;
  count = 0;
  for (QLEdge* e : g.visibleEdges) {
    const bool differ = e->first->facingSign != e->second->facingSign;
    EXPECT_EQ(testSilhouette(g, *e, eye, 1), differ) << "edge " << e->index;
    if (!differ) continue;
    EXPECT_EQ(e->isSilhouette, 1);
    EXPECT_GE(e->t, 0.0f);
    EXPECT_LE(e->t, 1.0f);
    const QLVector3 mid = (e->first->position + e->second->position) * 0.5f;
    sum += dot(quillo::normalizeIfLong(mid), quillo::normalizeIfLong(eye));
    ++count;
  }
  return count ? sum / count : 0;
}

TEST(Silhouette, SphereSeenFromOutsideAndBias) {
  const QLVector3 eye{0.3f, 0.2f, 10.0f};
  auto plain = sphereFacing(eye, 0.0f);
  for (const QLPoint* p : plain->points) {
    const float expected = dot(quillo::normalizeIfLong(eye - p->position), p->normal);
    EXPECT_FLOAT_EQ(p->facing, expected);
    // The sign is never 0: a facing of exactly 0 belongs to the front side. An edge therefore has
    // two ends that either agree or differ, with no third case.
    EXPECT_EQ(p->facingSign, p->facing < 0 ? -1 : 1);
  }
  int plainCount = 0, biasedCount = 0;
  // Seen from distance d, the contour of a sphere of radius r lies where the cosine is r / d,
  // which is 0.1 for radius 1 at 10 units. The tolerance leaves room for the contour being sampled
  // only at edge midpoints.
  const float plainCosine = meanSilhouetteCosine(*plain, eye, plainCount);
  EXPECT_GT(plainCount, 8);
  // The contour seen from 10 units lies just in front of the great circle.
  EXPECT_NEAR(plainCosine, 0.1f, 0.1f);

  // The bias moves the change of sign from a cosine of 0 to one of 0.5, so the contour shrinks
  // towards the eye and its mean cosine rises.
  auto biased = sphereFacing(eye, 0.5f);
  const float biasedCosine = meanSilhouetteCosine(*biased, eye, biasedCount);
  EXPECT_GT(biasedCount, 8);
  // facing > 0.5 only where the surface turns towards the eye by more than 60 degrees.
  EXPECT_GT(biasedCosine, 0.4f);
}

TEST(Silhouette, FacingOfExactlyZeroCountsAsFront) {
  auto g = qtest::buildGeometry(qtest::quad());
  for (QLPoint* p : g->points)
    qtest::setBoth(g->frame().normals, p->index, p->normal,
                   QLVector3{0, p->index ? 1.0f : 0.0f, 0});
  computePointFacing(*g, {0, 5, 0}, 0.0f);
  EXPECT_EQ(g->points[0]->facing, 0.0f);
  EXPECT_EQ(g->points[0]->facingSign, 1);
  computePointFacing(*g, {0, 5, 0}, 2.0f);  // a bias beyond any cosine: everything faces away
  for (const QLPoint* p : g->points) EXPECT_EQ(p->facingSign, -1) << "point " << p->index;
}

// The quad's edge 0 (points 0 and 1, a boundary edge) with facing values and marks set.
struct PointModeCase {
  const char* name;
  float facingA, facingB;
  uint8_t offA, offB;
  QLVector3 normalA, normalB, eye;
  bool silhouette;
  // t is the weight of the first point: 1 is end A and 0 is end B. With facings 0.3 and -0.1 the
  // zero lies at 0.1 / (0.3 + 0.1) = 0.25, because 0.25 * 0.3 + 0.75 * -0.1 = 0.
  float t;
};

TEST(Silhouette, PointModeCases) {
  const PointModeCase cases[] = {
      {"same side", 0.4f, 0.2f, 0, 0, {0, 1, 0}, {0, 1, 0}, {0, 5, 0}, false, 0.25f},
      {"interpolated", 0.3f, -0.1f, 0, 0, {0, 1, 0}, {0, 1, 0}, {0, 5, 0}, true, 0.25f},
      {"snaps to A", 0.3f, -0.1f, 1, 0, {0, 1, 0}, {0, 1, 0}, {0, 5, 0}, true, 1.0f},
      {"snaps to B", 0.3f, -0.1f, 0, 1, {0, 1, 0}, {0, 1, 0}, {0, 5, 0}, true, 0.0f},
      {"both off, A turned to the eye",
       0.3f,
       -0.1f,
       1,
       1,
       {0, 1, 0},
       {1, 0, 0},
       {0, 5, 0},
       true,
       0.0f},
      {"both off, B turned to the eye",
       0.3f,
       -0.1f,
       1,
       1,
       {1, 0, 0},
       {0, 1, 0},
       {0, 5, 0},
       true,
       1.0f},
  };
  for (uint8_t smooth : {0, 1}) {
    for (const PointModeCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", smooth " << int(smooth));
      auto g = qtest::buildGeometry(qtest::quad());
      QLEdge& e = *g->edges[0];
      ASSERT_EQ(e.isBoundary, 1);  // a boundary edge is tested in point mode whatever smooth says
      quillo::QLFrameArrays& f = g->frame();
      const struct {
        QLPoint& p;
        float facing;
        uint8_t off;
        QLVector3 normal;
      } ends[] = {{*e.first, c.facingA, c.offA, c.normalA},
                  {*e.second, c.facingB, c.offB, c.normalB}};
      for (const auto& end : ends) {
        const size_t i = static_cast<size_t>(end.p.index);
        qtest::setBoth(f.facing, i, end.p.facing, end.facing);
        qtest::setBoth(f.facingSigns, i, end.p.facingSign, int8_t(end.facing < 0 ? -1 : 1));
        qtest::setBoth(f.offTangent, i, end.p.offTangent, end.off);
        qtest::setBoth(f.normals, i, end.p.normal, end.normal);
      }
      qtest::setBoth(f.t, 0, e.t, 0.25f);
      EXPECT_EQ(testSilhouette(*g, e, c.eye, smooth), c.silhouette);
      EXPECT_EQ(e.isSilhouette, c.silhouette ? 1 : 0);
      EXPECT_FLOAT_EQ(e.t, c.t);  // a false result leaves t as it was
    }
  }
}

// Two triangles folded along the edge 0-1 (the Z axis): wings at x = ±1, y = -1.
qhost::Mesh ridge() {
  // The face normals point along (1, 1, 0) and (-1, 1, 0), so the fold is exactly 90 degrees. The
  // triangles run along the shared edge in opposite directions, which turns both normals upwards.
  // Edge 0 is the only edge with two triangles; the other four are boundary edges.
  qhost::Mesh m;
  m.positions = {0, 0, 0, 0, 0, 1, 1, -1, 0.5, -1, -1, 0.5};
  m.segments = {0, 1, 1, 2, 2, 0, 0, 3, 3, 1};
  m.triangles = {0, 1, 2, 1, 0, 3};
  return m;
}

TEST(Silhouette, TriangleMode) {
  const qhost::Mesh mesh = ridge();
  const struct {
    const char* name;
    QLVector3 eye;
    float facingA, facingB;
    bool silhouette;
    float t;
  } cases[] = {
      {"both faces seen", {0, 10, 0.5f}, 0.5f, 0.5f, false, 0.5f},
      {"one face seen", {10, 0, 0.5f}, 0.3f, -0.1f, true, 0.25f},
      {"both facings zero", {10, 0, 0.5f}, 0.0f, 0.0f, true, 0.5f},  // 0/0: the midpoint
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = qtest::buildGeometry(mesh);
    QLEdge& e = *g->edges[0];
    ASSERT_EQ(e.isBoundary, 0);
    quillo::QLFrameArrays& f = g->frame();
    qtest::setBoth(f.facing, e.pointIndices[0], e.first->facing, c.facingA);
    qtest::setBoth(f.facing, e.pointIndices[1], e.second->facing, c.facingB);
    for (QLPoint* p : {e.first, e.second})  // triangle mode ignores the signs
      qtest::setBoth(f.facingSigns, p->index, p->facingSign, int8_t{1});
    EXPECT_EQ(testSilhouette(*g, e, c.eye, 0), c.silhouette);
    EXPECT_EQ(e.isSilhouette, c.silhouette ? 1 : 0);
    EXPECT_FALSE(std::isnan(e.t));
    EXPECT_FLOAT_EQ(e.t, c.t);
  }
}

TEST(Crease, CubeGridAndThresholds) {
  const struct {
    const char* name;
    std::function<qhost::Mesh()> make;
    float degrees;
    size_t creases;
  } cases[] = {
      {"cube at 45", qtest::cube, 45, 12},
      {"cube at 89", qtest::cube, 89, 12},
      {"cube at 91", qtest::cube, 91, 0},
      {"flat grid at 0", [] { return qtest::grid(3, 3); }, 0, 0},
      {"ridge at 45", ridge, 45, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = qtest::buildGeometry(c.make());
    markCreaseEdges(*g, static_cast<float>(c.degrees * 0.017453292519943295));
    EXPECT_EQ(g->creaseEdges.size(), c.creases);
    size_t flagged = 0;
    for (const QLEdge* e : g->edges) flagged += e->isCrease;
    EXPECT_EQ(flagged, c.creases);
  }
}

TEST(Crease, BoundaryAndHiddenEdgesKeepTheirFlag) {
  auto g = qtest::buildGeometry(ridge());
  for (QLEdge* e : g->edges) qtest::setBoth(g->frame().crease, e->index, e->isCrease, uint8_t{1});
  g->edges[0]->visible = 0;
  g->visibleEdges.erase(g->visibleEdges.begin());  // the ridge edge is hidden
  markCreaseEdges(*g, 0.1f);
  EXPECT_TRUE(g->creaseEdges.empty());
  for (const QLEdge* e : g->edges) EXPECT_EQ(e->isCrease, 1) << "edge " << e->index;

  markAllVisible(*g);
  markCreaseEdges(*g, 3.0f);  // sharper than any fold: the ridge edge is cleared
  EXPECT_EQ(g->edges[0]->isCrease, 0);
  EXPECT_EQ(g->edges[1]->isCrease, 1);
}

TEST(Intersection, InterpenetratingCubes) {
  auto g = qtest::buildGeometry(qtest::interpenetratingCubes());
  markIntersectionEdges(*g);
  ASSERT_EQ(g->intersectionEdges.size(), 6u);
  std::vector<const QLEdge*> listed(g->intersectionEdges.begin(), g->intersectionEdges.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::unique(listed.begin(), listed.end()), listed.end());
  size_t flagged = 0;
  for (const QLEdge* e : g->edges) {
    flagged += e->isIntersection;
    if (!e->isIntersection) continue;
    // The crossing point lies on a face of the other cube: one coordinate is at that
    // cube's ±0.5 (first cube) or at 0.1 / 1.1, -0.23 / 0.77, -0.32 / 0.68 (second cube).
    const QLVector3 p = e->t * e->first->position + (1 - e->t) * e->second->position;
    const bool first = e->index < 12;
    const QLVector3 lo = first ? QLVector3{0.1f, -0.23f, -0.32f} : QLVector3{-0.5f, -0.5f, -0.5f};
    const QLVector3 hi = first ? QLVector3{1.1f, 0.77f, 0.68f} : QLVector3{0.5f, 0.5f, 0.5f};
    const float gaps[] = {std::fabs(p.x - lo.x), std::fabs(p.x - hi.x), std::fabs(p.y - lo.y),
                          std::fabs(p.y - hi.y), std::fabs(p.z - lo.z), std::fabs(p.z - hi.z)};
    EXPECT_LT(*std::min_element(std::begin(gaps), std::end(gaps)), 1e-5f) << "edge " << e->index;
  }
  EXPECT_EQ(flagged, 6u);
  // Three edges of each cube.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](auto* e) { return e->index < 12; }), 3);
}

TEST(Intersection, NothingWithoutASecondSubGeometry) {
  const struct {
    const char* name;
    std::function<qhost::Mesh()> make;
  } cases[] = {
      {"one piece", qtest::cube},
      {"one sub-geometry", [] { return qhost::mergeParts({qtest::cube()}); }},
      {"apart", qtest::apartCubes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = qtest::buildGeometry(c.make());
    g->intersectionEdges.push_back(g->edges[0]);  // left over from an earlier pass
    markIntersectionEdges(*g);
    EXPECT_TRUE(g->intersectionEdges.empty());
    for (const QLEdge* e : g->edges) EXPECT_EQ(e->isIntersection, 0);
  }
}

TEST(Intersection, CrossesTriangle) {
  // The triangle (0,0,0), (1,0,0), (0,1,0) in the plane z = 0; the edge runs from point 3
  // to point 4.
  const struct {
    const char* name;
    QLVector3 a, b;
    bool crosses;
    float t;  // -1: left untouched
  } cases[] = {
      {"through", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -3}, true, 0.75f},
      {"end on the plane", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, false, -1},
      {"other end on the plane", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, false, -1},
      {"same side", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}, false, -1},
      {"plane crossed outside", {2, 2, 1}, {2, 2, -1}, false, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qhost::Mesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z};
    m.segments = {3, 4};
    m.triangles = {0, 1, 2};
    auto g = qtest::buildGeometry(m);
    QLEdge& e = *g->edges[0];
    EXPECT_EQ(crossesTriangle(*g, e, *g->triangles[0]), c.crosses);
    EXPECT_FLOAT_EQ(e.t, c.t);
  }
}

// The family table decodes every line type code into the flag the chain builder follows, and
// setFamilyFlag writes that entry and the record field mirroring it, leaving the other families'.
TEST(Records, FamilyFlagOfEachCode) {
  struct Case {
    int32_t code;
    uint8_t QLEdge::*field;
  };
  const Case cases[] = {
      {quillo::kLineIntersection, &QLEdge::isIntersection},
      {quillo::kLineCluster, &QLEdge::inCluster},
      {quillo::kLineBoundary, &QLEdge::isBoundary},
      {quillo::kLineCrease, &QLEdge::isCrease},
      {quillo::kLineSilhouette, &QLEdge::isSilhouette},
      {2, &QLEdge::isSilhouette},
  };
  EXPECT_EQ(quillo::lineFamilyOf(quillo::kLineIntersection - 1), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    qhost::Mesh m;
    m.positions = {0, 0, 0, 1, 0, 0};
    m.segments = {0, 1};
    auto g = qtest::buildGeometry(m);
    QLEdge& e = *g->edges[0];
    const quillo::QLLineFamily* family = quillo::lineFamilyOf(c.code);
    ASSERT_NE(family, nullptr);
    const uint8_t before[] = {e.isIntersection, e.inCluster, e.isBoundary, e.isCrease,
                              e.isSilhouette};
    g->setFamilyFlag(0, family->edges, 0);
    EXPECT_EQ(e.*c.field, 0);
    EXPECT_EQ(g->frame().familyFlags(family->edges)[0], 0);
    g->setFamilyFlag(0, family->edges, 1);
    EXPECT_EQ(e.*c.field, 1);
    EXPECT_EQ(g->frame().familyFlags(family->edges)[0], 1);
    const uint8_t after[] = {e.isIntersection, e.inCluster, e.isBoundary, e.isCrease,
                             e.isSilhouette};
    for (uint32_t k = 0; k < 5; ++k) {
      if (k == static_cast<uint32_t>(family->edges)) continue;
      EXPECT_EQ(after[k], before[k]) << k;
    }
  }
}

TEST(Records, VisibleCornerAndLighterMarks) {
  auto g = qtest::buildGeometry(qtest::quad());
  resetVisibility(*g);
  EXPECT_FALSE(g->triangles[1]->hasVisibleCorner());
  g->points[3]->visible = 1;
  EXPECT_TRUE(g->triangles[1]->hasVisibleCorner());
  EXPECT_FALSE(g->triangles[0]->hasVisibleCorner());
  for (QLPoint* p : g->points) p->emitted = 1;
  resetLighterMarks(*g);
  for (const QLPoint* p : g->points) EXPECT_EQ(p->emitted, 0);
}

TEST(Records, Barycentric) {
  auto g = qtest::buildGeometry(ridge());
  const quillo::QLTriangle& t = *g->triangles[0];
  const QLVector3 p0 = t.points[0]->position, p1 = t.points[1]->position,
                  p2 = t.points[2]->position;
  float u, v;
  // u is the weight of p1 and v that of p2, which leaves 0.5 for p0. Swapped outputs would show,
  // because the two weights differ.
  t.barycentric(p0 + 0.2f * (p1 - p0) + 0.3f * (p2 - p0), u, v);
  EXPECT_NEAR(u, 0.2f, 1e-6f);
  EXPECT_NEAR(v, 0.3f, 1e-6f);
}

}  // namespace
