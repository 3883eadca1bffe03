// Graph evaluation: node call contexts, batches, port states.
#include "host/runtime/graph.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "xsi/xsi_icenode.h"

namespace qhost {
namespace {

// A host geometry as a node sees it through one input.
class GeometryView : public XSI::host::HostGeometry {
 public:
  // Dereferences the mesh at once, so the input must hold one; NodeCallContext::geometry checks
  // that. The view only refers to the mesh, which stays alive through the input's shared pointer.
  explicit GeometryView(Graph::Input& in) : in_(in), m_(*in.mesh) {}
  XSI::ULONG pointCount() const override { return m_.pointCount(); }
  const double* pointPositions() const override { return m_.positions.data(); }
  XSI::ULONG segmentCount() const override { return m_.segmentCount(); }
  const XSI::LONG* segmentIndices() const override { return m_.segments.data(); }
  XSI::ULONG triangleCount() const override { return m_.triangleCount(); }
  const XSI::LONG* triangleIndices() const override { return m_.triangles.data(); }
  XSI::ULONG polygonCount() const override { return m_.polygonCount(); }
  const XSI::LONG* polygonPointCounts() const override { return m_.polygonCounts.data(); }
  XSI::ULONG polygonIndexCount() const override {
    return static_cast<XSI::ULONG>(m_.polygonIndices.size());
  }
  const XSI::LONG* polygonPointIndices() const override { return m_.polygonIndices.data(); }
  XSI::ULONG subGeometryCount() const override {
    return static_cast<XSI::ULONG>(m_.subGeometries.size());
  }
  // The index is not checked: i must be below subGeometryCount().
  void subGeometryCounts(XSI::ULONG i, XSI::ULONG& p, XSI::ULONG& s, XSI::ULONG& t) const override {
    p = m_.subGeometries[i].pointCount;
    s = m_.subGeometries[i].segmentCount;
    t = m_.subGeometries[i].triangleCount;
  }
  // Tests the kinds of change (GeoPositions, GeoTopology and so on) gathered since the node last
  // ran, which are kept apart from the port's own dirty bits.
  bool isDirty(XSI::ULONG state) const override { return (in_.geometryDirty & state) != 0; }
  // Clears both sets of bits, so that the port no longer reads as dirty once the node has dealt
  // with its geometry.
  void clearState() override {
    in_.geometryDirty = 0;
    in_.dirty = 0;
  }

 private:
  Graph::Input& in_;
  const Mesh& m_;
};

}  // namespace

// One callback's view of a node: which output it evaluates and, for
// per-element evaluation, the batch [offset, offset + count).
class NodeCallContext : public XSI::host::HostNodeContext {
 public:
  NodeCallContext(Graph& g, Graph::Node& n, uint32_t port, uint32_t offset, uint32_t count,
                  bool perElement)
      : g_(g), n_(n), port_(port), offset_(offset), count_(count), perElement_(perElement) {
    // The indices count from 0 within the batch, and indexSet passes the batch's start separately
    // as the offset. A batch of 100 elements from 200 has indices 0 to 99 and offset 200, matching
    // the handles, which are also cut to the batch.
    indices_.resize(count);
    for (uint32_t i = 0; i < count; ++i) indices_[i] = i;
  }
  ~NodeCallContext() override = default;

  // Kept on the node, not here: a context lives for one callback, and user data has to last from
  // init to term.
  XSI::CValue userData() override { return n_.userData; }
  void putUserData(const XSI::CValue& v) override { n_.userData = v; }

  // Gives null, rather than throwing, when the port is unknown, the source has no output yet, or
  // the asked type or structure is not that of the data. Only instance 0 exists.
  XSI::host::HostArray* acquireInput(XSI::ULONG port, XSI::ULONG instance, XSI::ULONG dataType,
                                     bool twoD) override {
    auto it = n_.inputs.find(port);
    if (it == n_.inputs.end() || instance != 0) return nullptr;
    PortData* d = inputData(it->second);
    if (!d || d->dataType != dataType || d->twoD != twoD) return nullptr;
    const PortDef& def = *it->second.def;
    // In per-element evaluation such an input is cut to the batch. When the data ends before the
    // batch does, element 0 is repeated instead: with a source of one value and the batch 200 to
    // 299, 1 < 300, so all 100 elements read that value.
    if (perElement_ && def.context == 2) {
      // A one-value source feeds every element.
      if (d->count < offset_ + count_)
        return keep(std::make_unique<ArrayHandle>(d, 0, count_, true, false));
      return keep(std::make_unique<ArrayHandle>(d, offset_, count_, false, false));
    }
    // Other inputs are seen whole, whatever the batch.
    return keep(std::make_unique<ArrayHandle>(d, 0, d->count, false, false));
  }

  // Init and term run with a port number that is no output, so they find nothing to write to here.
  XSI::host::HostArray* acquireOutput(XSI::ULONG dataType, bool twoD) override {
    const PortDef* def = n_.def->output(port_);
    auto it = n_.outputs.find(port_);
    if (!def || it == n_.outputs.end()) return nullptr;
    PortData& d = it->second;
    if (d.dataType != dataType || d.twoD != twoD) return nullptr;
    // With a budget, each growth of a sub-array asks admit first. The gate holds this context, so
    // the handle must not outlive it; handles_ owns both ends of that.
    ArrayHandle::Gate gate;
    if (g_.budget_)
      gate = [this](uint64_t held, uint64_t asked, uint32_t index, uint32_t count) {
        return g_.admit(n_, port_, held, asked, true, index, count);
      };
    // Batches of one output share its PortData, each handle reaching only its own range; that is
    // what lets several threads fill it at once.
    if (perElement_)
      return keep(std::make_unique<ArrayHandle>(&d, offset_, count_, false, true, std::move(gate)));
    return keep(std::make_unique<ArrayHandle>(&d, 0, d.count, false, true, std::move(gate)));
  }

  // Empties the slot and leaves it in the list. Handles a node never releases go with the context.
  void release(XSI::host::HostArray* a) override {
    for (auto& h : handles_)
      if (h.get() == a) {
        h.reset();
        return;
      }
  }

  bool portInfo(XSI::ULONG port, XSI::ULONG instance, XSI::ULONG& dataType, XSI::ULONG& structure,
                XSI::ULONG& context) override {
    auto it = n_.inputs.find(port);
    if (it == n_.inputs.end() || instance != 0) return false;
    Graph::Input& in = it->second;
    // Geometry has no PortData behind it, so its answer is fixed and does not depend on a
    // connection.
    if (in.def->arrayType() == 1024u) {
      dataType = 1024, structure = 1, context = 1;
      return true;
    }
    PortData* d = inputData(in);
    if (!d) return false;
    dataType = d->dataType;
    structure = d->twoD ? 2 : 1;
    // Context 3 is reported as 1, and 32, below, as 2, so a node is told only whether the port has
    // one value or one per element. With a single source the source's port decides, as its data is
    // what acquireInput hands out; a constant or gathered input goes by its own definition.
    context = in.def->context == 3 ? 1 : in.def->context;
    if (in.sources.size() == 1) {
      const PortDef* src = g_.node(in.sources[0].node).def->output(in.sources[0].port);
      if (src) context = src->context == 32 ? 2 : src->context;
    }
    return true;
  }

  XSI::ULONG evaluatedOutputPort() override { return port_; }
  // runEvaluate sizes the outputs of context 32 from this number, so it has to be set before they
  // are evaluated, for example in beginEvaluate, which pull calls first. It stays on the node
  // until set again.
  void setElementCount(XSI::ULONG n) override { n_.generated = n; }
  XSI::host::IndexSetView indexSet() override {
    XSI::host::IndexSetView v;
    v.indices = indices_.data();
    v.count = count_;
    v.offset = offset_;
    return v;
  }

  // Each call makes a new view, owned by this context, so the pointer is good until the callback
  // returns.
  XSI::host::HostGeometry* geometry(XSI::ULONG port, XSI::ULONG instance) override {
    auto it = n_.inputs.find(port);
    if (it == n_.inputs.end() || instance != 0 || !it->second.mesh) return nullptr;
    geometries_.push_back(std::make_unique<GeometryView>(it->second));
    return geometries_.back().get();
  }

  bool portDirty(XSI::ULONG port, XSI::ULONG instance, XSI::ULONG mask) override {
    auto it = n_.inputs.find(port);
    return it != n_.inputs.end() && instance == 0 && (it->second.dirty & mask) != 0;
  }
  // Leaves geometryDirty as it is; GeometryView::clearState clears both.
  void clearPortState(XSI::ULONG port, XSI::ULONG instance) override {
    auto it = n_.inputs.find(port);
    if (it != n_.inputs.end() && instance == 0) it->second.dirty = 0;
  }

 private:
  // Where an input's value comes from: its own constant with no source, the source's output itself
  // (no copy) with one, and the array pull gathered with several. Null means the single source has
  // not been evaluated.
  PortData* inputData(Graph::Input& in) {
    if (in.sources.empty()) return &in.constant;
    if (in.sources.size() == 1) {
      Graph::Node& src = g_.node(in.sources[0].node);
      auto it = src.outputs.find(in.sources[0].port);
      return it == src.outputs.end() ? nullptr : &it->second;
    }
    return &in.gathered;
  }
  // The handles sit behind unique pointers, so the raw pointers given out stay valid when the
  // vector grows.
  XSI::host::HostArray* keep(std::unique_ptr<ArrayHandle> h) {
    handles_.push_back(std::move(h));
    return handles_.back().get();
  }

  Graph& g_;
  Graph::Node& n_;
  uint32_t port_, offset_, count_;
  bool perElement_;
  std::vector<XSI::ULONG> indices_;
  std::vector<std::unique_ptr<ArrayHandle>> handles_;
  std::vector<std::unique_ptr<GeometryView>> geometries_;
};

// Compares contents, not pointers, so an equal mesh in a new object gives 0 and does not wake the
// node. Several bits can be set at once.
uint32_t geometryChange(const Mesh& a, const Mesh& b) {
  uint32_t bits = 0;
  if (a.positions != b.positions) bits |= GeoPositions;
  if (a.pointCount() != b.pointCount()) bits |= GeoPointCount;
  bool sameSubs = a.subGeometries.size() == b.subGeometries.size();
  // Stops at the first difference; with unequal sizes it does not start, which keeps b's index in
  // range.
  for (size_t i = 0; sameSubs && i < a.subGeometries.size(); ++i)
    sameSubs = a.subGeometries[i].pointCount == b.subGeometries[i].pointCount &&
               a.subGeometries[i].segmentCount == b.subGeometries[i].segmentCount &&
               a.subGeometries[i].triangleCount == b.subGeometries[i].triangleCount;
  if (!sameSubs) bits |= GeoSubGeometries;
  if (a.segments != b.segments || a.triangles != b.triangles ||
      a.polygonCounts != b.polygonCounts || a.polygonIndices != b.polygonIndices)
    bits |= GeoTopology;
  return bits;
}

Graph::Graph(HostApp& app, Plugin& plugin) : app_(app), plugin_(plugin) {}

// Removes the newest node first, as ids only grow. Going through removeNode runs each term
// callback and returns the memory to the budget, so both the plug-in and the budget must still
// exist here.
Graph::~Graph() {
  while (!nodes_.empty()) removeNode(nodes_.rbegin()->first);
}

Graph::Node& Graph::node(int id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) throw std::invalid_argument("no node " + std::to_string(id));
  return it->second;
}
const Graph::Node& Graph::node(int id) const {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) throw std::invalid_argument("no node " + std::to_string(id));
  return it->second;
}
bool Graph::hasNode(int id) const {
  return nodes_.count(id) != 0;
}
const NodeDef& Graph::def(int id) const {
  return *node(id).def;
}
XSI::CValue Graph::userData(int id) const {
  return node(id).userData;
}
uint32_t Graph::generatedCount(int id) const {
  return node(id).generated;
}
uint32_t Graph::inputDirty(int id, uint32_t port) const {
  const Node& n = node(id);
  auto it = n.inputs.find(port);
  return it == n.inputs.end() ? 0 : it->second.dirty;
}

// The value of an input that has neither a source nor a value set, built from the port's
// definition.
PortData Graph::defaultData(const PortDef& p) const {
  uint32_t type = p.arrayType();
  // The mesh of a geometry input is kept in Input::mesh, so its constant stays empty.
  if (type == 1024u) return PortData();
  if (type == 65536u)
    return p.structure == 2 ? PortData::make(type, true, 1) : PortData::make(type, false, 1);
  std::vector<double> c;
  for (int i = 0; i < p.defaultValue.ComponentCount(); ++i)
    c.push_back(p.defaultValue.GetComponent(i));
  // A plain number is taken as one component through AsDouble, replacing whatever the component
  // loop collected.
  if (p.defaultValue.GetType() == XSI::CValue::Double ||
      p.defaultValue.GetType() == XSI::CValue::Long ||
      p.defaultValue.GetType() == XSI::CValue::Bool)
    c = {p.defaultValue.AsDouble()};
  if (p.structure == 2) {
    // A default on an array port stands for every entry of the array.
    PortData d = PortData::array(type, c);
    d.subs[0].constant = !c.empty();
    return d;
  }
  if (c.empty()) return PortData::make(type, false, 0);
  return PortData::single(type, c);
}

// Records a change twice: dirty is what the node sees and gathers until it runs, while event lasts
// only until the next propagateChanges, which uses it to wake the nodes downstream.
void Graph::markEvent(Input& in, uint32_t bits) {
  in.dirty |= bits;
  in.event = true;
}

int Graph::addNode(const std::string& defName) {
  const NodeDef* def = plugin_.registration().node(defName);
  if (!def) throw std::invalid_argument("unknown node type \"" + defName + "\"");
  // Ids are not used again after a removal, so an old id cannot come to mean another node.
  int id = nextId_++;
  Node& n = nodes_[id];
  n.id = id;
  n.def = def;
  for (const PortDef& p : def->inputs) {
    Input& in = n.inputs[p.id];
    // Points into the plug-in's registration, as the node's def does, so the registration must
    // outlive the node.
    in.def = &p;
    in.constant = defaultData(p);
    markEvent(in, DirtyValue | DirtyConnection | DirtyNew);
  }
  // Runs after the inputs have their defaults, so the callback can already read them. The port
  // number is no real output and the batch is empty.
  if (def->callbacks.init) {
    NodeCallContext ctx(*this, n, 0xFFFFFFFFu, 0, 0, false);
    XSI::CRef ref(XSI::host::RefNodeContext, &ctx);
    def->callbacks.init(ref);
  }
  return id;
}

// The order matters: term runs while the node and its inputs are still whole, the other nodes then
// drop their links to it, and the erase comes last because n refers into the map.
void Graph::removeNode(int id) {
  Node& n = node(id);
  releaseOutputs(n);
  if (n.def->callbacks.term) {
    NodeCallContext ctx(*this, n, 0xFFFFFFFFu, 0, 0, false);
    XSI::CRef ref(XSI::host::RefNodeContext, &ctx);
    n.def->callbacks.term(ref);
  }
  for (auto& [otherId, other] : nodes_) {
    if (otherId == id) continue;
    for (auto& [port, in] : other.inputs) {
      size_t before = in.sources.size();
      in.sources.erase(std::remove_if(in.sources.begin(), in.sources.end(),
                                      [id](const Source& s) { return s.node == id; }),
                       in.sources.end());
      // The input now reads from what is left: the remaining sources, or its own constant when
      // there are none. Its node must therefore run again even though no value was set.
      if (in.sources.size() != before) markEvent(in, DirtyValue | DirtyConnection);
    }
  }
  nodes_.erase(id);
}

bool Graph::reaches(int from, int to) const {
  // Does data flow from `from` to `to`?
  if (from == to) return true;
  // Looks for nodes fed by `from` and goes on from each of them. The recursion ends because
  // connect lets no cycle in.
  for (const auto& [id, n] : nodes_)
    for (const auto& [port, in] : n.inputs)
      for (const Source& s : in.sources)
        if (s.node == from && reaches(id, to)) return true;
  return false;
}

void Graph::connect(int src, uint32_t outPort, int dst, uint32_t inPort) {
  Node& s = node(src);
  Node& d = node(dst);
  const PortDef* out = s.def->output(outPort);
  if (!out)
    throw std::invalid_argument(s.def->name + " has no output port " + std::to_string(outPort));
  auto it = d.inputs.find(inPort);
  if (it == d.inputs.end())
    throw std::invalid_argument(d.def->name + " has no input port " + std::to_string(inPort));
  Input& in = it->second;
  // Checked before anything is changed, so a refused connection leaves the graph as it was.
  if (out->arrayType() != in.def->arrayType() || out->customTypes != in.def->customTypes)
    throw std::invalid_argument("cannot connect " + s.def->name + "." + out->name + " to " +
                                d.def->name + "." + in.def->name + ": the data types differ");
  // A link from src to dst closes a loop exactly when data already flows from dst to src. Joining
  // a node to itself is caught too, since reaches is true for equal ids.
  if (reaches(dst, src))
    throw std::invalid_argument("connecting " + s.def->name + "." + out->name + " to " +
                                d.def->name + "." + in.def->name + " would make a cycle");
  // Appends rather than replaces: a second source turns the input into a gathered array, with its
  // entries in this order.
  in.sources.push_back({src, outPort});
  markEvent(in, DirtyValue | DirtyConnection);
}

// Drops every source of the port at once. The constant was kept while the port was connected and
// takes over again. An input without sources is left unmarked.
void Graph::disconnect(int dst, uint32_t inPort) {
  Node& d = node(dst);
  auto it = d.inputs.find(inPort);
  if (it == d.inputs.end() || it->second.sources.empty()) return;
  it->second.sources.clear();
  markEvent(it->second, DirtyValue | DirtyConnection);
}

void Graph::setValue(int id, uint32_t inPort, const PortData& value) {
  Node& n = node(id);
  auto it = n.inputs.find(inPort);
  if (it == n.inputs.end())
    throw std::invalid_argument(n.def->name + " has no input port " + std::to_string(inPort));
  Input& in = it->second;
  if (value.dataType != in.def->arrayType())
    throw std::invalid_argument("value of another data type for " + n.def->name + "." +
                                in.def->name);
  // Setting an equal value is no change, so the node and those after it stay clean.
  if (in.constant == value) return;
  in.constant = value;
  markEvent(in, DirtyValue);
}

void Graph::resetValue(int id, uint32_t inPort) {
  Node& n = node(id);
  auto it = n.inputs.find(inPort);
  if (it == n.inputs.end()) return;
  // Goes through setValue, so an input already at its default is not marked.
  setValue(id, inPort, defaultData(*it->second.def));
}

void Graph::setGeometry(int id, uint32_t inPort, std::shared_ptr<const Mesh> mesh) {
  Node& n = node(id);
  auto it = n.inputs.find(inPort);
  // Everything counts as changed when there is no mesh before or after to compare with.
  uint32_t bits = GeoAll;
  if (it != n.inputs.end() && it->second.mesh && mesh)
    bits = geometryChange(*it->second.mesh, *mesh);
  // The comparison above has to come first, as this replaces the old mesh.
  setGeometry(id, inPort, std::move(mesh), bits);
}

void Graph::setGeometry(int id, uint32_t inPort, std::shared_ptr<const Mesh> mesh, uint32_t dirty) {
  Node& n = node(id);
  auto it = n.inputs.find(inPort);
  if (it == n.inputs.end() || it->second.def->arrayType() != 1024u)
    throw std::invalid_argument(n.def->name + " has no geometry input " + std::to_string(inPort));
  Input& in = it->second;
  // The mesh is kept even when dirty is 0; the node then reads the new object without being told
  // of a change.
  in.mesh = std::move(mesh);
  // Adds to the bits already there: a move followed by a topology change before the next
  // evaluation shows the node both.
  in.geometryDirty |= dirty;
  if (dirty) markEvent(in, DirtyValue);
}

void Graph::setArrayBudget(ArrayBudget* budget) {
  // The bytes go back to the budget they were taken from before it is replaced; otherwise the new
  // one would later be given bytes it never lent.
  for (auto& [id, n] : nodes_) releaseOutputs(n);
  budget_ = budget;
}

// Settles only the account: the arrays in n.outputs are not touched here.
void Graph::releaseOutputs(Node& n) {
  for (auto& [port, bytes] : n.outputBytes)
    if (budget_) budget_->give(bytes);
  n.outputBytes.clear();
}

// Moves one array of an output from `held` to `asked` bytes, and returns false if the budget
// refuses the growth. runEvaluate calls it for the output itself, and the gates of acquireOutput
// for its sub-arrays.
bool Graph::admit(Node& n, uint32_t port, uint64_t held, uint64_t asked, bool sub, uint32_t index,
                  uint32_t count) {
  if (!budget_) return true;
  // Batches on several threads grow sub-arrays at the same time, and they share the budget, the
  // tally and the refusal.
  std::lock_guard<std::mutex> lock(budgetMutex_);
  uint64_t& holds = n.outputBytes[port];
  // Only the difference is asked for. On refusal nothing has been booked, so the tally still
  // matches what is held.
  if (asked > held && !budget_->take(asked - held)) {
    // The first refusal is kept, being the one that stopped the evaluation; later ones only return
    // false.
    if (!refusal_) refusal_ = ArrayRefusal{n.id, n.def->name, port, sub, index, count, asked};
    return false;
  }
  if (held > asked) budget_->give(held - asked);
  // `holds` is the total of the port, `held` that of the one array. With 1000 bytes on the port,
  // growing an array from 400 to 600 gives 1000 + 600 - 400 = 1200. Adding before subtracting
  // keeps the unsigned sum from passing below zero.
  holds = holds + asked - held;
  return true;
}

void Graph::setBatching(uint32_t batchSize, unsigned threads) {
  // runEvaluate divides by the batch size, so it must not be 0.
  batchSize_ = std::max<uint32_t>(1, batchSize);
  threads_ = std::max(1u, threads);
}

// Null until the port has been evaluated once; an unknown node throws.
const PortData* Graph::output(int id, uint32_t port) const {
  const Node& n = node(id);
  auto it = n.outputs.find(port);
  return it == n.outputs.end() ? nullptr : &it->second;
}

void Graph::propagateChanges() {
  // Nodes in an order where every source comes before its consumers.
  std::vector<int> order;
  std::map<int, int> state;
  std::vector<std::pair<int, size_t>> stack;
  for (auto& [id, n] : nodes_) {
    if (state[id]) continue;
    std::vector<int> todo{id};
    while (!todo.empty()) {
      int cur = todo.back();
      if (state[cur] == 2) {
        todo.pop_back();
        continue;
      }
      bool ready = true;
      for (auto& [port, in] : nodes_.at(cur).inputs)
        for (const Source& s : in.sources)
          if (state[s.node] != 2) {
            ready = false;
            if (!state[s.node]) {
              state[s.node] = 1;
              todo.push_back(s.node);
            }
          }
      if (ready) {
        state[cur] = 2;
        order.push_back(cur);
        todo.pop_back();
      } else {
        state[cur] = std::max(state[cur], 1);
      }
    }
  }
  // Since sources come first in the order, `changed` is settled for them before their consumers
  // look at it, and one pass carries a change down a chain of any length. If a value is set on A
  // in A to B to C, B is marked by A and C by B.
  for (int id : order) {
    Node& n = nodes_.at(id);
    n.changed = false;
    for (auto& [port, in] : n.inputs) {
      for (const Source& s : in.sources)
        if (nodes_.at(s.node).changed) markEvent(in, DirtyValue);
      // An input marked just above counts as well, which is what passes the change on.
      n.changed = n.changed || in.event;
    }
  }
  // Done after the whole pass, so a change starts only one wave; the dirty bits stay for the nodes
  // to read.
  for (auto& [id, n] : nodes_)
    for (auto& [port, in] : n.inputs) in.event = false;
}

void Graph::evaluate(const std::vector<std::pair<int, uint32_t>>& pulls) {
  errors_.clear();
  refusal_.reset();
  // Must come before the pulls, so that nodes find their dirty bits complete when their callbacks
  // run.
  propagateChanges();
  for (auto& [id, n] : nodes_) {
    // These make each node begin once, and each of its outputs run once, per evaluation.
    n.begun = false;
    n.evaluated.clear();
  }
  std::vector<int> stack;
  for (const auto& [id, port] : pulls) pull(id, port, stack);
  // A node sees each change once: after an evaluation in which it ran, its
  // inputs' states are clean whether or not it cleared them.
  for (auto& [id, n] : nodes_) {
    // A node that did not run, because nothing pulled it or an allocation was refused before its
    // turn, keeps its bits and sees the changes in a later evaluation.
    if (!n.begun && n.evaluated.empty()) continue;
    for (auto& [port, in] : n.inputs) {
      in.dirty = 0;
      in.geometryDirty = 0;
    }
  }
}

void Graph::pull(int id, uint32_t port, std::vector<int>& stack) {
  Node& n = node(id);
  const PortDef* out = n.def->output(port);
  if (!out)
    throw std::invalid_argument(n.def->name + " has no output port " + std::to_string(port));
  // A port that feeds several nodes is evaluated for the first and reused by the others.
  if (std::find(n.evaluated.begin(), n.evaluated.end(), port) != n.evaluated.end()) return;
  for (auto& [inPort, in] : n.inputs)
    for (const Source& s : in.sources) pull(s.node, s.port, stack);
  // After a refused allocation no node runs: an output left empty by it is read by none.
  if (refusal_) return;
  for (auto& [inPort, in] : n.inputs) {
    if (in.sources.size() < 2) continue;
    // Several sources: one array of their values, in connection order.
    in.gathered = PortData::make(in.def->arrayType(), true, 1);
    PortData::Sub& sub = in.gathered.subs[0];
    for (const Source& s : in.sources) {
      const PortData* d = output(s.node, s.port);
      // Only single-valued sources add an entry; a missing, empty or two-dimensional one is passed
      // over. The array can thus be shorter than the list of sources: counts of 1, 0 and 100 give
      // two entries, the third source adding just its first element.
      if (!d || d->twoD || d->count == 0) continue;
      if (d->isCustom()) {
        // A blob that was never set still takes its place, as an empty one, so the entries after
        // it do not shift.
        sub.blobs.push_back(d->blobSet[0] ? d->blobs[0] : std::vector<uint8_t>());
      } else {
        sub.bytes.insert(sub.bytes.end(), d->bytes.begin(), d->bytes.begin() + d->elementSize());
      }
      ++sub.count;
    }
  }
  if (!n.begun) {
    // Set before the callback, so a second output of the node does not begin it again. The
    // callback sees the port pulled first.
    n.begun = true;
    if (n.def->callbacks.beginEvaluate) {
      NodeCallContext ctx(*this, n, port, 0, 1, false);
      XSI::ICENodeContext ictx(&ctx);
      XSI::CStatus st = n.def->callbacks.beginEvaluate(ictx);
      // A failure is recorded and the evaluation goes on; callers learn of it from errors_.
      if (st.GetCode() != XSI::CStatus::OK)
        errors_.push_back({id, n.def->name, port, st.GetCode()});
    }
  }
  runEvaluate(n, *out);
  n.evaluated.push_back(port);
}

void Graph::runEvaluate(Node& n, const PortDef& port) {
  // Contexts 2 and 32 have one value per element and are cut into batches. The length is the
  // graph's element count for 2 and the node's own generated count for 32; anything else is a
  // single value.
  bool perElement = port.context == 2 || port.context == 32;
  uint32_t total = port.context == 2 ? elementCount_ : port.context == 32 ? n.generated : 1;
  // The output of the evaluation before goes first, and its memory back to the budget.
  const bool twoD = port.structure == 2;
  // Replaced by an empty array first, so the old and new arrays do not take up memory together.
  n.outputs[port.id] = PortData::make(port.arrayType(), twoD, 0);
  if (budget_) {
    // The tally includes sub-arrays grown during the last evaluation, so the first admit returns
    // all of it and the second asks for the new array. If that is refused, the output stays empty.
    const uint64_t held = n.outputBytes[port.id];
    if (!admit(n, port.id, held, 0, false, 0, 0) ||
        !admit(n, port.id, 0, storageBytes(port.arrayType(), twoD, total), false, 0, total))
      return;
  }
  // Sized in full before any batch starts, because the threads write into their own ranges of it.
  n.outputs[port.id] = PortData::make(port.arrayType(), twoD, total);
  if (!n.def->callbacks.evaluate) return;
  auto call = [&](uint32_t offset, uint32_t count) {
    // Each batch has its own context, so handles and index sets are not shared between threads.
    NodeCallContext ctx(*this, n, port.id, offset, count, perElement);
    XSI::ICENodeContext ictx(&ctx);
    XSI::CStatus st = n.def->callbacks.evaluate(ictx);
    if (st.GetCode() != XSI::CStatus::OK) {
      static std::mutex m;
      // Batches may fail on several threads at once, and errors_ is one plain list.
      std::lock_guard<std::mutex> lock(m);
      errors_.push_back({n.id, n.def->name, port.id, st.GetCode()});
    }
  };
  if (!perElement) {
    call(0, 1);
    return;
  }
  // Rounds up so that the remainder gets a batch: 250 elements in batches of 100 give (250 + 99) /
  // 100 = 3, the last with 50. No elements give no batches and no call.
  uint32_t batches = (total + batchSize_ - 1) / batchSize_;
  // A node with a nonzero threading model is called from one thread; for the others, more threads
  // than batches would have nothing to do.
  unsigned threads = n.def->threadingModel ? 1u : std::min<unsigned>(threads_, batches);
  if (threads <= 1) {
    for (uint32_t b = 0; b < batches; ++b)
      call(b * batchSize_, std::min(batchSize_, total - b * batchSize_));
    return;
  }
  // Threads take the next number when they finish a batch, so slow batches do not hold up the rest
  // and none is run twice.
  std::atomic<uint32_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (uint32_t b = next++; b < batches; b = next++)
        call(b * batchSize_, std::min(batchSize_, total - b * batchSize_));
    });
  // The threads use this function's locals by reference, so they must end before it returns;
  // consumers then also find the output complete.
  for (std::thread& th : pool) th.join();
}

}  // namespace qhost
