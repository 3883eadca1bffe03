// The built plug-in loaded once by the host program, for the benchmarks that run node graphs.
#pragma once

#include <array>
#include <memory>

#include "host/render/camera_values.h"
#include "host/runtime/graph.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"

namespace qbench {

// libQuillo.so of this build, registered with hostApp().
qhost::Plugin& plugin();

// Host-value helpers, as the scene runner sets node inputs.
inline void setFloat(qhost::Graph& g, int node, uint32_t port, double v) {
  g.setValue(node, port, qhost::PortData::single(4, {v}));
}
inline void setBool(qhost::Graph& g, int node, uint32_t port, bool v) {
  g.setValue(node, port, qhost::PortData::single(1, {v ? 1.0 : 0.0}));
}
inline void setLong(qhost::Graph& g, int node, uint32_t port, int v) {
  g.setValue(node, port, qhost::PortData::single(2, {double(v)}));
}
inline void setVector(qhost::Graph& g, int node, uint32_t port, const double v[3]) {
  g.setValue(node, port, qhost::PortData::single(16, {v[0], v[1], v[2]}));
}
// Camera inputs of a QuilloGetData node (ports 2-6).
inline void setCamera(qhost::Graph& g, int getData, const qhost::LookAt& c) {
  const std::array<float, 16> m = qhost::cameraMatrix(c);
  g.setValue(getData, 2, qhost::PortData::single(256, std::vector<double>(m.begin(), m.end())));
  setFloat(g, getData, 3, c.fov);
  setFloat(g, getData, 4, c.aspect);
  setFloat(g, getData, 5, c.nearDist);
  setFloat(g, getData, 6, c.farDist);
}

}  // namespace qbench
