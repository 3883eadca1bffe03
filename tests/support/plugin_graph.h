// Test fixture: the built plug-in loaded by the host program, with one graph
// and helpers to set inputs and read outputs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/render/camera_values.h"
#include "host/runtime/graph.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "lines/line_set.h"

namespace qtest {

class PluginGraph : public ::testing::Test {
 protected:
  qhost::HostApp app;
  qhost::Plugin plugin{app, QUILLO_PLUGIN_PATH};
  qhost::Graph graph{app, plugin};

  int add(const std::string& name) { return graph.addNode(name); }
  void setFloat(int node, uint32_t port, double v) {
    graph.setValue(node, port, qhost::PortData::single(4, {v}));
  }
  void setBool(int node, uint32_t port, bool v) {
    graph.setValue(node, port, qhost::PortData::single(1, {v ? 1.0 : 0.0}));
  }
  void setLong(int node, uint32_t port, int v) {
    graph.setValue(node, port, qhost::PortData::single(2, {double(v)}));
  }
  void setVector(int node, uint32_t port, double x, double y, double z) {
    graph.setValue(node, port, qhost::PortData::single(16, {x, y, z}));
  }
  // An array input: flattened components of its elements.
  void setArray(int node, uint32_t port, uint32_t dataType, const std::vector<double>& c) {
    graph.setValue(node, port, qhost::PortData::array(dataType, c));
  }
  void setMesh(int node, uint32_t port, const qhost::Mesh& mesh) {
    graph.setGeometry(node, port, std::make_shared<qhost::Mesh>(mesh));
  }
  // Camera inputs of a QuilloGetData node (ports 2-6).
  void setCamera(int getData, const qhost::LookAt& c) {
    std::array<float, 16> m = qhost::cameraMatrix(c);
    graph.setValue(getData, 2,
                   qhost::PortData::single(256, std::vector<double>(m.begin(), m.end())));
    setFloat(getData, 3, c.fov);
    setFloat(getData, 4, c.aspect);
    setFloat(getData, 5, c.nearDist);
    setFloat(getData, 6, c.farDist);
  }
  void eval(const std::vector<std::pair<int, uint32_t>>& pulls) { graph.evaluate(pulls); }

  // The line set carried by a QuilloLine output (null when none was written).
  const quillo::QLLineSet* lines(int node, uint32_t port) {
    const qhost::PortData* d = graph.output(node, port);
    if (!d || d->twoD || d->count == 0 || !d->blobSet[0]) return nullptr;
    return quillo::QLLineSet::fromRecord(d->blobs[0].data(), d->blobs[0].size());
  }
  // Sub-array 0 of an array output as flattened components.
  std::vector<double> arrayOut(int node, uint32_t port, uint32_t element = 0) {
    const qhost::PortData* d = graph.output(node, port);
    std::vector<double> out;
    if (!d || !d->twoD || element >= d->subs.size()) return out;
    for (uint32_t j = 0; j < d->subs[element].count; ++j)
      for (double c : d->subComponents(element, j)) out.push_back(c);
    return out;
  }
  size_t logMark() const { return app.logCount(); }
  size_t countLog(const std::string& text, size_t from = 0) const {
    return app.countLines(text, from);
  }
};

}  // namespace qtest
