// The scene parser: geometries, nodes, values, connections, outputs, camera and frames, checked
// in that order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include "host/mesh/reader_support.h"
#include "host/output/output_files.h"
#include "host/scene/framing.h"
#include "host/scene/json_readers.h"
#include "host/scene/memory_budget.h"
#include "host/scene/picture_checks.h"
#include "host/scene/port_values.h"
#include "host/scene/scene.h"

namespace qhost {

using namespace sceneread;

namespace {

// Turns camera faults into a SceneError at the path `at`. It expects a complete camera, after
// given values have been merged over a base, because near and far can only be judged together: a
// scene that states just "near": 2000 fails here against the default far of 1000.
void checkCamera(const LookAt& c, const ScenePath& at) {
  // Each test is written as the negation of the valid range, so that a NaN, for which every
  // comparison is false, fails as well. Both ends are excluded: 0 and 180 are refused.
  if (!(c.fov > 0 && c.fov < 180)) at.fail("fov must lie between 0 and 180 degrees");
  if (!(c.aspect > 0)) at.fail("aspect must be above 0");
  if (!(c.nearDist > 0)) at.fail("near must be above 0");
  if (!(c.farDist > c.nearDist)) at.fail("far must lie beyond near");
  try {
    // The matrix itself is thrown away. The call is made for its exception, which reports cameras
    // whose numbers pass the tests above but give no usable view.
    cameraMatrix(c);
  } catch (const std::invalid_argument& e) {
    at.fail(e.what());
  }
}

// "y", "z" or [x, y, z].
std::array<double, 3> upValue(const Json& j, const ScenePath& at) {
  // A string other than the two names ends in at.fail, which does not return, so vec3 below never
  // sees a string and reports any other wrong type itself.
  if (j.is_string()) {
    if (j == "y") return {0, 1, 0};
    if (j == "z") return {0, 0, 1};
    at.fail("expected \"y\", \"z\" or [x, y, z]");
  }
  return vec3(j, at);
}

// The scene camera (`framing`: with the keys "frame" and "direction") or a frame's.
CameraMotion cameraMotion(const Json& j, const ScenePath& at, bool orbit, bool framing = false) {
  // The list of allowed keys depends on the caller: the scene camera takes "frame" and
  // "direction", a frame's camera takes "orbit", and parseCamera takes neither. "frame" and
  // "direction" are let through here but read later, in Parser::frameCamera.
  std::vector<std::string> keys = {"position", "target", "up", "fov", "aspect", "near", "far"};
  if (orbit) keys.push_back("orbit");
  if (framing) keys.insert(keys.end(), {"frame", "direction"});
  checkKeys(j, at, keys);
  // A key that is absent leaves its optional empty, and apply() then keeps the base camera's
  // value. Ranges are not tested here, since a frame may state one value and inherit the rest;
  // checkCamera does that after merging.
  CameraMotion m;
  if (j.contains("position")) m.position = vec3(j["position"], at.key("position"));
  if (j.contains("target")) m.target = vec3(j["target"], at.key("target"));
  if (j.contains("up")) m.up = upValue(j["up"], at.key("up"));
  if (j.contains("fov")) m.fov = number(j["fov"], at.key("fov"));
  if (j.contains("aspect")) m.aspect = number(j["aspect"], at.key("aspect"));
  if (j.contains("near")) m.nearDist = number(j["near"], at.key("near"));
  if (j.contains("far")) m.farDist = number(j["far"], at.key("far"));
  if (j.contains("orbit")) {
    const ScenePath o = at.key("orbit");
    checkKeys(j["orbit"], o, {"axis", "degrees", "center"});
    // The angle has no default, while the axis falls back to (0, 1, 0) and the centre to the
    // camera's target.
    if (!j["orbit"].contains("degrees")) o.fail("an orbit needs \"degrees\"");
    m.orbitDegrees = number(j["orbit"]["degrees"], o.key("degrees"));
    if (j["orbit"].contains("axis")) copy3(vec3(j["orbit"]["axis"], o.key("axis")), m.orbitAxis);
    // The default axis is not zero, so this can only fail for an axis the scene gave, and the path
    // ending in "axis" points at an entry that exists.
    if (m.orbitAxis[0] == 0 && m.orbitAxis[1] == 0 && m.orbitAxis[2] == 0)
      o.key("axis").fail("the axis is zero");
    if (j["orbit"].contains("center")) m.orbitCenter = vec3(j["orbit"]["center"], o.key("center"));
  }
  return m;
}

// A number outside the range the table of inputs gives for the input is kept, with a warning.
void warnOutsideRange(const SceneNode& node, const PortDef& p, const SceneValue& v,
                      const ScenePath& at, std::vector<std::string>& warnings) {
  // Inputs without an entry or without a range are passed over. So are the camera position and the
  // element index, whose data is filled in at each frame and does not exist yet.
  const quillo::PortInfo* doc = inputInfo(node.type, p);
  if (!doc || !doc->ranged || v.kind != SceneValue::kData) return;
  const PortData& d = v.data;
  // Warns about the first component out of range and returns true, which makes the loops below
  // stop. One value thus adds at most one warning, even if it is an array with thousands of
  // elements out of range.
  auto outside = [&](const std::vector<double>& components) {
    for (double x : components) {
      // A NaN fails both comparisons, so it is not skipped and gets the warning.
      if (x >= doc->min && x <= doc->max) continue;
      // The shortest text that reads back as the value: 1000000, 2147483648, 0.1.
      // A value of a float port as the float's shortest text, as the scene wrote it (1e30).
      auto number = [](double n) {
        if (std::isinf(n)) return std::string(n > 0 ? "infinity" : "-infinity");
        const float f = static_cast<float>(n);
        // A float input's 0.1 arrives as 0.10000000149..., which is exactly a float, so it is
        // printed with the float's shortest digits, "0.1". Whole numbers below 1e18 are left to
        // numberText, because the shortest float text of 1000000 would be "1e+06".
        if (static_cast<double>(f) == n && (n != std::floor(n) || std::fabs(n) >= 1e18)) {
          char text[32];
          const auto end = std::to_chars(text, text + sizeof text, f).ptr;
          std::string t(text, end);
          // std::to_chars writes 1e30 as "1e+30"; dropping the plus gives "1e30". Negative
          // exponents have no "e+" and stay as they are.
          const size_t e = t.find("e+");
          if (e != std::string::npos) t.erase(e + 1, 1);
          return t;
        }
        return meshread::numberText(n);
      };
      warnings.push_back(at.message(number(x) + " lies outside the range of " + p.name + " (" +
                                    number(doc->min) + " to " + number(doc->max) +
                                    (*doc->unit ? std::string(" ") + doc->unit : "") +
                                    "); it is used as given"));
      return true;
    }
    return false;
  };
  // Two-dimensional data keeps its elements in sub-arrays, each with a count of its own, so the
  // rows may differ in length and the inner loop must ask each one.
  if (d.twoD) {
    for (uint32_t i = 0; i < d.subs.size(); ++i)
      for (uint32_t j = 0; j < d.subs[i].count; ++j)
        if (outside(d.subComponents(i, j))) return;
  } else {
    for (uint32_t i = 0; i < d.count; ++i)
      if (outside(d.components(i))) return;
  }
}

// Builds one Scene from a JSON document. Each step of run() reads one top-level key, reports
// faults by throwing through a ScenePath, and appends to scene_, where later steps look names up.
// The nodes' `def` pointers come from the registration and are not owned by the Scene, so the
// registration has to outlive it. An object is good for one run().
class Parser {
 public:
  Parser(const Json& j, const std::string& file, const std::string& baseDir,
         const Registration& reg, const SceneLimits& limits)
      : j_(j), top_(file), reg_(reg), budget_(limits.maxMemory) {
    scene_.file = file;
    scene_.baseDir = baseDir;
  }

  // The order of the steps matters. Values name geometries and need the element count; topologies
  // are charged once values have bound geometries to nodes; connections are refused where a value
  // was given; the camera takes its aspect from the outputs; frames start from the finished
  // camera; and the numbered file names need the number of frames.
  Scene run() {
    checkKeys(j_, top_,
              {"description", "camera", "geometries", "nodes", "connections", "elements", "frames",
               "outputs"});
    geometries();
    nodes();
    elements();
    nodeValues();
    chargeTopologies();
    connections();
    warnUnconnectedRecords();
    outputs();
    camera();
    frames();
    checkFrameFileNames();
    // Read after the last charge, so that the estimate covers the geometries and their topologies;
    // the run limits node output arrays to what is left.
    scene_.memoryLimit = budget_.limit();
    scene_.memoryEstimate = budget_.used();
    // These checks look at the scene as a whole, so they come after the camera has settled the
    // picture sizes and the frames are known.
    for (std::string& w : sceneDrawingWarnings(scene_)) scene_.warnings.push_back(std::move(w));
    // A member is not moved implicitly on return, and without std::move every mesh would be
    // copied. scene_ is left emptied, which is why run() cannot be called twice.
    return std::move(scene_);
  }

 private:
  // Without the key the scene simply has no geometries, which is allowed; a node value that names
  // one then fails in setValue.
  void geometries() {
    if (!j_.contains("geometries")) return;
    const Json& list = j_["geometries"];
    const ScenePath at = top_.key("geometries");
    if (!list.is_array()) at.fail("expected an array of geometries");
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath g = at.index(i);
      checkObject(list[i], g);
      if (!list[i].contains("name")) g.fail("a geometry needs a \"name\"");
      const std::string name = text(list[i]["name"], g.key("name"));
      checkName(name, g.key("name"));
      // Names must be unique among geometries because every reference is resolved by name. Nodes
      // are checked separately, so a node may share a geometry's name.
      if (scene_.geometryIndex(name) >= 0)
        g.key("name").fail("a second geometry named " + inQuotes(name));
      Mesh mesh;
      try {
        // The list passed as `earlier` does not hold this geometry yet, so a "merge" can name
        // those above it but neither itself nor a later one, which rules out circular merges.
        mesh = parseGeometry(list[i], g, scene_.baseDir, scene_.geometries, &budget_,
                             &scene_.warnings);
      } catch (const std::bad_alloc&) {
        g.fail("out of memory building the geometry");
      }
      // Records the mesh's share of the memory limit, counted from its real points and triangles.
      // It must come before the push_back below, which moves the mesh away.
      budget_.charge(
          mesh.pointCount() * kMeshBytesPerPoint + mesh.triangleCount() * kMeshBytesPerTriangle, g,
          "this geometry");
      scene_.geometries.push_back({name, std::move(mesh)});
    }
  }

  // Every node that reads a geometry builds a topology of its own from it.
  void chargeTopologies() {
    // Counts the geometry inputs bound to each geometry. The counts hold for the whole run,
    // because frame() refuses values that would bind another geometry. A geometry with 1000
    // triangles bound to three nodes is charged for 3000 triangles of topology; one that nothing
    // reads is charged nothing here.
    std::vector<uint64_t> readers(scene_.geometries.size());
    for (const SceneNode& n : scene_.nodes)
      for (const auto& [port, g] : n.geometries) ++readers[static_cast<size_t>(g)];
    for (size_t g = 0; g < readers.size(); ++g)
      if (readers[g] > 0)
        budget_.charge(
            readers[g] * scene_.geometries[g].mesh.triangleCount() * kTopologyBytesPerTriangle,
            top_.key("geometries").index(g),
            "the mesh topology of the " + std::to_string(readers[g]) +
                (readers[g] == 1 ? " node" : " nodes") + " that read it");
  }

  // Applies to geometry and node names alike. Bytes are compared as unsigned char: with a signed
  // char the bytes of UTF-8 letters would be negative, fall below 0x20 and be refused as control
  // characters.
  static void checkName(const std::string& name, const ScenePath& at) {
    if (name.empty()) at.fail("the name is empty");
    // References are split at the first dot ("crease.QuilloLine" is node "crease", port
    // "QuilloLine"), so a dot inside a node name would make them resolve to the wrong place.
    if (name.find('.') != std::string::npos) at.fail("names may not contain \".\"");
    // A name goes into SVG ids and messages: no byte that a terminal or XML would act on.
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f)
        at.fail(c == 0 ? "the name holds a NUL character" : "the name holds a control character");
  }

  // Resolves names and types and leaves "values" to nodeValues(), since reading a value needs the
  // element count and that depends on the complete list of nodes.
  void nodes() {
    const ScenePath at = top_.key("nodes");
    // Unlike geometries or outputs, this key is required. nodeValues() relies on that and reads
    // j_["nodes"] without testing again.
    if (!j_.contains("nodes")) top_.fail("the scene has no \"nodes\"");
    const Json& list = j_["nodes"];
    if (!list.is_array()) at.fail("expected an array of nodes");
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath n = at.index(i);
      checkKeys(list[i], n, {"name", "type", "values"});
      if (!list[i].contains("type")) n.fail("a node needs a \"type\"");
      if (!list[i].contains("name")) n.fail("a node needs a \"name\"");
      SceneNode node;
      node.path = n.path();
      node.name = text(list[i]["name"], n.key("name"));
      checkName(node.name, n.key("name"));
      if (scene_.nodeIndex(node.name) >= 0)
        n.key("name").fail("a second node named " + inQuotes(node.name));
      node.type = text(list[i]["type"], n.key("type"));
      node.def = reg_.node(node.type);
      if (!node.def) {
        // Collected for the message alone, so that a mistyped type is reported next to the names
        // that would work.
        std::vector<std::string> known;
        for (const auto& d : reg_.nodes) known.push_back(d->name);
        n.key("type").fail("unknown node type " + inQuotes(node.type) +
                           " (known: " + joined(known) + ")");
      }
      // Every list entry adds exactly one node or throws, so node i of the scene is entry i of the
      // JSON list. nodeValues() depends on the two indices matching.
      scene_.nodes.push_back(std::move(node));
    }
  }

  // Decides how many elements per-element nodes run over: a number fixes the count, a string names
  // a generator node, and without the key the generator is picked if there is no doubt which one.
  void elements() {
    std::vector<int> generators;
    for (size_t i = 0; i < scene_.nodes.size(); ++i)
      for (const PortDef& p : scene_.nodes[i].def->outputs)
        if (p.context == 32) {
          // A node is listed once however many outputs of context 32 it has; otherwise a single
          // generator with two such outputs would look like two generators below.
          generators.push_back(static_cast<int>(i));
          break;
        }
    if (!j_.contains("elements")) {
      // With no generator, or with several and no "elements" to choose between them, the defaults
      // stay: a fixed count of 1 and elementGenerator -1.
      if (generators.size() == 1) scene_.elementGenerator = generators[0];
      return;
    }
    const Json& e = j_["elements"];
    const ScenePath at = top_.key("elements");
    if (e.is_string()) {
      const int n = scene_.nodeIndex(e.get<std::string>());
      if (n < 0) at.fail("no node named " + inQuotes(e.get<std::string>()));
      // Naming an existing node is not enough. One without an output of context 32 would never
      // supply a count.
      if (std::find(generators.begin(), generators.end(), n) == generators.end())
        at.fail(inQuotes(scene_.nodes[n].name) + " (" + scene_.nodes[n].type +
                ") generates no elements");
      scene_.elementGenerator = n;
      return;
    }
    // Reached for anything that is not a string. The upper bound is 1 << 24 = 16777216, which fits
    // the uint32_t; elementGenerator stays -1, so the fixed count wins even if the scene has
    // generators.
    scene_.elementCount = static_cast<uint32_t>(integer(e, at, 0, 1 << 24));
  }

  // The element count where it is known while parsing, or -1 when a generator node decides it
  // during the run. portValue receives it with every value it reads.
  int64_t fixedElements() const {
    return scene_.elementGenerator >= 0 ? -1 : static_cast<int64_t>(scene_.elementCount);
  }

  // A value for input `name` of node n: geometry names go to the node's geometry inputs.
  void setValue(SceneNode& node, const std::string& name, const Json& value, const ScenePath& at,
                std::map<uint32_t, SceneValue>& into) {
    // Shared by a node's "values" and by the values of a listed frame. The caller chooses the map
    // `into`, while geometry names are written to the node itself, so a caller that must not
    // change the node has to refuse geometry inputs first, as frame() does.
    const PortDef* p = inputNamed(*node.def, name);
    if (!p) {
      // A name that belongs to an output gets a message of its own, as mixing up the two sides is
      // not the same mistake as misspelling an input.
      if (node.def->outputByName(name))
        at.fail(inQuotes(name) + " is an output of " + node.type + "; values go to its inputs (" +
                joined(portNames(node.def->inputs)) + ")");
      at.fail(node.type + " has no input port " + inQuotes(name) +
              " (inputs: " + joined(portNames(node.def->inputs)) + ")");
    }
    // Inputs of this array type take a geometry by name. Its index is stored in node.geometries
    // and `into` stays untouched.
    if (p->arrayType() == 1024u) {
      if (!value.is_string()) at.fail("expected the name of a geometry");
      const int g = scene_.geometryIndex(value.get<std::string>());
      if (g < 0) {
        std::vector<std::string> names;
        for (const SceneGeometry& s : scene_.geometries) names.push_back(s.name);
        at.fail("no geometry named " + inQuotes(value.get<std::string>()) +
                (names.empty() ? std::string(" (the scene defines none)")
                               : " (geometries: " + joined(names) + ")"));
      }
      node.geometries[p->id] = g;
      return;
    }
    // The value is stored before the range check, which only warns: a number out of range is used
    // as given.
    into[p->id] = portValue(value, *p, at, fixedElements());
    warnOutsideRange(node, *p, into[p->id], at, scene_.warnings);
  }

  // Inputs of the plug-in's record types (QuilloData, QuilloLine) with nothing connected: the
  // node has nothing to work on, which is rarely what a scene means.
  void warnUnconnectedRecords() {
    // Runs after connections(), when the list is complete. An input with custom types cannot be
    // given a value that would stand in for a connection, but the scene may still run, so this is
    // a warning and not an error.
    for (size_t n = 0; n < scene_.nodes.size(); ++n) {
      const SceneNode& node = scene_.nodes[n];
      for (const PortDef& p : node.def->inputs) {
        if (p.customTypes.empty()) continue;
        const bool connected = std::any_of(
            scene_.connections.begin(), scene_.connections.end(), [&](const SceneConnection& c) {
              return c.toNode == static_cast<int>(n) && c.toPort == p.id;
            });
        if (connected) continue;
        scene_.warnings.push_back(ScenePath(scene_.file, node.path)
                                      .message("nothing is connected to " + node.name + "." +
                                               p.name + "; " + node.type +
                                               " has nothing to work on"));
      }
    }
  }

  // Second pass over the node list, made once the geometries and the element count are known.
  // j_["nodes"] is read without a test because nodes() has already thrown if it is missing or not
  // an array.
  void nodeValues() {
    const Json& list = j_["nodes"];
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].contains("values")) continue;
      const ScenePath at = top_.key("nodes").index(i).key("values");
      const Json& values = list[i]["values"];
      checkObject(values, at);
      SceneNode& node = scene_.nodes[i];
      for (const auto& item : values.items())
        setValue(node, item.key(), item.value(), at.key(item.key()), node.values);
    }
  }

  // "node.Port", or "node" for a node with one port on that side.
  ScenePort portRef(const Json& j, const ScenePath& at, bool output) {
    // Without a dot, find gives npos and substr(0, npos) is the whole text, so the node lookup
    // below serves both forms. The result always refers to an existing node and port, which lets
    // callers dereference the definitions without testing for null.
    const std::string ref = text(j, at);
    const size_t dot = ref.find('.');
    const std::string nodeName = ref.substr(0, dot);
    const int n = scene_.nodeIndex(nodeName);
    if (n < 0) at.fail("no node named " + inQuotes(nodeName));
    const NodeDef& def = *scene_.nodes[n].def;
    const std::vector<PortDef>& ports = output ? def.outputs : def.inputs;
    const char* side = output ? "output" : "input";
    if (dot == std::string::npos) {
      // The short form works for exactly one port on the side asked for. A node with none fails
      // here too, which keeps ports[0] valid.
      if (ports.size() != 1)
        at.fail("name the port: " + nodeName + " (" + def.name + ") has " +
                std::to_string(ports.size()) + " " + side + "s (" + joined(portNames(ports)) + ")");
      return {n, ports[0].id};
    }
    const std::string portName = ref.substr(dot + 1);
    const PortDef* p = output ? def.outputByName(portName) : def.inputByName(portName);
    if (!p) {
      // Looks for the name on the other side of the node, so that a connection written backwards
      // is reported with "it is an input" or "it is an output" instead of just an unknown port.
      const PortDef* other = output ? def.inputByName(portName) : def.outputByName(portName);
      at.fail(def.name + " has no " + side + " port " + inQuotes(portName) +
              (other ? std::string(" (it is an ") + (output ? "input" : "output") + ")" : "") +
              " (" + side + "s: " + joined(portNames(ports)) + ")");
    }
    return {n, p->id};
  }

  // The input of a connection: "node.Port", or "node" alone for the node's one input, or its
  // one input of the source's data type.
  ScenePort inputRef(const Json& j, const ScenePath& at, const ScenePort& from) {
    const std::string ref = text(j, at);
    const int n = scene_.nodeIndex(ref);
    // Three cases go to portRef: a port spelled out, an unknown node, whose error portRef words,
    // and a node with one input, where the type is left for connections() to compare. Below this
    // line n is valid and the node has no inputs or several.
    if (ref.find('.') != std::string::npos || n < 0 || scene_.nodes[n].def->inputs.size() == 1)
      return portRef(j, at, false);
    const NodeDef& def = *scene_.nodes[n].def;
    const PortDef& out = *scene_.nodes[from.node].def->output(from.port);
    // Array type and custom types must both agree, the same test connections() applies, so an
    // input picked here cannot be refused later for its data type.
    std::vector<const PortDef*> matching;
    for (const PortDef& p : def.inputs)
      if (p.arrayType() == out.arrayType() && p.customTypes == out.customTypes)
        matching.push_back(&p);
    if (matching.size() == 1) return {n, matching[0]->id};
    // Reached when no input fits or when several do. Choosing the first of several would quietly
    // wire the scene in a way its text does not say.
    at.fail("name the port: " + ref + " (" + def.name + ") has " +
            (matching.empty() ? "no input" : std::to_string(matching.size()) + " inputs") +
            " of type " + portTypeName(out) + " (inputs: " + joined(portNames(def.inputs)) + ")");
  }

  // For messages. The port must already have been resolved, by portRef for instance, since the
  // definition is dereferenced without a test.
  std::string portLabel(const ScenePort& p, bool output) const {
    const SceneNode& n = scene_.nodes[p.node];
    const PortDef* d = output ? n.def->output(p.port) : n.def->input(p.port);
    return n.name + "." + d->name;
  }

  // Checks each connection against those listed before it, then makes one more pass for the rule
  // that needs the full list. An array input accepts either one array output or at least two
  // one-value outputs, whose listed order becomes the order of the array.
  void connections() {
    if (!j_.contains("connections")) return;
    const Json& list = j_["connections"];
    const ScenePath at = top_.key("connections");
    if (!list.is_array()) at.fail("expected an array of connections");
    // Sources already connected to each input, to check several connections and cycles.
    std::map<std::pair<int, uint32_t>, std::vector<ScenePort>> into;
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath c = at.index(i);
      checkKeys(list[i], c, {"from", "to"});
      if (!list[i].contains("from") || !list[i].contains("to"))
        c.fail("a connection needs \"from\" and \"to\"");
      // The source is resolved first because inputRef may need its data type to find the input
      // meant by a bare node name.
      const ScenePort from = portRef(list[i]["from"], c.key("from"), true);
      const ScenePort to = inputRef(list[i]["to"], c.key("to"), from);
      const PortDef& out = *scene_.nodes[from.node].def->output(from.port);
      const PortDef& in = *scene_.nodes[to.node].def->input(to.port);
      const std::string label = portLabel(from, true) + " to " + portLabel(to, false);
      if (out.arrayType() != in.arrayType() || out.customTypes != in.customTypes)
        c.fail("cannot connect " + portLabel(from, true) + " (" + portTypeName(out) + ") to " +
               portLabel(to, false) + " (" + portTypeName(in) + "): the data types differ");
      SceneNode& dst = scene_.nodes[to.node];
      // Both maps are searched, since geometry inputs keep their value in `geometries`.
      // nodeValues() must have run by now or the conflict would go unnoticed. Values given in
      // frames are tested against the connections in frame().
      if (dst.values.count(to.port) || dst.geometries.count(to.port))
        c.fail(portLabel(to, false) + " also has a value in " + dst.path +
               ".values; give an input a value or connections, not both");
      if (out.structure == 2 && in.structure == 1)
        c.fail("cannot connect " + label + ": an array output cannot feed a one-value input");
      std::vector<ScenePort>& sources = into[{to.node, to.port}];
      // Rules for the second and later connections into one input. Comparing with sources[0] is
      // enough: a further source got in only if it and the first were both one-value outputs.
      if (!sources.empty()) {
        if (in.structure == 1)
          c.fail("cannot connect " + label + ": a one-value input takes one connection (" +
                 portLabel(sources[0], true) + " is connected already)");
        if (out.structure == 2 ||
            scene_.nodes[sources[0].node].def->output(sources[0].port)->structure == 2)
          c.fail("cannot connect " + label +
                 ": several connections into one input gather one-value outputs only");
      }
      // Tested before the connection is added: if data already flows from the target back to the
      // source, this link would close the loop. A node connected to itself is caught as well,
      // because reaches() is true for equal nodes.
      if (reaches(to.node, from.node)) c.fail("connecting " + label + " would make a cycle");
      sources.push_back(from);
      scene_.connections.push_back({from.node, from.port, to.node, to.port, c.path()});
    }
    // A lone one-value output into an array input can be judged only now, as a later entry in the
    // list might have supplied the second value. Each entry of `into` has at least one source,
    // because any failure between creating it and the push_back throws.
    for (const auto& [input, sources] : into) {
      const PortDef& in = *scene_.nodes[input.first].def->input(input.second);
      const PortDef& out = *scene_.nodes[sources[0].node].def->output(sources[0].port);
      if (in.structure == 2 && out.structure == 1 && sources.size() == 1) {
        // Finds the connection again so that the message can give its path. The search succeeds,
        // since sources and scene_.connections are filled together.
        size_t k = 0;
        for (; k < scene_.connections.size(); ++k)
          if (scene_.connections[k].toNode == input.first &&
              scene_.connections[k].toPort == input.second)
            break;
        ScenePath(scene_.file, scene_.connections[k].path)
            .fail("cannot connect " + portLabel(sources[0], true) + " to " +
                  portLabel({input.first, input.second}, false) +
                  ": the input takes an array; one one-value output cannot make it (connect an "
                  "array, or several one-value outputs)");
      }
    }
  }

  // Does data flow from node `from` to node `to` through the connections so far?
  bool reaches(int from, int to) const {
    if (from == to) return true;
    std::vector<int> todo{from};
    // Nodes enter the list once, when first seen, so a graph in which paths split and join again
    // does not have its shared part walked repeatedly.
    std::set<int> seen{from};
    while (!todo.empty()) {
      const int cur = todo.back();
      todo.pop_back();
      for (const SceneConnection& c : scene_.connections)
        if (c.fromNode == cur && seen.insert(c.toNode).second) {
          if (c.toNode == to) return true;
          todo.push_back(c.toNode);
        }
    }
    return false;
  }

  // Used by frame() to refuse a value for an input that a connection feeds, so it gives right
  // answers only after connections() has run.
  bool connected(int node, uint32_t port) const {
    for (const SceneConnection& c : scene_.connections)
      if (c.toNode == node && c.toPort == port) return true;
    return false;
  }

  int geometryRef(const Json& j, const ScenePath& at) {
    const std::string name = text(j, at);
    const int g = scene_.geometryIndex(name);
    if (g < 0) at.fail("no geometry named " + inQuotes(name));
    return g;
  }

  // A QuilloLine output: "node.Port", or "node" for a node with one.
  ScenePort lineRef(const Json& j, const ScenePath& at) {
    const std::string ref = text(j, at);
    const int n = scene_.nodeIndex(ref.substr(0, ref.find('.')));
    // A bare node name needs one QuilloLine output, not one output in all: the node may have other
    // outputs beside it, which portRef would reject as ambiguous.
    if (n >= 0 && ref.find('.') == std::string::npos) {
      std::vector<const PortDef*> lineOuts;
      for (const PortDef& p : scene_.nodes[n].def->outputs)
        if (isLinePort(p)) lineOuts.push_back(&p);
      if (lineOuts.size() == 1) return {n, lineOuts[0]->id};
      at.fail(scene_.nodes[n].name + " (" + scene_.nodes[n].type + ") has no QuilloLine output");
    }
    // Takes the dotted form and also unknown node names, for which portRef words the error.
    const ScenePort p = portRef(j, at, true);
    if (!isLinePort(*scene_.nodes[p.node].def->output(p.port)))
      at.fail(portLabel(p, true) + " is not a QuilloLine output");
    return p;
  }

  // The record type alone is not enough: the port must also have structure 1 and context 1. An
  // array of QuilloLine records, with structure 2, is therefore neither drawn in an svg nor
  // written to JSON.
  static bool isLinePort(const PortDef& p) {
    return p.customTypes.size() == 1 && p.customTypes[0] == "QuilloLine" && p.structure == 1 &&
           p.context == 1;
  }

  // Takes a whole node name. "node.Port" is refused here, since no node name contains a dot.
  int nodeRef(const Json& j, const ScenePath& at) {
    const std::string name = text(j, at);
    const int n = scene_.nodeIndex(name);
    if (n < 0) at.fail("no node named " + inQuotes(name));
    return n;
  }

  // A side that is not given stays 0, which camera() takes as "not stated" and fills in from the
  // camera's aspect. Given sides start at 1, so 0 cannot be confused with a stated size.
  void size(const Json& o, const ScenePath& at, SceneOutput& out) {
    if (o.contains("width"))
      out.width = static_cast<int>(integer(o["width"], at.key("width"), 1, 4096));
    if (o.contains("height"))
      out.height = static_cast<int>(integer(o["height"], at.key("height"), 1, 4096));
  }

  // A width of lines in pixels.
  static double lineWidth(const Json& j, const ScenePath& at) {
    // Serves "lineWidth" of a png and "strokeWidth" of an svg. The negated test also refuses NaN;
    // a width of exactly kMaxLineWidth is accepted.
    const double v = number(j, at);
    if (!(v > 0 && v <= kMaxLineWidth))
      at.fail("expected a width in pixels above 0 and at most " +
              std::to_string(static_cast<int>(kMaxLineWidth)));
    return v;
  }

  void outputs() {
    if (!j_.contains("outputs")) return;
    const Json& list = j_["outputs"];
    const ScenePath at = top_.key("outputs");
    if (!list.is_array()) at.fail("expected an array of outputs");
    // Catches two outputs that would overwrite each other's file. Default names count too: two svg
    // outputs without "file" both become "lines.svg", and the second is refused until it names a
    // file.
    std::map<std::string, std::string> files;  // file -> path of the output writing it
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath o = at.index(i);
      const Json& j = list[i];
      checkObject(j, o);
      if (!j.contains("type")) o.fail("an output needs a \"type\" (png, svg, obj, json or log)");
      const std::string type = text(j["type"], o.key("type"));
      SceneOutput out;
      out.path = o.path();
      std::string defaultFile;
      if (type == "png") {
        defaultFile = pngOutput(j, o, out);
      } else if (type == "svg") {
        defaultFile = svgOutput(j, o, out);
      } else if (type == "obj") {
        defaultFile = objOutput(j, o, out);
      } else if (type == "json") {
        defaultFile = jsonOutput(j, o, out);
      } else if (type == "log") {
        defaultFile = logOutput(j, o, out);
      } else {
        o.key("type").fail("unknown output type " + inQuotes(type) +
                           " (png, svg, obj, json or log)");
      }
      out.file = j.contains("file") ? text(j["file"], o.key("file")) : defaultFile;
      // The default is checked like a given name, because the obj and json defaults are built from
      // a node's name, which the scene chooses.
      checkFile(out.file, o.key("file"));
      // emplace leaves an existing entry alone, so on a clash it->second is still the path of the
      // earlier output.
      auto [it, fresh] = files.emplace(out.file, out.path);
      if (!fresh)
        o.key("file").fail(inQuotes(out.file) + " is written by " + it->second + " already");
      scene_.outputs.push_back(std::move(out));
    }
  }

  // "hidden" and "occluders" of a picture.
  void hiddenLines(const Json& j, const ScenePath& o, HiddenLines byDefault, SceneOutput& out) {
    // The caller passes the default, as it differs by kind: Show for png and Remove for svg.
    out.hidden = byDefault;
    if (j.contains("hidden")) {
      const std::string mode = text(j["hidden"], o.key("hidden"));
      bool known = false;
      // Compares with the names hiddenLinesName gives, so the words a scene may use stay the same
      // as those used elsewhere for the enum.
      for (HiddenLines h : {HiddenLines::Remove, HiddenLines::Dashed, HiddenLines::Show})
        if (mode == hiddenLinesName(h)) out.hidden = h, known = true;
      if (!known)
        o.key("hidden").fail("unknown way to draw hidden lines " + inQuotes(mode) +
                             " (remove, dashed or show)");
    }
    if (!j.contains("occluders")) return;
    // Set as soon as the key is present. An empty list therefore means that nothing hides lines,
    // while leaving the key out means that every geometry a node reads does.
    out.occludersGiven = true;
    const Json& list = j["occluders"];
    const ScenePath at = o.key("occluders");
    if (!list.is_array())
      at.fail("expected an array of geometry names and QuilloMesher or QuilloLighter nodes");
    for (size_t k = 0; k < list.size(); ++k) {
      const ScenePath s = at.index(k);
      const std::string name = text(list[k], s);
      // Geometries are looked up before nodes, so where both share a name the geometry is taken.
      if (scene_.geometryIndex(name) >= 0) {
        out.occluderGeometries.push_back(scene_.geometryIndex(name));
      } else if (scene_.nodeIndex(name) >= 0) {
        const SceneNode& n = scene_.nodes[scene_.nodeIndex(name)];
        // The two output names are what makes a node usable as a mesh here; its type is not
        // compared, so any node type with both outputs will do.
        if (!n.def->outputByName("Vertices") || !n.def->outputByName("Polygons"))
          s.fail(inQuotes(name) + " (" + n.type + ") makes no mesh that could hide lines");
        out.occluderNodes.push_back(scene_.nodeIndex(name));
      } else {
        s.fail("no geometry or node named " + inQuotes(name));
      }
    }
  }

  // One reader per output kind: each checks the kind's keys, fills `out` and returns the file
  // name used when the output gives none.

  std::string pngOutput(const Json& j, const ScenePath& o, SceneOutput& out) {
    checkKeys(j, o,
              {"type", "file", "width", "height", "lineWidth", "show", "selected", "hidden",
               "occluders"});
    // picture_ lives in the parser and so remembers a png from an earlier entry of the list; a
    // local flag would be lost between calls.
    if (picture_) o.fail("a scene writes one viewport picture (outputs already has a png)");
    picture_ = true;
    out.kind = OutputKind::Png;
    size(j, o, out);
    hiddenLines(j, o, HiddenLines::Show, out);
    if (j.contains("lineWidth")) out.lineWidth = lineWidth(j["lineWidth"], o.key("lineWidth"));
    if (j.contains("show")) {
      // As with occluders, an empty "show" differs from none: the picture then shows no meshes
      // instead of every geometry a node reads.
      out.showGiven = true;
      const Json& show = j["show"];
      if (!show.is_array()) o.key("show").fail("expected an array of geometry and node names");
      for (size_t k = 0; k < show.size(); ++k) {
        const ScenePath s = o.key("show").index(k);
        const std::string name = text(show[k], s);
        if (scene_.geometryIndex(name) >= 0) {
          out.showGeometries.push_back(scene_.geometryIndex(name));
        } else if (scene_.nodeIndex(name) >= 0) {
          const SceneNode& n = scene_.nodes[scene_.nodeIndex(name)];
          if (!n.def->outputByName("Vertices") || !n.def->outputByName("Polygons"))
            s.fail(inQuotes(name) + " (" + n.type +
                   ") has no Vertices and Polygons outputs to show");
          out.showNodes.push_back(scene_.nodeIndex(name));
        } else {
          s.fail("no geometry or node named " + inQuotes(name));
        }
      }
    }
    // Must be read after "show", because a node can be selected only if showNodes already has it.
    // A geometry is accepted without that condition.
    if (j.contains("selected")) {
      const Json& sel = j["selected"];
      if (!sel.is_array()) o.key("selected").fail("expected an array of geometry and node names");
      for (size_t k = 0; k < sel.size(); ++k) {
        const ScenePath s = o.key("selected").index(k);
        const std::string name = text(sel[k], s);
        if (scene_.geometryIndex(name) >= 0) {
          out.selected.push_back(scene_.geometryIndex(name));
        } else if (scene_.nodeIndex(name) >= 0 &&
                   std::find(out.showNodes.begin(), out.showNodes.end(), scene_.nodeIndex(name)) !=
                       out.showNodes.end()) {
          out.selectedNodes.push_back(scene_.nodeIndex(name));
        } else {
          s.fail("no geometry named " + inQuotes(name) + ", nor a node listed in \"show\"");
        }
      }
    }
    return "view.png";
  }

  std::string svgOutput(const Json& j, const ScenePath& o, SceneOutput& out) {
    checkKeys(j, o,
              {"type", "file", "width", "height", "strokeWidth", "lines", "hidden", "occluders",
               "strokes"});
    out.kind = OutputKind::Svg;
    size(j, o, out);
    // An svg removes hidden lines unless told otherwise, so its occluders matter even when the
    // scene never mentions "hidden".
    hiddenLines(j, o, HiddenLines::Remove, out);
    if (j.contains("strokes")) {
      const std::string mode = text(j["strokes"], o.key("strokes"));
      if (mode == strokesName(Strokes::Joined))
        out.strokes = Strokes::Joined;
      else if (mode == strokesName(Strokes::Lines))
        out.strokes = Strokes::Lines;
      else
        o.key("strokes").fail("unknown way to draw strokes " + inQuotes(mode) +
                              " (expected \"joined\" or \"lines\")");
    }
    if (j.contains("strokeWidth"))
      out.strokeWidth = lineWidth(j["strokeWidth"], o.key("strokeWidth"));
    // There is no default set of lines: the key is required and must list at least one output. The
    // listed order is kept, as it is the order of drawing.
    if (!j.contains("lines"))
      o.fail("an svg output needs \"lines\": the QuilloLine outputs to draw");
    const Json& lines = j["lines"];
    if (!lines.is_array() || lines.empty())
      o.key("lines").fail("expected an array of QuilloLine outputs (\"node\" or \"node.Port\")");
    for (size_t k = 0; k < lines.size(); ++k)
      out.lines.push_back(lineRef(lines[k], o.key("lines").index(k)));
    return "lines.svg";
  }

  std::string objOutput(const Json& j, const ScenePath& o, SceneOutput& out) {
    checkKeys(j, o, {"type", "file", "node"});
    out.kind = OutputKind::Obj;
    if (!j.contains("node")) o.fail("an obj output needs the \"node\" whose mesh it writes");
    // The node is stored before its outputs are checked, which does no harm on failure: the
    // exception discards `out` together with the scene.
    out.node = nodeRef(j["node"], o.key("node"));
    const SceneNode& n = scene_.nodes[out.node];
    if (!n.def->outputByName("Vertices") || !n.def->outputByName("Polygons"))
      o.key("node").fail(inQuotes(n.name) + " (" + n.type +
                         ") has no Vertices and Polygons outputs; obj outputs write "
                         "QuilloMesher and QuilloLighter meshes");
    return n.name + ".obj";
  }

  std::string jsonOutput(const Json& j, const ScenePath& o, SceneOutput& out) {
    checkKeys(j, o, {"type", "file", "node", "ports"});
    out.kind = OutputKind::Json;
    if (!j.contains("node")) o.fail("a json output needs the \"node\" whose outputs it writes");
    out.node = nodeRef(j["node"], o.key("node"));
    const SceneNode& n = scene_.nodes[out.node];
    // Without "ports" every output that has a JSON form is written, in the order of the node's
    // definition; other record outputs are left out silently. Naming one of those in "ports" is an
    // error instead, since the scene then asked for it.
    if (!j.contains("ports")) {
      for (const PortDef& p : n.def->outputs)
        if (!p.isCustom() || isLinePort(p)) out.ports.push_back(p.id);
      return n.name + ".json";
    }
    const Json& ports = j["ports"];
    if (!ports.is_array() || ports.empty())
      o.key("ports").fail("expected an array of output port names");
    for (size_t k = 0; k < ports.size(); ++k) {
      const ScenePath pk = o.key("ports").index(k);
      // text() has already established that the entry is a string, so the get<std::string>() in
      // the message below cannot throw a JSON error.
      const PortDef* p = n.def->outputByName(text(ports[k], pk));
      if (!p)
        pk.fail(n.type + " has no output port " + inQuotes(ports[k].get<std::string>()) +
                " (outputs: " + joined(portNames(n.def->outputs)) + ")");
      if (p->isCustom() && !isLinePort(*p))
        pk.fail(p->name + " carries " + p->customTypes[0] + " records, which have no JSON form");
      out.ports.push_back(p->id);
    }
    return n.name + ".json";
  }

  // Needs nothing but a file name. A second log output must state one, because both would
  // otherwise use "host.log".
  static std::string logOutput(const Json& j, const ScenePath& o, SceneOutput& out) {
    checkKeys(j, o, {"type", "file"});
    out.kind = OutputKind::Log;
    return "host.log";
  }

  // outputNameFault describes what is wrong with a name, or returns an empty text when it finds
  // nothing.
  static void checkFile(const std::string& file, const ScenePath& at) {
    const std::string fault = outputNameFault(file);
    if (!fault.empty()) at.fail(fault);
  }

  // Numbered file names are longer than the names written; the longest must fit too.
  void checkFrameFileNames() const {
    // Frame numbers only grow longer, so testing the last frame covers the rest: with 12 frames
    // "view.png" is tested with the number 0012. frames() leaves at least one frame, so size() - 1
    // cannot wrap around.
    const bool numbered = scene_.numberedFiles();
    for (const SceneOutput& o : scene_.outputs)
      checkFile(frameFileName(o.file, scene_.frames.size() - 1, numbered),
                ScenePath(scene_.file, o.path).key("file"));
  }

  // Works in three stages: merge the given values over defaults, let frameCamera place the camera
  // if asked, then derive the picture sizes still missing from the final aspect.
  void camera() {
    CameraMotion given;
    const ScenePath at = top_.key("camera");
    const bool stated = j_.contains("camera");
    // An orbit is refused for the scene camera, which has no motion to describe; the framing keys
    // are allowed here and in no other camera.
    if (stated) given = cameraMotion(j_["camera"], at, false, true);
    LookAt base;
    // Without an aspect, the picture's proportions; else 4:3.
    double aspect = 4.0 / 3.0;
    for (const SceneOutput& o : scene_.outputs)
      if ((o.kind == OutputKind::Png || o.kind == OutputKind::Svg) && o.width && o.height) {
        // The first picture with both sides given decides: 1920 by 1080 gives 1.78. The conversion
        // to double comes before the division, which in integers would give 1.
        aspect = double(o.width) / o.height;
        break;
      }
    base.aspect = aspect;
    base.nearDist = 0.1;
    base.farDist = 1000;
    // Applied before framing, because frameCamera reads the up vector from scene_.camera and
    // adjusts the camera in place.
    scene_.camera = given.apply(base);
    // A scene without a camera passes an empty object, so that frameCamera can test for keys in
    // the same way, and the top of the file as the place to blame.
    frameCamera(given, stated ? j_["camera"] : Json::object(), stated ? at : top_);
    // Must stay ahead of the loop below, which divides by the aspect: afterwards it is known to be
    // above 0.
    checkCamera(scene_.camera, at);
    for (SceneOutput& o : scene_.outputs) {
      if (o.kind != OutputKind::Png && o.kind != OutputKind::Svg) continue;
      // With neither side given the width becomes 640 first, and the next step derives the height:
      // 480 at 4:3. A single given side yields the other the same way, held between 1 and 4096 as
      // stated sizes are. Two given sides are kept even if the camera's aspect differs.
      if (!o.width && !o.height) o.width = 640;
      if (!o.height)
        o.height = std::clamp(int(std::lround(o.width / scene_.camera.aspect)), 1, 4096);
      if (!o.width)
        o.width = std::clamp(int(std::lround(o.height * scene_.camera.aspect)), 1, 4096);
    }
  }

  // "frame": true (every geometry) or a list of geometry names places the camera; so does a
  // scene without a camera, when it has geometries.
  void frameCamera(const CameraMotion& given, const Json& j, const ScenePath& at) {
    // Pointers into scene_.geometries, valid because that list is complete by now and no longer
    // grows. framedIndex runs in step with it and gives back the scene index for messages.
    std::vector<const Mesh*> framed;
    std::vector<int> framedIndex;  // the geometry of each framed mesh
    const bool stated = j.contains("frame");
    if (stated && !j["frame"].is_boolean()) {
      const ScenePath f = at.key("frame");
      // "frame" may be a boolean or a non-empty list. An empty list is refused, as it would ask
      // for framing and name nothing to frame.
      if (!j["frame"].is_array() || j["frame"].empty())
        f.fail("expected true, false or a list of geometry names");
      for (size_t i = 0; i < j["frame"].size(); ++i) {
        const std::string name = text(j["frame"][i], f.index(i));
        const int g = scene_.geometryIndex(name);
        if (g < 0) f.index(i).fail("no geometry named " + inQuotes(name));
        framed.push_back(&scene_.geometries[g].mesh);
        framedIndex.push_back(g);
      }
    } else if (stated ? j["frame"].get<bool>() : !j_.contains("camera")) {
      for (const SceneGeometry& g : scene_.geometries) {
        // Every geometry is added here, so the number of meshes gathered so far equals the index
        // of the next one.
        framedIndex.push_back(static_cast<int>(framed.size()));
        framed.push_back(&g.mesh);
      }
      // An explicit "frame": true without geometries is a mistake in the scene. A scene that has
      // neither camera nor geometries just keeps the default camera.
      if (stated && framed.empty()) at.key("frame").fail("the scene has no geometries to frame");
    }
    if (framed.empty()) {
      // Reached when nothing is framed, also with "frame": false. A direction would then have no
      // effect, so it is refused instead of ignored.
      if (j.contains("direction")) at.key("direction").fail("a direction needs \"frame\"");
      return;
    }
    if (given.position || given.target) {
      at.fail("\"frame\" places the camera: give no position or target with it");
    }
    Framing framing;
    framing.up = {scene_.camera.up[0], scene_.camera.up[1], scene_.camera.up[2]};
    // Without a direction a three-quarter view is taken, computed from the up vector so that it
    // suits scenes with y up and with z up.
    framing.direction = j.contains("direction") ? vec3(j["direction"], at.key("direction"))
                                                : threeQuarterDirection(framing.up);
    // These flags carry what scene_.camera can no longer tell: after merging, a near of 0.1 that
    // the scene stated looks the same as the default 0.1.
    framing.fovGiven = given.fov.has_value();
    framing.nearGiven = given.nearDist.has_value();
    framing.farGiven = given.farDist.has_value();
    scene_.cameraFramed = true;
    // The call below changes the camera in place; this copy is the common starting point for
    // trying each geometry alone.
    const LookAt before = scene_.camera;
    try {
      // The qualification is needed: inside the class the plain name means this member function,
      // which hides the free function in qhost.
      qhost::frameCamera(scene_.camera, framed, framing);
    } catch (const std::invalid_argument& e) {
      (j.contains("direction") ? at.key("direction") : at).fail(e.what());
    }
    if (framable(scene_.camera)) return;
    // The camera was placed for the geometries: one of them is too large, too far or too small
    // for any camera, and it is that geometry the message names, not the camera.
    for (size_t k = 0; k < framed.size(); ++k) {
      LookAt alone = before;
      try {
        qhost::frameCamera(alone, {framed[k]}, framing);
      } catch (const std::invalid_argument&) {
        // Framing that throws for this mesh does not show that its size or place is at fault, so
        // the search goes on with the next one.
        continue;
      }
      // If each geometry can be framed alone, the loop ends without an error and checkCamera,
      // called next in camera(), judges the camera made for all of them.
      if (framable(alone)) continue;
      const SceneGeometry& g = scene_.geometries[static_cast<size_t>(framedIndex[k])];
      // The largest absolute coordinate, put in the message so that the reader sees how far out
      // the geometry lies.
      double reach = 0;
      for (double c : g.mesh.positions) reach = std::max(reach, std::fabs(c));
      top_.key("geometries")
          .index(static_cast<size_t>(framedIndex[k]))
          .fail("the geometry " + inQuotes(g.name) + " (coordinates up to " +
                meshread::numberText(reach) +
                ") is too large, too far or too small for a camera to frame it; give the camera "
                "a position and target");
    }
  }

  // Whether a framed camera has a usable depth range and place.
  static bool framable(const LookAt& c) {
    // Answers with a bool where checkCamera throws, so that frameCamera can try several cameras.
    // It also requires finite positions and a finite far distance, which huge coordinates can
    // spoil; the aspect is not tested, since checkCamera still follows.
    for (int a = 0; a < 3; ++a)
      if (!std::isfinite(c.position[a]) || !std::isfinite(c.target[a])) return false;
    if (!(std::isfinite(c.farDist) && c.nearDist > 0 && c.farDist > c.nearDist && c.fov > 0 &&
          c.fov < 180))
      return false;
    try {
      cameraMatrix(c);
    } catch (const std::invalid_argument&) {
      return false;
    }
    return true;
  }

  GeometryMotion geometryMotion(const Json& j, const ScenePath& at) {
    checkKeys(j, at, {"translate", "rotate", "scale", "pivot"});
    // Starts as the identity, so keys left out change nothing. A pivot by itself moves nothing
    // either: it only matters together with a rotation or a scale.
    GeometryMotion m;
    if (j.contains("translate")) copy3(vec3(j["translate"], at.key("translate")), m.translate);
    if (j.contains("rotate")) rotation(j["rotate"], at.key("rotate"), m.axis, m.degrees);
    if (j.contains("scale")) copy3(scale3(j["scale"], at.key("scale")), m.scale);
    if (j.contains("pivot")) copy3(vec3(j["pivot"], at.key("pivot")), m.pivot);
    return m;
  }

  // The camera and geometry motions of one frame object (`values` only for listed frames).
  SceneFrame frame(const Json& j, const ScenePath& at, bool listed) {
    // "values" belongs to listed frames and "count" to the object form. The object form has no
    // values because its single motion is spread over all frames, and port values are not blended.
    std::vector<std::string> keys = {"camera", "geometries"};
    if (listed)
      keys.push_back("values");
    else
      keys.push_back("count");
    checkKeys(j, at, keys);
    SceneFrame f;
    // Makes one entry per geometry, as SceneFrame promises; those the frame does not mention stay
    // the identity.
    f.geometries.resize(scene_.geometries.size());
    if (j.contains("camera")) f.camera = cameraMotion(j["camera"], at.key("camera"), true);
    if (j.contains("geometries")) {
      const ScenePath g = at.key("geometries");
      checkObject(j["geometries"], g);
      for (const auto& item : j["geometries"].items()) {
        const int index = scene_.geometryIndex(item.key());
        if (index < 0) g.key(item.key()).fail("no geometry named " + inQuotes(item.key()));
        f.geometries[index] = geometryMotion(item.value(), g.key(item.key()));
      }
    }
    if (listed && j.contains("values")) {
      const ScenePath v = at.key("values");
      checkObject(j["values"], v);
      for (const auto& item : j["values"].items()) {
        const ScenePath vk = v.key(item.key());
        const size_t dot = item.key().find('.');
        // The short form "node" that connections allow is not accepted here; the port has to be
        // spelled out.
        if (dot == std::string::npos) vk.fail("name the input as \"node.Port\"");
        const int n = scene_.nodeIndex(item.key().substr(0, dot));
        if (n < 0) vk.fail("no node named " + inQuotes(item.key().substr(0, dot)));
        SceneNode& node = scene_.nodes[n];
        const std::string port = item.key().substr(dot + 1);
        // A null result is let through on purpose: the two tests below skip it, and setValue then
        // reports the unknown input with the list of valid ones.
        const PortDef* p = node.def->inputByName(port);
        if (p && connected(n, p->id))
          vk.fail(node.name + "." + port + " is connected; it takes no value");
        // Besides giving a clearer message, this keeps setValue from rebinding the geometry in the
        // node itself, which would change every frame and not just this one.
        if (p && p->arrayType() == 1024u)
          vk.fail("frames move geometries through \"geometries\", not by giving another one");
        // setValue keys its results by port alone, so they go to a temporary map first and are
        // then filed under node and port, as frame values need.
        std::map<uint32_t, SceneValue> one;
        setValue(node, port, item.value(), vk, one);
        for (auto& [id, value] : one) f.values[{n, id}] = std::move(value);
      }
    }
    return f;
  }

  // Accepts four forms: no key for a single frame, a number for that many unchanged frames, an
  // object with "count" for one motion spread evenly, and a list with each frame written out. All
  // leave at least one frame.
  void frames() {
    const ScenePath at = top_.key("frames");
    if (!j_.contains("frames")) {
      SceneFrame f;
      f.geometries.resize(scene_.geometries.size());
      scene_.frames.push_back(f);
    } else if (j_["frames"].is_number()) {
      const int64_t n = integer(j_["frames"], at, 1, 100000);
      SceneFrame f;
      f.geometries.resize(scene_.geometries.size());
      scene_.frames.assign(static_cast<size_t>(n), f);
    } else if (j_["frames"].is_object()) {
      const Json& j = j_["frames"];
      if (!j.contains("count")) at.fail("frames given as an object need a \"count\"");
      const int64_t n = integer(j["count"], at.key("count"), 1, 100000);
      // The motion is read and checked once, then copied for each frame, so a fault in it is
      // reported once and without a frame index.
      const SceneFrame motion = frame(j, at, false);
      for (int64_t i = 0; i < n; ++i) {
        SceneFrame f = motion;
        // Runs from 0 at the first frame to 1 at the last: five frames get 0, 0.25, 0.5, 0.75 and
        // 1. A count of 1 gives 0, which avoids dividing by zero and shows the scene as written.
        f.fraction = n > 1 ? double(i) / double(n - 1) : 0.0;
        // Geometry motions are stored already scaled, while the camera motion stays whole and is
        // scaled by apply() with f.fraction. Applying the fraction to the geometries again during
        // the run would count it twice. A scale of 3 becomes 2 at the fraction 0.5.
        for (GeometryMotion& g : f.geometries) g = g.scaledBy(f.fraction);
        scene_.frames.push_back(std::move(f));
      }
    } else if (j_["frames"].is_array()) {
      const Json& list = j_["frames"];
      if (list.empty()) at.fail("expected at least one frame");
      // The same bound as for a count, tested before any entry is read.
      if (list.size() > 100000) at.fail("at most 100000 frames");
      for (size_t i = 0; i < list.size(); ++i)
        scene_.frames.push_back(frame(list[i], at.index(i), true));
    } else {
      at.fail("expected a frame count, an object with \"count\", or an array of frames");
    }
    // Every frame's camera must be usable; say which frame breaks it.
    for (size_t i = 0; i < scene_.frames.size(); ++i) {
      const SceneFrame& f = scene_.frames[i];
      // A list has an entry to blame for each frame; in the other forms the frames share one
      // camera entry, or have none.
      const ScenePath where = j_.contains("frames") && j_["frames"].is_array()
                                  ? at.index(i).key("camera")
                                  : at.key("camera");
      // The merged camera is tested, not the values a frame gives: a frame that moves only the
      // near distance may still pass the scene's far distance.
      const LookAt c = f.camera.apply(scene_.camera, f.fraction);
      try {
        checkCamera(c, where);
      } catch (const SceneError& e) {
        // In the object form the path is the same for every frame, so the frame's number is added,
        // counted from 1 as in file names. In a list the path already holds the index.
        throw SceneError(std::string(e.what()) + (j_["frames"].is_object()
                                                      ? " (at frame " + std::to_string(i + 1) + ")"
                                                      : ""));
      }
    }
  }

  // Like reg_, a reference and not a copy: the document must stay alive until run() returns.
  const Json& j_;
  ScenePath top_;
  const Registration& reg_;
  Scene scene_;
  MemoryBudget budget_;
  bool picture_ = false;  // the scene has a png output already
};

}  // namespace

Scene parseScene(const std::string& text, const std::string& file, const std::string& baseDir,
                 const Registration& registration, const SceneLimits& limits) {
  // The document is a local that outlives the Parser below. The returned Scene must not refer into
  // it, as it is gone once this function returns.
  const Json j = parseJsonText(text, file);
  // Must come before the Parser, whose steps look up keys and so count on an object at the top.
  if (!j.is_object()) ScenePath(file).fail("expected an object at the top of the scene");
  return Parser(j, file, baseDir, registration, limits).run();
}

Scene loadScene(const std::string& path, const Registration& registration,
                const SceneLimits& limits) {
  // The path is taken apart: the bare file name appears in messages, and the directory is where
  // the scene's mesh files are looked for, whatever the current directory is.
  return parseScene(readText(path, "scene file"), fileName(path), directoryOf(path), registration,
                    limits);
}

LookAt parseCamera(const nlohmann::ordered_json& j, const ScenePath& at, const LookAt& base) {
  checkObject(j, at);
  // Neither an orbit nor framing is accepted here, as there is no motion and there are no
  // geometries to frame. The check follows the merge, so a value taken from `base` can also make
  // the result fail.
  const LookAt c = cameraMotion(j, at, false).apply(base);
  checkCamera(c, at);
  return c;
}

SceneValue parseNodeValue(const Scene& scene, int node, const std::string& port,
                          const nlohmann::ordered_json& j, const ScenePath& at,
                          std::vector<std::string>& warnings) {
  // `node` must be a valid index. A wrong one, -1 included since the cast makes it huge, throws
  // std::out_of_range and not SceneError.
  const SceneNode& n = scene.nodes.at(static_cast<size_t>(node));
  const PortDef* p = inputNamed(*n.def, port);
  if (!p) at.fail(n.type + " has no input port " + inQuotes(port));
  // Geometry inputs and record inputs are refused before portValue is called; setValue, by
  // contrast, binds a geometry by name.
  if (p->arrayType() == 1024u || p->isCustom())
    at.fail(n.name + "." + port + " takes no value here");
  for (const SceneConnection& c : scene.connections)
    if (c.toNode == node && c.toPort == p->id)
      at.fail(n.name + "." + port + " is connected; it takes no value");
  // The same rule as Parser::fixedElements: -1 while a generator node decides the count. The two
  // must agree, or a value could be accepted here and refused in the scene file.
  const int64_t elements =
      scene.elementGenerator >= 0 ? -1 : static_cast<int64_t>(scene.elementCount);
  SceneValue v = portValue(j, *p, at, elements);
  // The scene is const and stays unchanged: the value is returned and the warning goes to the
  // caller's list, not to scene.warnings.
  warnOutsideRange(n, *p, v, at, warnings);
  return v;
}

}  // namespace qhost
