// Fixture for the scene and extraction node tests: a QuilloGetData node feeding the node
// under test, and readers for the records the plug-in publishes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/render/camera_values.h"
#include "lines/line_set.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/scene_data.h"
#include "support/plugin_graph.h"

namespace qtest {

// Build marker: a full build resets every edge's `t` to -1, a refresh never writes it.
constexpr float kBuildMarker = 42.0f;

// One point of a line set, flattened for comparisons.
struct PointRecord {
  float x, y, z, radius;
  int32_t lineId, sublineId;
  bool operator==(const PointRecord& o) const {
    return x == o.x && y == o.y && z == o.z && radius == o.radius && lineId == o.lineId &&
           sublineId == o.sublineId;
  }
};

class ExtractGraph : public PluginGraph {
 protected:
  // A QuilloGetData node fed with `mesh` (camera inputs at their defaults).
  int addScene(const qhost::Mesh& mesh) {
    int node = add("QuilloGetData");
    setMesh(node, 0, mesh);
    return node;
  }
  // A node of `name` whose port 0 reads the QuilloData of `scene`.
  int addConsumer(const std::string& name, int scene) {
    int node = add(name);
    graph.connect(scene, 201, node, 0);
    return node;
  }
  // The QuilloData element the scene node wrote in the last evaluation, or null.
  const quillo::QLSceneDataElement* element(int scene) {
    const qhost::PortData* d = graph.output(scene, 201);
    if (!d || d->twoD || d->count == 0 || !d->blobSet[0]) return nullptr;
    if (d->blobs[0].size() != sizeof(quillo::QLSceneDataElement)) return nullptr;
    return reinterpret_cast<const quillo::QLSceneDataElement*>(d->blobs[0].data());
  }
  // The scene node's geometry, read through its user data (valid whatever was pulled).
  quillo::QLGeometry& sceneGeometry(int scene) {
    auto* data = static_cast<quillo::QLSceneData*>(graph.userData(scene).AsPtr());
    EXPECT_NE(data, nullptr);
    return *data->geometry;
  }
  // The line set a line node keeps as user data.
  const quillo::QLLineSet& ownSet(int node) {
    auto* set = static_cast<const quillo::QLLineSet*>(graph.userData(node).AsPtr());
    EXPECT_NE(set, nullptr);
    return *set;
  }

  // The topology of a QuilloBVH node.
  quillo::QLGeometry& bvhGeometry(int bvh) {
    auto* data = static_cast<quillo::QLBVHData*>(graph.userData(bvh).AsPtr());
    EXPECT_NE(data, nullptr);
    return data->geometry;
  }
  // Log lines since `from` that start with `prefix`.
  size_t countPrefix(const std::string& prefix, size_t from) const {
    size_t n = 0;
    for (const qhost::LogLine& line : app.logSince(from)) n += line.text.rfind(prefix, 0) == 0;
    return n;
  }

  static void markBuild(quillo::QLGeometry& g) {
    for (quillo::QLEdge* e : g.edges) e->t = kBuildMarker;
  }
  // True when a full build ran since markBuild (or the edge records were replaced).
  static bool rebuiltSinceMark(const quillo::QLGeometry& g) {
    for (const quillo::QLEdge* e : g.edges)
      if (e->t != kBuildMarker) return true;
    return g.edges.empty();
  }

  static std::vector<PointRecord> points(const quillo::QLLineSet* set) {
    std::vector<PointRecord> out;
    if (!set) return out;
    for (const quillo::QLLine* line : set->lines)
      for (const quillo::QLLinePoint* p : line->points)
        out.push_back(
            {p->position.x, p->position.y, p->position.z, p->radius, p->lineId, p->sublineId});
    return out;
  }

  // True when `p` lies (within 1e-5) on the midpoint of an edge of `g`.
  static bool atEdgeMidpoint(const quillo::QLGeometry& g, const quillo::QLVector3& p) {
    for (const quillo::QLEdge* e : g.edges) {
      quillo::QLVector3 m = (e->first->position + e->second->position) * 0.5f;
      if (quillo::length(m - p) < 1e-5f) return true;
    }
    return false;
  }
};

}  // namespace qtest
