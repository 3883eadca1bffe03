// Fixture for the mesher and lighter node tests: line values fed from a set the test owns,
// scene nodes, and readers for the records and outputs of the nodes under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/runtime/values.h"
#include "lines/line_set.h"
#include "mesher/lighter.h"
#include "mesher/mesher.h"
#include "support/plugin_graph.h"

namespace qtest {

class MesherGraph : public PluginGraph {
 protected:
  // Feeds input `port` of `node` with a QuilloLine value holding `set`'s record (the set must
  // outlive the evaluations). An equal record is no change for the host.
  void setLines(int node, uint32_t port, const quillo::QLLineSet& set) {
    qhost::PortData value = qhost::PortData::make(65536, false, 1);
    value.blobs[0].resize(quillo::QLLineSet::recordSize());
    set.copyRecordTo(value.blobs[0].data());
    value.blobSet[0] = 1;
    graph.setValue(node, port, value);
  }
  // A QuilloGetData node with `mesh`, seen by a camera at `eye` looking at the origin.
  int addScene(const qhost::Mesh& mesh, const qhost::LookAt& camera) {
    int node = add("QuilloGetData");
    setMesh(node, 0, mesh);
    setCamera(node, camera);
    return node;
  }
  const quillo::QLMesher& mesherRecord(int node) {
    auto* record = static_cast<const quillo::QLMesher*>(graph.userData(node).AsPtr());
    EXPECT_NE(record, nullptr);
    return *record;
  }
  const quillo::QLLighter& lighterRecord(int node) {
    auto* record = static_cast<const quillo::QLLighter*>(graph.userData(node).AsPtr());
    EXPECT_NE(record, nullptr);
    return *record;
  }
  // Both outputs of a mesher or lighter, pulled Vertices first.
  void evalMesh(int node) { eval({{node, 201}, {node, 202}}); }
  std::vector<int32_t> polygonsOut(int node) {
    std::vector<int32_t> out;
    for (double v : arrayOut(node, 202)) out.push_back(static_cast<int32_t>(v));
    return out;
  }
  // Whether an output was written as an array of `count` elements.
  bool writtenWithCount(int node, uint32_t port, uint32_t count) {
    const qhost::PortData* d = graph.output(node, port);
    return d && d->twoD && d->subs.size() == 1 && d->subs[0].count == count;
  }
};

}  // namespace qtest
