// The frame arrays and the records kept equal to them, and the one rebuild-or-refresh
// decision of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/passes.h"
#include "support/capture_host.h"
#include "support/scene_fixtures.h"

namespace {

using qtest::MeshArrays;
using quillo::QLCamera;
using quillo::QLEdge;
using quillo::QLFrameArrays;
using quillo::QLGeometry;
using quillo::QLPoint;
using quillo::QLTriangle;
using quillo::QLVector3;

template <class T>
bool same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every record field the passes define against its entry of the frame arrays, bit for bit.
void expectRecordsMatchTheArrays(const QLGeometry& g) {
  const QLFrameArrays& f = g.frame();
  ASSERT_EQ(f.positions.size(), g.points.size());
  for (const QLPoint* p : g.points) {
    const size_t i = static_cast<size_t>(p->index);
    EXPECT_TRUE(same(p->position, f.positions[i]) && same(p->normal, f.normals[i]) &&
                same(p->facing, f.facing[i]) && p->facingSign == f.facingSigns[i] &&
                p->offTangent == f.offTangent[i] && p->visible == f.pointVisible[i])
        << "point " << i;
  }
  ASSERT_EQ(f.t.size(), g.edges.size());
  for (const QLEdge* e : g.edges) {
    const size_t i = static_cast<size_t>(e->index);
    EXPECT_TRUE(e->visible == f.edgeVisible[i] && e->isSilhouette == f.silhouette[i] &&
                e->isCrease == f.crease[i] && e->isIntersection == f.intersection[i] &&
                e->isBoundary == f.boundary[i] && same(e->t, f.t[i]) &&
                e->pointIndices[0] == f.ends[2 * i] && e->pointIndices[1] == f.ends[2 * i + 1])
        << "edge " << i;
  }
  ASSERT_EQ(f.triangleNormals.size(), g.triangles.size());
  for (const QLTriangle* t : g.triangles) {
    const size_t i = static_cast<size_t>(t->index);
    EXPECT_TRUE(same(t->normal, f.triangleNormals[i]) && t->frontFacing == f.frontFacing[i])
        << "triangle " << i;
  }
}

QLCamera cameraAt(const QLVector3& eye) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, eye.x, eye.y, eye.z, 1};
  QLCamera c;
  c.set(m, 60, 1, 0.1f, 100);
  return c;
}

// Frames with a moving camera and moving points, every pass in the order the nodes run
// them, with and without culling: after each, the records say what the arrays say.
TEST(FrameArrays, RecordsStayEqualToTheArraysOverFrames) {
  qtest::CaptureHostGuard quiet;
  const qhost::Mesh parts =
      qhost::mergeParts({qhost::makeUVSphere(1.0, 24, 12),
                         qhost::translated(qhost::makeBox(0.8, 0.8, 0.8, 3), 0.6, 0, 0)});
  auto g = qtest::buildGeometry(parts);
  expectRecordsMatchTheArrays(*g);
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const qhost::Mesh moved = qhost::rotated(parts, 0, 1, 0, 11.0 * frame);
    const MeshArrays arrays(moved);
    EXPECT_FALSE(g->update(arrays, false));
    const QLVector3 eye{0.2f * frame, 0.3f, 2.5f - 0.3f * frame};
    g->viewPosition = eye;
    if (frame % 2)
      markAllVisible(*g);
    else
      cull(*g, cameraAt(eye));
    g->updateNormals(arrays);
    computePointFacing(*g, eye, 0.1f * frame);
    testSilhouettes(*g, eye, static_cast<uint8_t>(frame % 2));
    markCreaseEdges(*g, 0.3f + 0.2f * frame);
    collectVisibleBoundaryEdges(*g);
    markIntersectionEdges(*g);
    EXPECT_FALSE(g->intersectionEdges.empty());
    expectRecordsMatchTheArrays(*g);
  }
  clearSilhouettes(*g);
  resetVisibility(*g);
  expectRecordsMatchTheArrays(*g);
}

// updateNormals leaves the triangle normals and a visible point's normal as they are while no
// position and no corner has changed since they were computed, and markCreaseEdges an edge's
// flag while its angle and triangle normals stay. Over frames where only the camera moves
// (points coming into view), the points move while partly hidden, the host's triangles change
// or the angle does, every visible element has what a fresh geometry computes.
TEST(FrameArrays, ResultsKeptOnlyWhileTheirInputsStay) {
  qtest::CaptureHostGuard quiet;
  const qhost::Mesh sphere = qhost::makeUVSphere(1.0, 24, 12);
  qhost::Mesh flipped = sphere;
  std::swap(flipped.triangles[30], flipped.triangles[31]);  // triangle 10 turned over
  const qhost::Mesh moved = qhost::translated(flipped, 0, 0.4, 0);
  const struct {
    const char* name;
    const qhost::Mesh& mesh;
    QLVector3 eye;
    float angle;
  } frames[] = {
      {"first", sphere, {0.3f, 0, 2.2f}, 0.2f},
      {"camera moved", sphere, {-0.4f, 0.2f, 2.0f}, 0.2f},
      {"camera moved back", sphere, {0.5f, 0, 2.2f}, 0.2f},
      {"a host triangle turned over", flipped, {0.5f, 0, 2.2f}, 0.2f},
      {"points moved", moved, {0.5f, 0, 2.2f}, 0.2f},
      {"camera moved again", moved, {0, -0.3f, 1.8f}, 0.2f},
      {"another angle", moved, {0, -0.3f, 1.8f}, 0.15f},
      {"all in view", moved, {0, 0, 8}, 0.15f},
  };
  auto g = qtest::buildGeometry(sphere);
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    const MeshArrays arrays(f.mesh);
    qhost::Mesh built = f.mesh;
    built.triangles = sphere.triangles;  // the fresh one reads the host's triangles too
    auto fresh = qtest::buildGeometry(built);
    for (QLGeometry* geometry : {g.get(), fresh.get()}) {
      EXPECT_FALSE(geometry->update(arrays, false));
      geometry->viewPosition = f.eye;
      cull(*geometry, cameraAt(f.eye));
      geometry->updateNormals(arrays);
      markCreaseEdges(*geometry, f.angle);
    }
    ASSERT_EQ(g->visiblePoints.size(), fresh->visiblePoints.size());
    for (const QLPoint* p : g->visiblePoints) {
      const QLPoint& q = *fresh->points[p->index];
      EXPECT_TRUE(same(p->normal, q.normal) && p->offTangent == q.offTangent)
          << "point " << p->index;
    }
    for (const QLTriangle* t : g->triangles) {
      const QLTriangle& u = *fresh->triangles[t->index];
      EXPECT_TRUE(same(t->normal, u.normal) && t->frontFacing == u.frontFacing)
          << "triangle " << t->index;
    }
    std::vector<int32_t> creases, freshCreases;
    for (const QLEdge* e : g->creaseEdges) creases.push_back(e->index);
    for (const QLEdge* e : fresh->creaseEdges) freshCreases.push_back(e->index);
    EXPECT_EQ(creases, freshCreases);
    EXPECT_FALSE(creases.empty());
    expectRecordsMatchTheArrays(*g);
  }
}

TEST(FrameArrays, UpdateDecidesRebuildOrRefreshOnce) {
  qtest::CaptureHostGuard quiet;
  const qhost::Mesh cube = qtest::cube();
  const qhost::Mesh moved = qhost::translated(cube, 0, 2, 0);
  const qhost::Mesh sphere = qtest::uvSphere();
  qhost::Mesh broken = cube;
  broken.triangles[0] = 99;
  struct Step {
    const char* name;
    const qhost::Mesh* mesh;
    bool topologyChanged, rebuilds, builtAfter;
    size_t points;
  };
  // One geometry through the steps in order.
  const Step steps[] = {
      {"first evaluation", &cube, false, true, true, 8},
      {"moved points", &moved, false, false, true, 8},
      {"host reports a topology change", &moved, true, true, true, 8},
      {"other counts", &sphere, false, true, true, sphere.pointCount()},
      {"inconsistent arrays: the points alone are read", &broken, false, false, false, 8},
      {"unbuilt: builds again", &cube, false, true, true, 8},
  };
  QLGeometry g;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const MeshArrays arrays(*s.mesh);
    EXPECT_EQ(g.update(arrays, s.topologyChanged), s.rebuilds);
    EXPECT_EQ(g.built, s.builtAfter ? 1 : 0);
    ASSERT_EQ(g.points.size(), s.points);
    EXPECT_EQ(g.frame().positions.size(), s.points);
    EXPECT_FLOAT_EQ(g.points[0]->position.y, static_cast<float>(s.mesh->positions[1]));
    expectRecordsMatchTheArrays(g);
  }
}

// Counts that match but no positions: refreshing would drop the point records that the
// edges refer to. The geometry is rebuilt instead, which refuses the arrays.
TEST(FrameArrays, MatchingCountsWithoutPositionsAreRefused) {
  qtest::CaptureHostGuard host;
  const qhost::Mesh cube = qtest::cube();
  MeshArrays arrays(cube);
  for (bool viaUpdatePoints : {false, true}) {
    SCOPED_TRACE(viaUpdatePoints ? "updatePoints" : "update");
    auto g = qtest::buildGeometry(cube);
    quillo::QLMeshArrays view = arrays.get();
    view.positions = nullptr;
    if (viaUpdatePoints)
      g->updatePoints(view);
    else
      EXPECT_FALSE(g->update(view, false));
    EXPECT_EQ(g->built, 0);
    EXPECT_TRUE(g->points.empty() && g->edges.empty());
    EXPECT_EQ(host->count("Quillo: cannot build the mesh topology: point positions are missing."),
              viaUpdatePoints ? 2u : 1u);
  }
}

}  // namespace
