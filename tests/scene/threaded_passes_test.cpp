// The per-frame passes split into chunks on several threads give what one loop gives: the
// same lists in the same order and every record field the same, bit for bit. The chunks are
// made tiny so that the small meshes here are cut into many of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "host/mesh/mesh_gen.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/index_lists.h"
#include "scene/passes.h"
#include "scene/triangle_index.h"
#include "tests/support/capture_host.h"
#include "tests/support/scene_fixtures.h"

namespace {

using qtest::MeshArrays;
using quillo::QLCamera;
using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLParallelism;
using quillo::QLPoint;
using quillo::QLTriangle;
using quillo::QLVector3;

// A host whose log may be written from several threads.
class LockedHost : public qtest::CaptureHost {
 public:
  void log(const XSI::CString& text, XSI::LONG severity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    CaptureHost::log(text, severity);
  }

 private:
  std::mutex mutex_;
};

// Installs a LockedHost for each test, and restores the host and the process's setting after it.
class ThreadedPasses : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = XSI::host::GetHost();
    XSI::host::SetHost(&host_);
  }
  void TearDown() override {
    XSI::host::SetHost(previous_);
    quillo::setPassParallelism(saved_);
  }

 private:
  LockedHost host_;
  XSI::host::HostApplication* previous_ = nullptr;
  QLParallelism saved_ = quillo::passParallelism();
};

bool same(const QLVector3& a, const QLVector3& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
std::vector<int32_t> indicesOf(const std::vector<T*>& list) {
  std::vector<int32_t> out;
  for (const T* record : list) out.push_back(record->index);
  return out;
}

// Every list and per-element field the frame passes write, compared between two geometries
// built from the same mesh.
void expectSameState(const QLGeometry& a, const QLGeometry& b) {
  EXPECT_EQ(indicesOf(a.visiblePoints), indicesOf(b.visiblePoints));
  EXPECT_EQ(indicesOf(a.visibleEdges), indicesOf(b.visibleEdges));
  EXPECT_EQ(indicesOf(a.silhouetteEdges), indicesOf(b.silhouetteEdges));
  EXPECT_EQ(indicesOf(a.creaseEdges), indicesOf(b.creaseEdges));
  EXPECT_EQ(indicesOf(a.boundaryEdges), indicesOf(b.boundaryEdges));
  EXPECT_EQ(a.cullResult, b.cullResult);
  EXPECT_TRUE(same(a.boundsMin, b.boundsMin) && same(a.boundsMax, b.boundsMax));
  EXPECT_TRUE(same(a.center, b.center) && same(a.radius, b.radius));
  ASSERT_EQ(a.subGeometries.size(), b.subGeometries.size());
  for (size_t v = 0; v < a.subGeometries.size(); ++v) {
    const QLGeometry& va = *a.subGeometries[v];
    const QLGeometry& vb = *b.subGeometries[v];
    EXPECT_TRUE(same(va.boundsMin, vb.boundsMin) && same(va.boundsMax, vb.boundsMax)) << v;
    EXPECT_TRUE(same(va.center, vb.center) && same(va.radius, vb.radius)) << "view " << v;
    EXPECT_EQ(va.cullResult, vb.cullResult) << "view " << v;
  }
  ASSERT_EQ(a.points.size(), b.points.size());
  for (size_t i = 0; i < a.points.size(); ++i) {
    const QLPoint& p = *a.points[i];
    const QLPoint& q = *b.points[i];
    EXPECT_TRUE(same(p.position, q.position) && same(p.normal, q.normal) &&
                same(p.facing, q.facing) && p.facingSign == q.facingSign &&
                p.visible == q.visible && p.offTangent == q.offTangent)
        << "point " << i;
  }
  ASSERT_EQ(a.edges.size(), b.edges.size());
  for (size_t i = 0; i < a.edges.size(); ++i) {
    const QLEdge& e = *a.edges[i];
    const QLEdge& f = *b.edges[i];
    EXPECT_TRUE(e.visible == f.visible && e.isSilhouette == f.isSilhouette &&
                e.isCrease == f.isCrease && same(e.t, f.t))
        << "edge " << i;
  }
  ASSERT_EQ(a.triangles.size(), b.triangles.size());
  for (size_t i = 0; i < a.triangles.size(); ++i) {
    const QLTriangle& t = *a.triangles[i];
    const QLTriangle& u = *b.triangles[i];
    EXPECT_TRUE(same(t.normal, u.normal) && t.frontFacing == u.frontFacing) << "triangle " << i;
  }
}

// A camera at `eye` looking at the origin along −Z of its own frame (fov 60, near 0.1), so
// that part of each mesh lies outside the frustum.
QLCamera cameraAt(const QLVector3& eye) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, eye.x, eye.y, eye.z, 1};
  QLCamera c;
  c.set(m, 60, 1, 0.1f, 100);
  return c;
}

// Two frames (the mesh moved in the second) of refresh, cull and the feature passes, in the
// order the nodes run them.
void runFrames(QLGeometry& g, const qhost::Mesh& first, const qhost::Mesh& second, uint8_t smooth) {
  const qhost::Mesh* meshes[] = {&first, &second};
  for (int frame = 0; frame < 2; ++frame) {
    const MeshArrays arrays(*meshes[frame]);
    const QLVector3 eye{0.3f + 0.4f * frame, 0.2f, 2.5f};
    g.updatePoints(arrays);
    cull(g, cameraAt(eye));
    g.viewPosition = eye;
    g.updateNormals(arrays);
    computePointFacing(g, eye, 0.05f);
    testSilhouettes(g, eye, smooth);
    markCreaseEdges(g, 0.4f);
    collectVisibleBoundaryEdges(g);
  }
}

TEST_F(ThreadedPasses, GiveTheListsAndFieldsOfOneLoop) {
  const qhost::Mesh sphere = qhost::makeUVSphere(1.0, 40, 20);
  const qhost::Mesh parts =
      qhost::mergeParts({qhost::makeTorus(1.0, 0.3, 36, 12),
                         qhost::translated(qhost::makeGrid(12, 9, 2, 2), 0, -0.5, 0),
                         qhost::makeBox(0.8, 0.8, 0.8, 4)});
  const struct {
    const char* name;
    const qhost::Mesh& mesh;
  } meshes[] = {{"sphere", sphere}, {"torus, grid and box as views", parts}};
  for (const auto& m : meshes)
    for (uint8_t smooth : {0, 1})
      for (size_t grain : {1, 7, 64}) {
        SCOPED_TRACE(std::string(m.name) + ", smooth " + std::to_string(smooth) + ", grain " +
                     std::to_string(grain));
        const qhost::Mesh moved =
            qhost::rotated(qhost::translated(m.mesh, 0.1, 0, -0.2), 0, 1, 0, 7);
        quillo::setPassParallelism({1, grain});
        auto serial = qtest::buildGeometry(m.mesh);
        runFrames(*serial, m.mesh, moved, smooth);
        quillo::setPassParallelism({4, grain});
        ASSERT_GT(quillo::chunkCount(serial->edges.size()), 1u);
        auto chunked = qtest::buildGeometry(m.mesh);
        runFrames(*chunked, m.mesh, moved, smooth);
        EXPECT_FALSE(serial->silhouetteEdges.empty());
        EXPECT_LT(serial->visiblePoints.size(), serial->points.size());  // some are culled
        expectSameState(*serial, *chunked);
      }
}

// The intersection pass split into chunks (and its views' indices built on several threads)
// against one loop and against the full scan: the same list, flags and t, bit for bit.
TEST_F(ThreadedPasses, IntersectionsGiveTheResultsOfOneLoop) {
  const qhost::Mesh parts =
      qhost::mergeParts({qhost::makeUVSphere(1.0, 24, 12),
                         qhost::translated(qhost::makeTorus(0.9, 0.3, 24, 10), 0.4, 0, 0),
                         qhost::translated(qhost::makeBox(1.2, 0.2, 0.2, 3), 0, 0.3, 0)});
  auto state = [](const QLGeometry& g) {
    std::vector<int64_t> out = {-1};
    for (const QLEdge* e : g.intersectionEdges) out.push_back(e->index);
    for (const QLEdge* e : g.edges) {
      uint32_t bits;
      std::memcpy(&bits, &e->t, sizeof bits);
      out.push_back(e->isIntersection), out.push_back(e->isIntersection ? bits : 0);
    }
    return out;
  };
  quillo::setPassParallelism({1, 8192});
  auto reference = qtest::buildGeometry(parts);
  quillo::markIntersectionEdgesReference(*reference);
  ASSERT_FALSE(reference->intersectionEdges.empty());
  for (size_t grain : {1, 7, 64}) {
    SCOPED_TRACE("grain " + std::to_string(grain));
    quillo::setPassParallelism({4, grain});
    auto chunked = qtest::buildGeometry(parts);
    markIntersectionEdges(*chunked);
    EXPECT_EQ(state(*chunked), state(*reference));
  }
}

// Every adjacency list of every record, as indices, and the build's own lists.
std::vector<int64_t> topologyOf(QLGeometry& g) {
  std::vector<int64_t> out;
  auto list = [&](const auto& records) {
    out.push_back(-1 - static_cast<int64_t>(records.size()));
    for (const auto* r : records) out.push_back(r->index);
  };
  for (const QLPoint* p : g.points) list(g.edgesOf(*p)), list(g.trianglesOf(*p));
  for (const QLEdge* e : g.edges) {
    list(g.trianglesOf(*e)), list(g.pointNeighboursOf(*e)), list(g.polygonNeighboursOf(*e));
    list(g.continuationsOf(*e)), list(g.polygonsOf(*e));
    out.push_back(e->isBoundary);
  }
  for (const auto* poly : g.polygons) {
    list(g.edgesOf(*poly));
    for (int32_t i : poly->pointIndices) out.push_back(i);
  }
  list(g.boundaryEdges), list(g.visiblePoints), list(g.visibleEdges);
  return out;
}

TEST_F(ThreadedPasses, FullBuildGivesTheListsOfOneLoop) {
  const qhost::Mesh parts = qhost::mergeParts(
      {qhost::makeUVSphere(1.0, 24, 12), qhost::makeGrid(10, 7, 2, 2), qhost::makeBox(1, 1, 1, 3)});
  for (size_t grain : {1, 5, 64}) {
    SCOPED_TRACE("grain " + std::to_string(grain));
    quillo::setPassParallelism({1, grain});
    const auto serial = topologyOf(*qtest::buildGeometry(parts));
    quillo::setPassParallelism({4, grain});
    const auto chunked = topologyOf(*qtest::buildGeometry(parts));
    EXPECT_EQ(serial, chunked);
  }
}

// Two host threads refreshing their own geometries at once (one of them gets the workers, the
// other runs its loops itself), and a stop of the workers between frames, as at unload.
TEST_F(ThreadedPasses, GeometriesOnTwoHostThreadsAndAStoppedPool) {
  const qhost::Mesh mesh = qhost::makeTorus(1.0, 0.4, 48, 16);
  const qhost::Mesh moved = qhost::translated(mesh, 0.05, 0.1, 0);
  quillo::setPassParallelism({1, 16});
  auto serial = qtest::buildGeometry(mesh);
  runFrames(*serial, mesh, moved, 1);

  quillo::setPassParallelism({4, 16});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<QLGeometry> results[2];
    std::thread host([&] {
      results[0] = qtest::buildGeometry(mesh);
      runFrames(*results[0], mesh, moved, 1);
    });
    results[1] = qtest::buildGeometry(mesh);
    runFrames(*results[1], mesh, moved, 1);
    host.join();
    for (const auto& r : results) expectSameState(*serial, *r);
    quillo::stopPassThreads();
  }
}

TEST_F(ThreadedPasses, ChunksCoverEveryElementOnce) {
  for (size_t count : {0, 1, 5, 100, 1001}) {
    for (unsigned threads : {1u, 3u}) {
      quillo::setPassParallelism({threads, 4});
      std::vector<int> hits(count, 0);
      std::vector<size_t> chunkOf(count, 99);
      const size_t chunks = quillo::chunkCount(count);
      quillo::forEachChunk(count, [&](size_t c, size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) ++hits[i], chunkOf[i] = c;
      });
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(hits[i], 1) << count << " elements, element " << i;
        EXPECT_LT(chunkOf[i], chunks);
        if (i > 0) {
          EXPECT_LE(chunkOf[i - 1], chunkOf[i]);  // chunks are consecutive runs
        }
      }
      if (threads == 1) {
        EXPECT_EQ(chunks, 1u);
      }
    }
  }
}

// Offsets summed in chunks are the running sum of one loop (modulo 2^32), up to the most
// chunks a loop is split into.
TEST_F(ThreadedPasses, OffsetsInChunksAreTheRunningSum) {
  for (size_t count : {0, 1, 17, 5000}) {
    for (unsigned threads : {1u, 3u, quillo::kMostThreads}) {
      SCOPED_TRACE(std::to_string(count) + " counts, " + std::to_string(threads) + " threads");
      quillo::setPassParallelism({threads, 1});
      quillo::QLPool<uint32_t> counts(count);
      for (size_t i = 0; i < count; ++i) counts[i] = static_cast<uint32_t>(i * 7919 % 13);
      if (count > 2) counts[count / 3] = 0xF0000000u;  // the sum passes 2^32 twice
      if (count > 2) counts[2 * count / 3] = 0xF0000000u;
      std::vector<uint32_t> expected(count);
      uint32_t sum = 0;
      for (size_t i = 0; i < count; ++i) expected[i] = sum, sum += counts[i];
      EXPECT_EQ(quillo::countsToOffsets(counts), sum);
      EXPECT_TRUE(std::equal(counts.begin(), counts.end(), expected.begin(), expected.end()));
    }
  }
  EXPECT_EQ(quillo::chunkCount(5000, quillo::kCheapLoop), quillo::kMostChunks);
}

}  // namespace
