// A node graph of plug-in node instances and its evaluation by pulling outputs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/runtime/registry.h"
#include "host/runtime/values.h"

namespace qhost {

// Dirty bits of an input's port state (CICEPortState::IsDirty answers
// (bits & mask) != 0). A state holds from the change until the node clears it
// or until the end of the first evaluation in which the node runs, so a node
// sees every change in exactly one evaluation (a node that is not pulled
// keeps its pending changes):
//   1  the value changed: a constant set to another value, a geometry whose
//      points or topology changed, or an upstream node reached by a change
//   2  the connection changed (connected, disconnected, source deleted)
//   4  the instance is new (every input of a new instance)
enum PortDirty : uint32_t { DirtyValue = 1, DirtyConnection = 2, DirtyNew = 4 };

// Dirty states of a host geometry (CICEGeometry::IsDirty answers (bits & state) != 0):
//   1  point positions      2  point count
//   4  sub-geometry layout  8  topology (segments, triangles or polygons)
// A new geometry on a port has all four (15). CICEGeometry::ClearState clears
// the geometry's state and the port state of the input it came through; like
// port states, geometry states end with the evaluation in which the node ran.
enum GeometryDirty : uint32_t {
  GeoPositions = 1,
  GeoPointCount = 2,
  GeoSubGeometries = 4,
  GeoTopology = 8,
  GeoAll = 15
};

// What changed between two meshes, as geometry dirty bits.
uint32_t geometryChange(const Mesh& before, const Mesh& after);

struct EvalError {
  int node;
  std::string nodeName;
  uint32_t port;
  int status;
};

// An allocation of node output memory that the graph's ArrayBudget refused: the output's
// array (`sub` false, `count` elements or sub-arrays) or sub-array `index` of `count` elements
// resized by the node (`sub` true); `bytes` is what it asked for.
struct ArrayRefusal {
  int node;
  std::string nodeName;
  uint32_t port;
  bool sub;
  uint32_t index;
  uint32_t count;
  uint64_t bytes;
};

class Graph {
 public:
  Graph(HostApp& app, Plugin& plugin);
  // Deletes every node (Term), newest first.
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Creates an instance of a registered definition and calls its Init.
  // Throws std::invalid_argument for an unknown definition.
  int addNode(const std::string& defName);
  // Calls Term and removes the instance with its connections.
  void removeNode(int node);
  bool hasNode(int node) const;

  // Connects an output to an input. Connecting several outputs to one input
  // makes it an array of their values (in connection order). Throws
  // std::invalid_argument for unknown ports, mismatched types or a cycle.
  void connect(int src, uint32_t outPort, int dst, uint32_t inPort);
  void disconnect(int dst, uint32_t inPort);
  // Sets the constant of an unconnected input; an equal value is no change.
  // An unconnected input holds its definition's default: no data for an
  // empty default, one value, or on an array port an array whose entries all
  // answer with the default (a constant sub-array).
  void setValue(int node, uint32_t inPort, const PortData& value);
  // Restores the definition's default.
  void resetValue(int node, uint32_t inPort);
  // Feeds a geometry input. `dirty` is the geometry state reported to the
  // node (GeometryDirty bits); by default what changed from the previous mesh.
  void setGeometry(int node, uint32_t inPort, std::shared_ptr<const Mesh> mesh);
  void setGeometry(int node, uint32_t inPort, std::shared_ptr<const Mesh> mesh, uint32_t dirty);

  // Number of elements of the geometry per-element nodes are evaluated on.
  void setElementCount(uint32_t n) { elementCount_ = n; }
  uint32_t elementCount() const { return elementCount_; }
  // Per-element evaluation: elements per Evaluate call, and threads for nodes
  // that set no threading model.
  void setBatching(uint32_t batchSize, unsigned threads);

  // The budget every allocation of node output arrays is taken from, from the next evaluation
  // on (null: none); outputs computed before are not charged to it. It must outlive the graph,
  // or be replaced by null before it goes. A refused allocation takes nothing: an output array
  // refused stays empty and its node is not evaluated for it; a refused resize fails in the
  // node (ResizeSubArray returns failure). No node runs in the rest of that evaluation.
  void setArrayBudget(ArrayBudget* budget);
  // The first allocation refused in the last evaluation.
  const std::optional<ArrayRefusal>& refusal() const { return refusal_; }

  // One graph evaluation: pulls each (node, output port) in order.
  void evaluate(const std::vector<std::pair<int, uint32_t>>& pulls);
  // Data of an output from the last evaluation that computed it, or null.
  const PortData* output(int node, uint32_t port) const;
  // Statuses other than success returned by callbacks in the last evaluation.
  const std::vector<EvalError>& errors() const { return errors_; }

  const NodeDef& def(int node) const;
  XSI::CValue userData(int node) const;
  uint32_t inputDirty(int node, uint32_t port) const;
  // Elements a generator node asked for in the last evaluation.
  uint32_t generatedCount(int node) const;
  HostApp& app() { return app_; }

  struct Source {
    int node;
    uint32_t port;
  };
  struct Input {
    const PortDef* def = nullptr;
    std::vector<Source> sources;
    PortData constant;
    uint32_t dirty = 0;
    bool event = false;  // a change reached this input since the last evaluation
    std::shared_ptr<const Mesh> mesh;
    uint32_t geometryDirty = 0;
    PortData gathered;  // several sources, gathered into one array
  };
  struct Node {
    int id = 0;
    const NodeDef* def = nullptr;
    XSI::CValue userData;
    std::map<uint32_t, Input> inputs;
    std::map<uint32_t, PortData> outputs;
    std::map<uint32_t, uint64_t> outputBytes;  // what each output holds of the array budget
    bool begun = false;
    bool changed = false;
    std::vector<uint32_t> evaluated;
    uint32_t generated = 0;
  };

 private:
  friend class NodeCallContext;
  Node& node(int id);
  const Node& node(int id) const;
  void pull(int id, uint32_t port, std::vector<int>& stack);
  void runEvaluate(Node& n, const PortDef& port);
  void propagateChanges();
  bool reaches(int from, int to) const;
  PortData defaultData(const PortDef& p) const;
  void markEvent(Input& in, uint32_t bits);
  // Asks the array budget for `asked` bytes in place of `held` of an output of node `n`
  // (thread-safe); records the first refusal.
  bool admit(Node& n, uint32_t port, uint64_t held, uint64_t asked, bool sub, uint32_t index,
             uint32_t count);
  void releaseOutputs(Node& n);

  HostApp& app_;
  Plugin& plugin_;
  std::map<int, Node> nodes_;
  int nextId_ = 1;
  uint32_t elementCount_ = 1;
  uint32_t batchSize_ = 256;
  unsigned threads_ = 1;
  std::vector<EvalError> errors_;
  ArrayBudget* budget_ = nullptr;
  std::mutex budgetMutex_;
  std::optional<ArrayRefusal> refusal_;
};

}  // namespace qhost
