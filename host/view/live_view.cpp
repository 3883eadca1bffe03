// The live view: controls, requests, pictures and scene files.
#include "host/view/live_view.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "host/mesh/mesh_gen.h"
#include "host/runtime/registry.h"
#include "host/scene/framing.h"
#include "host/scene/json_readers.h"

namespace qhost {

using Json = nlohmann::ordered_json;
using sceneread::checkKeys;
using sceneread::inQuotes;
using sceneread::integer;
using sceneread::joined;
using sceneread::text;

namespace {

// The line nodes whose QuilloLine outputs a picture of a scene without an svg output draws.
const std::set<std::string> kLineNodes = {"QuilloSilhouette", "QuilloCrease", "QuilloBoundary",
                                          "QuilloCluster", "QuilloIntersection"};
// QuilloGetData's inputs the camera feeds unless the scene sets them.
const std::set<std::string> kCameraInputs = {"CameraGlobal", "CameraFov", "CameraAspect",
                                             "CameraNear", "CameraFar"};

Json vec(const double* v) {
  return Json::array({v[0], v[1], v[2]});
}

// The label doubles as a key: describe sends it to the page, and parse finds the lines a request
// asks for by comparing with the same string.
std::string lineLabel(const Scene& scene, const ScenePort& p) {
  const SceneNode& n = scene.nodes[static_cast<size_t>(p.node)];
  return n.name + "." + n.def->output(p.port)->name;
}

// Scans every connection. The constructor uses it to leave out inputs that get their value from
// another node.
bool connected(const Scene& scene, int node, uint32_t port) {
  for (const SceneConnection& c : scene.connections)
    if (c.toNode == node && c.toPort == port) return true;
  return false;
}

// Adds the picture a view draws when the scene writes no svg: every line node's lines, hidden
// lines removed, the size of its png when it has one.
void addPicture(Json& document, const std::string& file) {
  // On a document without outputs this adds a null entry, which the loops below treat as empty and
  // the final push_back turns into an array.
  Json& outputs = document["outputs"];
  if (!outputs.is_array() && !outputs.is_null()) return;  // the parser names the fault
  // One svg output of the scene's own is enough to keep the document's outputs as they are.
  for (const Json& o : outputs)
    if (o.is_object() && o.value("type", "") == "svg") return;
  // Names are copied as they stand, unchecked, because parseScene reads the finished document
  // afterwards.
  Json lines = Json::array();
  if (document.contains("nodes") && document["nodes"].is_array())
    for (const Json& n : document["nodes"])
      if (n.is_object() && n.contains("type") && n["type"].is_string() &&
          kLineNodes.count(n["type"].get<std::string>()) && n.contains("name"))
        lines.push_back(n["name"]);
  if (lines.empty())
    throw SceneError(file + ": the scene has no line nodes (" +
                     joined({kLineNodes.begin(), kLineNodes.end()}) + ") to view");
  Json svg = {{"type", "svg"}, {"file", "view.svg"}, {"lines", lines}};
  for (const Json& o : outputs)
    if (o.is_object() && o.value("type", "") == "png") {
      // Only the sizes the png gives are copied: a png with a width of 800 and no height leaves
      // the svg's height to the parser.
      for (const char* key : {"width", "height"})
        if (o.contains(key)) svg[key] = o[key];
      // The first png decides, even when it gives no size and a later one does.
      break;
    }
  outputs.push_back(svg);
}

// Mesh files named relative to the scene, by absolute path: a scene file saved elsewhere reads
// the same meshes.
void absoluteFiles(Json& geometry, const std::string& baseDir) {
  // Calls itself for the parts of a merge, so files in merges within merges are rewritten too.
  // Entries of an unexpected type are left as they are.
  if (!geometry.is_object()) return;
  if (geometry.contains("file") && geometry["file"].is_string()) {
    std::filesystem::path p = geometry["file"].get<std::string>();
    // With baseDir "scenes" and the working directory /work, "../parts/a.obj" becomes
    // /work/parts/a.obj. A path that is already absolute is kept unchanged.
    if (p.is_relative())
      geometry["file"] =
          std::filesystem::absolute(std::filesystem::path(baseDir) / p).lexically_normal().string();
  }
  if (geometry.contains("merge") && geometry["merge"].is_array())
    for (Json& part : geometry["merge"]) absoluteFiles(part, baseDir);
}

// Writes every part of the motion, including those that change nothing, so the scene file does not
// lean on defaults.
Json motionJson(const GeometryMotion& m) {
  Json j = Json::object();
  j["pivot"] = vec(m.pivot);
  j["scale"] = vec(m.scale);
  j["rotate"] = {{"axis", vec(m.axis)}, {"degrees", m.degrees}};
  j["translate"] = vec(m.translate);
  return j;
}

}  // namespace

Json cameraJson(const LookAt& c) {
  return {
      {"position", vec(c.position)}, {"target", vec(c.target)}, {"up", vec(c.up)}, {"fov", c.fov},
      {"aspect", c.aspect},          {"near", c.nearDist},      {"far", c.farDist}};
}

// What parse makes of a request. The change is what draw takes; the labels and the values as given
// are kept beside it because sceneFile writes them back as JSON.
struct LiveView::Request {
  LiveScene::Change change;
  std::vector<std::string> lines;            // labels, in the picture's order
  std::vector<std::pair<int, Json>> values;  // control index, value as given
};

LiveView::LiveView(Json document, const std::string& file, const std::string& baseDir, HostApp& app,
                   Plugin& plugin, const SceneLimits& limits)
    : document_(std::move(document)) {
  // Must come before addPicture, which looks up keys and would fail on an array or a number with
  // an error of the JSON library instead of one naming the file.
  if (!document_.is_object()) ScenePath(file).fail("expected an object at the top of the scene");
  addPicture(document_, file);
  scene_ = parseScene(document_.dump(), file, baseDir, plugin.registration(), limits);
  // The scene is parsed by now, so this alters only the document that sceneFile copies.
  if (document_.contains("geometries") && document_["geometries"].is_array())
    for (Json& g : document_["geometries"]) absoluteFiles(g, baseDir);
  // The index is used twice: on the parsed outputs and, in sceneFile, on the document's "outputs"
  // array. Both must therefore keep the same order.
  for (size_t i = 0; i < scene_.outputs.size(); ++i)
    if (scene_.outputs[i].kind == OutputKind::Svg) {
      outputIndex_ = i;
      break;
    }

  // Collects the controls in node order, then input order. Each test below drops an input the page
  // could not usefully set, and a control is added only after passing them all.
  for (size_t n = 0; n < scene_.nodes.size(); ++n) {
    const SceneNode& node = scene_.nodes[n];
    for (const PortDef& p : node.def->inputs) {
      if (p.isCustom() || p.structure != 1 || p.context != 1) continue;
      if (p.dataType != 1 && p.dataType != 2 && p.dataType != 4) continue;
      if (connected(scene_, static_cast<int>(n), p.id)) continue;
      auto given = node.values.find(p.id);
      // A camera input becomes a control only when the scene sets it; otherwise the camera
      // supplies its value.
      if (node.type == "QuilloGetData" && kCameraInputs.count(p.name) && given == node.values.end())
        continue;
      const quillo::PortInfo* doc = inputInfo(node.type, p);
      // The wording of the port documentation decides here: an input whose text contains "has no
      // effect" gets no control, nor does one without documentation.
      if (!doc || std::string(doc->text).find("has no effect") != std::string::npos) continue;
      if (p.dataType != 1 && !doc->ranged) continue;
      ViewControl c;
      c.node = static_cast<int>(n);
      c.port = p.id;
      c.key = node.name + "." + p.name;
      c.kind = p.dataType == 1   ? ViewControl::Boolean
               : p.dataType == 2 ? ViewControl::Integer
                                 : ViewControl::Number;
      // The scene's own value comes first, then the port's default, then the 0 a ViewControl
      // starts with. A given value that is not a single piece of data drops the input.
      if (given != node.values.end()) {
        if (given->second.kind != SceneValue::kData || given->second.data.count != 1) continue;
        c.value = given->second.data.components(0).at(0);
      } else if (p.hasDefault) {
        c.value = p.defaultValue.AsDouble();
      }
      // Widening keeps the starting value valid: a documented range of 0 to 1 with a scene value
      // of 2.5 becomes 0 to 2.5. Without it, parse would refuse the scene's own value when the
      // page sends it back.
      c.min = c.kind == ViewControl::Boolean ? 0 : std::min(doc->min, c.value);
      c.max = c.kind == ViewControl::Boolean ? 1 : std::max(doc->max, c.value);
      c.unit = doc->unit;
      c.text = doc->text;
      // Requests refer to controls by their position in this vector, so its order must not change
      // after construction.
      controls_.push_back(c);
    }
  }
  // Comes last because output() needs outputIndex_, which is set above.
  live_ = std::make_unique<LiveScene>(scene_, app, plugin, output());
}

LiveView::~LiveView() = default;

LookAt LiveView::cameraAt(size_t frame) const {
  // The index is not checked here. Callers pass 0 or a frame that parse has already held to the
  // scene's range.
  const SceneFrame& f = scene_.frames[frame];
  return f.camera.apply(scene_.camera, f.fraction);
}

Json LiveView::describe() const {
  const SceneOutput& o = output();
  Json lines = Json::array();
  for (const ScenePort& p : o.lines)
    lines.push_back({{"label", lineLabel(scene_, p)},
                     {"node", scene_.nodes[static_cast<size_t>(p.node)].name},
                     {"type", scene_.nodes[static_cast<size_t>(p.node)].type}});
  Json controls = Json::array();
  for (const ViewControl& c : controls_) {
    // Indexed by ViewControl::Kind, so the names must stay in the order of that enum.
    static const char* kKinds[] = {"boolean", "integer", "number"};
    Json j = {{"key", c.key},
              {"node", scene_.nodes[static_cast<size_t>(c.node)].name},
              {"port", scene_.nodes[static_cast<size_t>(c.node)].def->input(c.port)->name},
              {"kind", kKinds[c.kind]},
              {"value", c.kind == ViewControl::Boolean ? Json(c.value != 0) : Json(c.value)},
              {"text", c.text}};
    // Booleans go out without a range or unit, and parse makes no range check for them either.
    if (c.kind != ViewControl::Boolean) {
      j["min"] = c.min;
      j["max"] = c.max;
      j["unit"] = c.unit;
    }
    controls.push_back(j);
  }
  return {{"file", scene_.file},
          {"width", o.width},
          {"height", o.height},
          {"strokeWidth", o.strokeWidth},
          {"frames", scene_.frames.size()},
          {"camera", cameraJson(cameraAt(0))},
          {"hidden", hiddenLinesName(o.hidden)},
          {"lines", lines},
          {"controls", controls}};
}

LiveView::Request LiveView::parse(const Json& j) const {
  const ScenePath at("request");
  try {
    checkKeys(j, at, {"camera", "frame", "lines", "hidden", "values"});
    Request r;
    const size_t frames = scene_.frames.size();
    // Requests count frames from 1 and the code from 0: frame 3 is stored as 2. The lower bound of
    // 1 keeps the subtraction from wrapping around.
    if (j.contains("frame"))
      r.change.frame = static_cast<size_t>(
                           integer(j["frame"], at.key("frame"), 1, static_cast<int64_t>(frames))) -
                       1;
    // Read after the frame because that frame's camera is the base handed to parseCamera. A null
    // camera counts as none given.
    if (j.contains("camera") && !j["camera"].is_null())
      r.change.camera = parseCamera(j["camera"], at.key("camera"), cameraAt(r.change.frame));
    const SceneOutput& o = output();
    r.change.hidden = o.hidden;
    if (j.contains("hidden")) {
      const std::string mode = text(j["hidden"], at.key("hidden"));
      bool known = false;
      for (HiddenLines h : {HiddenLines::Remove, HiddenLines::Dashed, HiddenLines::Show})
        if (mode == hiddenLinesName(h)) r.change.hidden = h, known = true;
      if (!known)
        at.key("hidden").fail("unknown way to draw hidden lines " + inQuotes(mode) +
                              " (known: remove, dashed, show)");
    }
    std::vector<std::string> labels;
    for (const ScenePort& p : o.lines) labels.push_back(lineLabel(scene_, p));
    if (j.contains("lines")) {
      const Json& lines = j["lines"];
      if (!lines.is_array()) at.key("lines").fail("expected an array of line labels");
      // Collecting into a set drops repeats, and the loop over labels restores the picture's
      // order: asking for b, a, b of a picture that draws a, b, c gives a, b. An empty array is
      // accepted and selects no lines.
      std::set<std::string> asked;
      for (size_t k = 0; k < lines.size(); ++k) {
        const std::string label = text(lines[k], at.key("lines").index(k));
        if (std::find(labels.begin(), labels.end(), label) == labels.end())
          at.key("lines").index(k).fail("the picture draws no lines " + inQuotes(label) +
                                        " (it draws " + joined(labels) + ")");
        asked.insert(label);
      }
      for (size_t k = 0; k < labels.size(); ++k)
        if (asked.count(labels[k])) {
          r.lines.push_back(labels[k]);
          r.change.lines.push_back(o.lines[k]);
        }
    } else {
      r.lines = labels;
      r.change.lines = o.lines;
    }
    if (j.contains("values")) {
      const ScenePath v = at.key("values");
      sceneread::checkObject(j["values"], v);
      for (const auto& item : j["values"].items()) {
        const ScenePath vk = v.key(item.key());
        // Only inputs with a control can be set, so a request cannot reach a connected input or
        // one the camera feeds.
        auto c = std::find_if(controls_.begin(), controls_.end(),
                              [&](const ViewControl& k) { return k.key == item.key(); });
        if (c == controls_.end()) vk.fail("no value of the view is named " + inQuotes(item.key()));
        const SceneNode& node = scene_.nodes[static_cast<size_t>(c->node)];
        std::vector<std::string> warnings;
        SceneValue value = parseNodeValue(scene_, c->node, node.def->input(c->port)->name,
                                          item.value(), vk, warnings);
        if (c->kind != ViewControl::Boolean) {
          const double x = value.data.components(0).at(0);
          // Written as a negated test so that NaN, which fails every comparison, is refused as
          // well.
          if (!(x >= c->min && x <= c->max))
            vk.fail(item.value().dump() + " lies outside the range of the view's value (" +
                    Json(c->min).dump() + " to " + Json(c->max).dump() +
                    (c->unit.empty() ? "" : " " + c->unit) + ")");
        }
        // Stored in two forms: the parsed value for drawing, and the control's index with the
        // original JSON for sceneFile.
        r.change.values[{c->node, c->port}] = std::move(value);
        r.values.emplace_back(static_cast<int>(c - controls_.begin()), item.value());
      }
    }
    return r;
  } catch (const ViewRequestError&) {
    // This handler must stay ahead of the next one: ViewRequestError derives from SceneError and
    // would otherwise be wrapped a second time.
    throw;
  } catch (const SceneError& e) {
    // The change of type lets the server tell a bad request, answered 400, from a graph that
    // refuses while drawing, answered 422.
    throw ViewRequestError(e.what());
  }
}

Json LiveView::picture(const Json& request) {
  // A bad request throws here, before anything is evaluated.
  const Request r = parse(request);
  const LiveScene::Picture p = live_->draw(r.change);
  // The frame goes back to counting from 1, and seconds become milliseconds: 0.012 is reported as
  // 12.
  return {{"svg", p.svg},
          {"camera", cameraJson(p.camera)},
          {"frame", r.change.frame + 1},
          {"times",
           {{"evaluate", p.evaluateSeconds * 1e3},
            {"visibility", p.visibilitySeconds * 1e3},
            {"draw", p.drawSeconds * 1e3}}},
          {"warnings", p.warnings}};
}

Json LiveView::sceneFile(const Json& request) const {
  const Request r = parse(request);
  // picture allows an empty selection; a scene file does not.
  if (r.lines.empty())
    throw ViewRequestError("request: lines: a scene file draws at least one set of lines");
  // Works on a copy, so nothing from one request carries over into the next.
  Json doc = document_;
  const size_t f = r.change.frame;
  doc["camera"] = cameraJson(r.change.camera ? *r.change.camera : cameraAt(f));

  // The frame's values, then the view's, become the nodes' own.
  auto setValue = [&](int node, const std::string& port, const Json& value) {
    // Looks the node up by its index in the parsed scene, which relies on the document listing its
    // nodes in the same order.
    Json& n = doc["nodes"][static_cast<size_t>(node)];
    if (!n.contains("values")) n["values"] = Json::object();
    n["values"][port] = value;
  };
  // Must run before the request's values are written: when a frame and the request both set
  // crease.Crease, the later write wins, and that has to be the request's.
  if (doc.contains("frames") && doc["frames"].is_array()) {
    const Json& frame = doc["frames"][f];
    if (frame.contains("values"))
      for (const auto& item : frame["values"].items()) {
        // Splits at the first dot: "crease.Crease" is port Crease of node crease.
        const std::string key = item.key();
        const int node = scene_.nodeIndex(key.substr(0, key.find('.')));
        setValue(node, key.substr(key.find('.') + 1), item.value());
      }
  }
  for (const auto& [c, value] : r.values) {
    const ViewControl& control = controls_[static_cast<size_t>(c)];
    setValue(control.node,
             scene_.nodes[static_cast<size_t>(control.node)].def->input(control.port)->name, value);
  }
  // The frame's motion as the scene's only frame.
  doc.erase("frames");
  // Geometries that do not move are left out. If none moves, the file gets no "frames" entry at
  // all.
  Json motions = Json::object();
  for (size_t g = 0; g < scene_.geometries.size(); ++g)
    if (!scene_.frames[f].geometries[g].isIdentity())
      motions[scene_.geometries[g].name] = motionJson(scene_.frames[f].geometries[g]);
  if (!motions.empty()) doc["frames"] = Json::array({{{"geometries", motions}}});

  // Only the svg that the view shows is rewritten; other outputs stay as the document has them.
  Json& svg = doc["outputs"][outputIndex_];
  svg["lines"] = r.lines;
  svg["hidden"] = hiddenLinesName(r.change.hidden);
  svg["width"] = output().width;
  svg["height"] = output().height;
  return doc;
}

Json LiveView::frameAll(const Json& request) const {
  const Request r = parse(request);
  const size_t f = r.change.frame;
  LookAt camera = r.change.camera ? *r.change.camera : cameraAt(f);
  // Holds the transformed copies, while geometries that do not move are used in place to spare
  // copying their meshes.
  std::vector<Mesh> moved;
  moved.reserve(scene_.geometries.size());  // the pointers below stay valid
  std::vector<const Mesh*> meshes;
  for (size_t g = 0; g < scene_.geometries.size(); ++g) {
    const GeometryMotion& m = scene_.frames[f].geometries[g];
    if (m.isIdentity()) {
      meshes.push_back(&scene_.geometries[g].mesh);
    } else {
      moved.push_back(transformed(scene_.geometries[g].mesh, m.transform()));
      meshes.push_back(&moved.back());
    }
  }
  Framing framing;
  for (int k = 0; k < 3; ++k) {
    // Only the direction matters here, not a unit length: a camera at (0, 0, 5) aimed at the
    // origin gives (0, 0, -5).
    framing.direction[k] = camera.target[k] - camera.position[k];
    framing.up[k] = camera.up[k];
  }
  framing.fovGiven = true;
  try {
    // Changes the local camera in place. The view itself keeps no camera, so the page must send
    // the returned one with its next request.
    qhost::frameCamera(camera, meshes, framing);
  } catch (const std::invalid_argument& e) {
    throw ViewRequestError(std::string("request: camera: ") + e.what());
  }
  return cameraJson(camera);
}

}  // namespace qhost
