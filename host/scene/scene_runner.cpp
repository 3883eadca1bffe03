// Scene runs: graph set-up, frames, evaluation phases, and the outputs of each frame.
#include "host/scene/scene_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include "host/output/json_writer.h"
#include "host/output/output_files.h"
#include "host/render/png_writer.h"
#include "host/render/svg_writer.h"
#include "host/render/viewport.h"
#include "host/runtime/graph.h"
#include "host/runtime/mesh_output.h"
#include "host/scene/memory_budget.h"
#include "host/scene/picture_checks.h"
#include "host/scene/port_json.h"

namespace qhost {
namespace {

bool isLineOutput(const PortDef& p) {
  return p.customTypes.size() == 1 && p.customTypes[0] == "QuilloLine";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A scene's graph and what its outputs keep from frame to frame: a run's frames, or the
// pictures of a LiveScene.
class SceneRunner {
 public:
  SceneRunner(const Scene& scene, HostApp& app, Plugin& plugin, const RunOptions& options)
      : scene_(scene),
        app_(app),
        plugin_(plugin),
        options_(options),
        files_(options.outDir),
        budget_(scene.memoryLimit, scene.memoryEstimate) {
    files_.sync = options.sync;
  }

  ~SceneRunner() {
    // The selection refers to the viewport's objects; the nodes' shapes go before the viewport
    // closes, with its context still current.
    app_.selected().clear();
    graph_.reset();
    viewport_.reset();
  }

  RunReport run() {
    for (const std::string& w : scene_.warnings) warn(w);
    if (scene_.cameraFramed)
      app_.log(
          XSI::CString((scene_.file + ": framed camera: " + lookAtText(scene_.camera)).c_str()),
          XSI::siInfoMsg);
    const bool range = options_.firstFrame != 0;
    const size_t first = range ? options_.firstFrame - 1 : 0;
    const size_t end = range ? options_.lastFrame : scene_.frames.size();
    files_.prepare(longestNames(range, first, end));
    stage_ = "opening the viewport";
    openViewport();
    stage_ = "setting up the graph";
    buildGraph();
    for (size_t f = 0; f < end; ++f) {
      const std::string frame = "frame " + std::to_string(f + 1) + ": ";
      stage_ = frame + "evaluating the graph";
      applyFrame(f);
      evaluate(f, f >= first);
      if (f < first) continue;
      stage_ = frame + "making the outputs";
      writeFrame(f);
      progress(f + 1 - first, end - first);
    }
    stage_ = "writing the outputs";
    warnEmptyPictures();
    for (const SceneOutput& o : scene_.outputs)
      if (o.kind == OutputKind::Log)
        files_.stage(range ? frameRangeFileName(o.file, first, end - 1) : o.file, logText());
    report_.written = files_.commit();
    return std::move(report_);
  }

  // What the run was doing last ("frame 3: evaluating the graph"), for messages.
  const std::string& stage() const { return stage_; }

  // A live scene: the graph made for pictures of `svg` (which stays in place while the runner
  // lives; its lines and hidden-line mode may change between pictures, its lines only to a
  // part of those it had here).
  void startLive(const SceneOutput& svg) {
    live_ = &svg;
    stage_ = "setting up the graph";
    buildGraph();
  }

  LiveScene::Picture draw(const LiveScene::Change& change) {
    const size_t f = change.frame;
    LiveScene::Picture picture;
    const std::string at = scene_.numberedFiles() ? "frame " + std::to_string(f + 1) + ": " : "";
    stage_ = at + "evaluating the graph";
    auto start = std::chrono::steady_clock::now();
    overrides_ = change.values;
    cameraOverride_ = change.camera;
    if (!applied_ || f != appliedFrame_) {
      applyFrame(f);
      appliedFrame_ = f;
    } else {
      // The same frame: its meshes stand; camera and values as asked.
      camera_ = frameCamera();
      setValues(scene_.elementGenerator >= 0 ? Values::AllButElementIndex : Values::All);
      feedCameras();
    }
    report_.warnings.clear();
    evaluate(f, true);
    picture.evaluateSeconds = secondsSince(start);
    stage_ = at + "drawing the lines";
    double times[2] = {0, 0};
    picture.svg = svgOf(*live_, f, times);
    picture.visibilitySeconds = times[0];
    picture.drawSeconds = times[1];
    picture.camera = camera_;
    picture.warnings = std::move(report_.warnings);
    report_.warnings.clear();
    // A live scene draws for as long as it is looked at: its log is not kept.
    app_.clearLog();
    return picture;
  }

 private:
  // A warning of the run: reported, and in the log.
  void warn(const std::string& w) {
    report_.warnings.push_back(w);
    app_.log(XSI::CString(w.c_str()), XSI::siWarningMsg);
  }

  // Pictures with nothing drawn: the frames that drew nothing, the first of them, and why.
  struct EmptyFrames {
    size_t count = 0, first = 0;
    std::string reason;
  };

  static std::vector<double> pointsOf(const std::vector<SvgLineSet>& sets) {
    std::vector<double> xyz;
    for (const SvgLineSet& set : sets)
      xyz.insert(xyz.end(), set.positions.begin(), set.positions.end());
    return xyz;
  }

  static constexpr const char* kNoLine = "the line nodes found no line";
  static constexpr const char* kLinesAway =
      "no line in view (the lines lie outside the picture or are hidden)";

  static bool blank(const Image& image) {
    const uint8_t* first = image.rgba.data();
    for (size_t i = 4; i + 3 < image.rgba.size(); i += 4)
      if (std::memcmp(first, first + i, 4) != 0) return false;
    return true;
  }

  // Records whether svg `o` drew anything at frame f: `xyz` holds the points of what it drew (x
  // y z per point), `found` tells whether the line nodes made any line at all.
  void notePicture(const SceneOutput& o, size_t f, const std::vector<double>& xyz, bool found) {
    if (anyPointInView(camera_, o.width, o.height, xyz)) return;
    noteEmpty(o, f, [&] {
      return std::string(!found                            ? kNoLine
                         : o.hidden == HiddenLines::Remove ? kLinesAway
                                                           : "no line in view (the lines lie "
                                                             "outside the picture)");
    });
  }

  // Picture `o` drew nothing at frame f; `fallback` says why when the bounds cannot.
  void noteEmpty(const SceneOutput& o, size_t f, const std::function<std::string()>& fallback) {
    EmptyFrames& e = emptyFrames_[&o];
    if (e.count++ > 0) return;
    e.first = f;
    std::vector<const Mesh*> meshes;
    std::vector<std::string> names;
    for (int g : usedGeometries()) {
      meshes.push_back(current_[static_cast<size_t>(g)].get());
      names.push_back(scene_.geometries[static_cast<size_t>(g)].name);
    }
    e.reason = nothingDrawnReason(camera_, meshes, names, fallback());
  }

  void warnEmptyPictures() {
    for (const SceneOutput& o : scene_.outputs) {
      auto it = emptyFrames_.find(&o);
      if (it == emptyFrames_.end()) continue;
      const EmptyFrames& e = it->second;
      std::string when;
      if (scene_.numberedFiles())
        when = " in " + std::to_string(e.count) + (e.count == 1 ? " frame" : " frames") +
               " (the first: frame " + std::to_string(e.first + 1) + ")";
      warn(scene_.file + ": " + o.path + ": " + o.file + " has nothing drawn" + when + ": " +
           e.reason);
    }
  }

  const SceneNode& node(int n) const { return scene_.nodes[static_cast<size_t>(n)]; }
  int id(int n) const { return ids_[static_cast<size_t>(n)]; }

  [[noreturn]] void fail(const SceneOutput& o, size_t frame, const std::string& what) const {
    std::string at = scene_.numberedFiles() ? "frame " + std::to_string(frame + 1) + ": " : "";
    throw SceneError(scene_.file + ": " + o.path + ": " + at + what);
  }

  // The longest name each output writes in this run (numbered names grow with the frame),
  // checked before anything is written.
  std::vector<std::string> longestNames(bool range, size_t first, size_t end) const {
    std::vector<std::string> names;
    for (const SceneOutput& o : scene_.outputs)
      names.push_back(o.kind == OutputKind::Log
                          ? (range ? frameRangeFileName(o.file, first, end - 1) : o.file)
                          : frameFileName(o.file, end - 1, scene_.numberedFiles()));
    return names;
  }

  const SceneOutput* picture() const {
    for (const SceneOutput& o : scene_.outputs)
      if (o.kind == OutputKind::Png) return &o;
    return nullptr;
  }

  // Geometries read by some node.
  std::set<int> usedGeometries() const {
    std::set<int> used;
    for (const SceneNode& n : scene_.nodes)
      for (const auto& [port, g] : n.geometries) used.insert(g);
    return used;
  }

  void openViewport() {
    const SceneOutput* png = picture();
    if (!png) return;
    ViewportOptions options;
    options.width = png->width;
    options.height = png->height;
    options.lineWidth = static_cast<float>(png->lineWidth);
    options.camera = scene_.camera;
    try {
      viewport_ = std::make_unique<Viewport>(plugin_.registration(), options);
    } catch (const std::exception& e) {
      throw SceneError(scene_.file + ": " + png->path + ": cannot open a viewport: " + e.what());
    }
    std::set<int> shown;
    if (png->showGiven)
      shown.insert(png->showGeometries.begin(), png->showGeometries.end());
    else
      shown = usedGeometries();
    shown.insert(png->selected.begin(), png->selected.end());
    std::map<int, SceneObject*> objects;
    for (int g : shown) {
      auto mesh = std::make_shared<Mesh>(scene_.geometries[static_cast<size_t>(g)].mesh);
      shownGeometries_.emplace_back(g, mesh);
      objects[g] = &viewport_->addMesh(scene_.geometries[static_cast<size_t>(g)].name, mesh);
    }
    for (int g : png->selected) app_.selected().push_back(objects[g]);
    for (int n : png->showNodes) {
      auto mesh = std::make_shared<Mesh>();
      shownNodes_.emplace_back(n, mesh);
      SceneObject& object = viewport_->addMesh(node(n).name, mesh);
      if (std::find(png->selectedNodes.begin(), png->selectedNodes.end(), n) !=
          png->selectedNodes.end())
        app_.selected().push_back(&object);
    }
  }

  // A QuilloLineGet of our own reading a line output, for pictures and dumps of line sets.
  int lineReader(const ScenePort& p) {
    auto it = lineReaders_.find({p.node, p.port});
    if (it != lineReaders_.end()) return it->second;
    if (!plugin_.registration().node("QuilloLineGet"))
      throw SceneError(scene_.file + ": the plug-in has no QuilloLineGet node to read lines with");
    const int reader = graph_->addNode("QuilloLineGet");
    const NodeDef& def = graph_->def(reader);
    graph_->connect(id(p.node), p.port, reader, def.inputs.at(0).id);
    lineReaders_[{p.node, p.port}] = reader;
    return reader;
  }

  void buildGraph() {
    graph_ = std::make_unique<Graph>(app_, plugin_);
    graph_->setArrayBudget(&budget_);
    for (const SceneNode& n : scene_.nodes) ids_.push_back(graph_->addNode(n.type));
    for (const SceneConnection& c : scene_.connections) {
      try {
        graph_->connect(id(c.fromNode), c.fromPort, id(c.toNode), c.toPort);
      } catch (const std::invalid_argument& e) {
        throw SceneError(scene_.file + ": " + c.path + ": " + e.what());
      }
    }
    if (scene_.elementGenerator < 0) graph_->setElementCount(scene_.elementCount);
    base_.resize(scene_.geometries.size());
    for (size_t g = 0; g < scene_.geometries.size(); ++g)
      base_[g] = std::make_shared<const Mesh>(scene_.geometries[g].mesh);
    current_ = base_;
    planPulls();
  }

  void addPull(int graphNode, const PortDef& port) {
    const std::pair<int, uint32_t> pull{graphNode, port.id};
    const bool late = scene_.elementGenerator >= 0 && port.context == 2;
    std::vector<std::pair<int, uint32_t>>& list = late ? latePulls_ : pulls_;
    if (std::find(list.begin(), list.end(), pull) == list.end()) list.push_back(pull);
  }

  void addPulls(int graphNode) {
    for (const PortDef& p : graph_->def(graphNode).outputs) addPull(graphNode, p);
  }

  // What each frame pulls: the generator first (its element count is needed before the
  // per-element outputs), then every output of the nodes nothing consumes, as a host evaluates
  // the ends of its graphs, then what the outputs read.
  void planPulls() {
    if (scene_.elementGenerator >= 0) addPulls(id(scene_.elementGenerator));
    std::set<int> consumed;
    for (const SceneConnection& c : scene_.connections) consumed.insert(c.fromNode);
    for (size_t n = 0; n < scene_.nodes.size(); ++n)
      if (!consumed.count(static_cast<int>(n))) addPulls(id(static_cast<int>(n)));
    if (live_) {
      // A live picture reads its own lines and nothing the other outputs need.
      for (const ScenePort& p : live_->lines) addPulls(lineReader(p));
      for (int n : live_->occluderNodes) meshPulls(n);
      return;
    }
    for (const auto& [n, mesh] : shownNodes_) meshPulls(n);
    for (const SceneOutput& o : scene_.outputs) {
      for (int n : o.occluderNodes) meshPulls(n);
      if (o.kind == OutputKind::Png && o.hidden != HiddenLines::Show)
        for (const ScenePort& p : viewportLines()) addPulls(lineReader(p));
      if (o.kind == OutputKind::Svg) {
        for (const ScenePort& p : o.lines) addPulls(lineReader(p));
      } else if (o.kind == OutputKind::Obj) {
        meshPulls(o.node);
      } else if (o.kind == OutputKind::Json) {
        for (uint32_t port : o.ports) {
          const PortDef& p = *node(o.node).def->output(port);
          if (isLineOutput(p))
            addPulls(lineReader({o.node, port}));
          else
            addPull(id(o.node), p);
        }
      }
    }
  }

  void meshPulls(int n) {
    addPull(id(n), *node(n).def->outputByName("Vertices"));
    addPull(id(n), *node(n).def->outputByName("Polygons"));
  }

  PortData resolve(const SceneValue& v) const {
    if (v.kind == SceneValue::kCameraPosition)
      return PortData::single(16, {camera_.position[0], camera_.position[1], camera_.position[2]});
    if (v.kind == SceneValue::kElementIndex) {
      const uint32_t n = graph_->elementCount();
      PortData d = PortData::make(2, false, n);
      for (uint32_t i = 0; i < n; ++i) {
        const double c = i;
        packElement(2, &c, 1, d.bytes.data() + 4 * i);
      }
      return d;
    }
    return v.data;
  }

  bool connected(int n, uint32_t port) const {
    for (const SceneConnection& c : scene_.connections)
      if (c.toNode == n && c.toPort == port) return true;
    return false;
  }

  // The camera values of every QuilloGetData node whose camera inputs the scene leaves free.
  void feedCameras() {
    const std::array<float, 16> m = cameraMatrix(camera_);
    const std::vector<std::pair<const char*, PortData>> values = {
        {"CameraGlobal", PortData::single(256, std::vector<double>(m.begin(), m.end()))},
        {"CameraFov", PortData::single(4, {camera_.fov})},
        {"CameraAspect", PortData::single(4, {camera_.aspect})},
        {"CameraNear", PortData::single(4, {camera_.nearDist})},
        {"CameraFar", PortData::single(4, {camera_.farDist})},
    };
    for (size_t n = 0; n < scene_.nodes.size(); ++n) {
      const SceneNode& s = scene_.nodes[n];
      if (s.type != "QuilloGetData") continue;
      for (const auto& [name, data] : values) {
        const PortDef* p = s.def->inputByName(name);
        if (!p || s.values.count(p->id) || connected(static_cast<int>(n), p->id)) continue;
        if (!frame_->values.count({static_cast<int>(n), p->id}) &&
            !overrides_.count({static_cast<int>(n), p->id}))
          graph_->setValue(id(static_cast<int>(n)), p->id, data);
      }
    }
  }

  enum class Values { All, AllButElementIndex, ElementIndex };

  // Values of the scene with this frame's replacements (and a live picture's over those); an
  // input replaced at the previous frame only goes back to its value or default. Element
  // indices wait for the element count when a generator gives it.
  void setValues(Values which) {
    std::set<std::pair<int, uint32_t>> now;
    for (size_t n = 0; n < scene_.nodes.size(); ++n)
      for (const auto& [port, v] : scene_.nodes[n].values) now.insert({static_cast<int>(n), port});
    for (const auto& [key, v] : frame_->values) now.insert(key);
    for (const auto& [key, v] : overrides_) now.insert(key);
    for (const auto& key : now) {
      auto over = overrides_.find(key);
      auto it = frame_->values.find(key);
      const SceneValue& v = over != overrides_.end()     ? over->second
                            : it != frame_->values.end() ? it->second
                                                         : node(key.first).values.at(key.second);
      const bool index = v.kind == SceneValue::kElementIndex;
      if ((which == Values::ElementIndex && !index) ||
          (which == Values::AllButElementIndex && index))
        continue;
      graph_->setValue(id(key.first), key.second, resolve(v));
    }
    if (which == Values::ElementIndex) return;
    for (const auto& key : replaced_)
      if (!now.count(key)) graph_->resetValue(id(key.first), key.second);
    replaced_.clear();
    for (const auto& [key, v] : frame_->values)
      if (!node(key.first).values.count(key.second)) replaced_.insert(key);
    for (const auto& [key, v] : overrides_)
      if (!node(key.first).values.count(key.second)) replaced_.insert(key);
  }

  void applyFrame(size_t f) {
    frame_ = &scene_.frames[f];
    camera_ = frameCamera();
    std::vector<std::shared_ptr<const Mesh>> meshes = base_;
    for (int g : usedOrShown()) {
      const GeometryMotion& m = frame_->geometries[static_cast<size_t>(g)];
      if (m.isIdentity()) continue;
      meshes[static_cast<size_t>(g)] =
          std::make_shared<const Mesh>(transformed(*base_[static_cast<size_t>(g)], m.transform()));
    }
    for (size_t n = 0; n < scene_.nodes.size(); ++n)
      for (const auto& [port, g] : scene_.nodes[n].geometries) {
        const auto& mesh = meshes[static_cast<size_t>(g)];
        if (applied_ && mesh == current_[static_cast<size_t>(g)]) continue;
        graph_->setGeometry(id(static_cast<int>(n)), port, mesh);
      }
    for (auto& [g, shown] : shownGeometries_)
      if (!applied_ || meshes[static_cast<size_t>(g)] != current_[static_cast<size_t>(g)])
        *shown = *meshes[static_cast<size_t>(g)];
    current_ = std::move(meshes);
    applied_ = true;
    // Values first: a camera input that the previous frame replaced goes back to its default
    // there, and then takes this frame's camera.
    setValues(scene_.elementGenerator >= 0 ? Values::AllButElementIndex : Values::All);
    feedCameras();
  }

  // The camera of the frame applied (or the one a live picture asks for).
  LookAt frameCamera() const {
    return cameraOverride_ ? *cameraOverride_
                           : frame_->camera.apply(scene_.camera, frame_->fraction);
  }

  std::set<int> usedOrShown() const {
    std::set<int> s = usedGeometries();
    for (const auto& [g, mesh] : shownGeometries_) s.insert(g);
    for (const SceneOutput& o : scene_.outputs)
      s.insert(o.occluderGeometries.begin(), o.occluderGeometries.end());
    return s;
  }

  // The line outputs whose lines the viewport draws: those of the line nodes that register a
  // viewport shape and have a line output (every node but QuilloHairs, whose strands the host
  // cannot read back).
  std::vector<ScenePort> viewportLines() const {
    static const std::set<std::string> drawn = {"QuilloSilhouette", "QuilloCrease",
                                                "QuilloBoundary", "QuilloCluster",
                                                "QuilloIntersection"};
    std::vector<ScenePort> out;
    for (size_t n = 0; n < scene_.nodes.size(); ++n) {
      const SceneNode& s = scene_.nodes[n];
      if (!drawn.count(s.type)) continue;
      for (const PortDef& p : s.def->outputs)
        if (isLineOutput(p)) out.push_back({static_cast<int>(n), p.id});
    }
    return out;
  }

  // The occluders of a picture at frame f, indexed in the storage the output kept from the
  // frame before; an index whose geometries are the same meshes as at the frame before (a
  // frame that moves only the camera) is kept as it is. Meshes of nodes are taken anew.
  const OccluderIndex& occluders(const SceneOutput& o, size_t f) {
    std::vector<std::shared_ptr<const Mesh>> meshes;
    if (o.occludersGiven) {
      for (int g : o.occluderGeometries) meshes.push_back(current_[static_cast<size_t>(g)]);
    } else {
      for (int g : usedGeometries()) meshes.push_back(current_[static_cast<size_t>(g)]);
    }
    std::unique_ptr<OccluderIndex>& index = occluderIndexes_[&o];
    std::vector<std::shared_ptr<const Mesh>>& last = occluderMeshes_[&o];
    if (index && o.occluderNodes.empty() && meshes == last) return *index;
    for (int n : o.occluderNodes) meshes.push_back(std::make_shared<const Mesh>(meshOf(n, o, f)));
    std::vector<OccluderMesh> views;
    for (const auto& m : meshes) views.push_back(occluderOf(*m));
    // Geometries keep their triangles from frame to frame (only their points move): the same
    // geometries refit the index; a mesh node's mesh may change and builds it anew.
    const bool moved = index && o.occluderNodes.empty() && meshes.size() == last.size();
    if (!index) index = makeOccluderIndex(OccluderSearch::Tree);
    last.clear();
    try {
      if (moved)
        index->refit(views);
      else
        index->build(views);
    } catch (const std::invalid_argument& e) {
      fail(o, f, std::string("occluders: ") + e.what());
    }
    last = std::move(meshes);
    return *index;
  }

  // The strips of the viewport's own lines, hidden runs as the output asks.
  std::vector<ViewportStrip> viewportStrips(const SceneOutput& o, size_t f) {
    std::vector<SvgLineSet> sets;
    for (const ScenePort& p : viewportLines()) sets.push_back(lineArrays(p));
    std::vector<ViewportStrip> strips;
    for (const RunLine& line : runLines(sets, occluders(o, f), camera_, o.width, o.height))
      for (const LineRun& run : line.runs) {
        if (run.hidden && o.hidden == HiddenLines::Remove) continue;
        const std::vector<double> points = runPoints(line.line, run);
        ViewportStrip strip;
        // A loop ends where it starts: the strip closes it instead.
        strip.xyz.assign(points.begin(), points.end() - (run.loop ? 3 : 0));
        strip.closed = run.loop;
        strip.dashed = run.hidden && o.hidden == HiddenLines::Dashed;
        strips.push_back(std::move(strip));
      }
    return strips;
  }

  void collectErrors(size_t f) {
    for (const EvalError& e : graph_->errors()) {
      const std::string name = nodeLabel(e.node, e.nodeName);
      const PortDef* port = graph_->def(e.node).output(e.port);
      report_.warnings.push_back("frame " + std::to_string(f + 1) + ": " + name +
                                 " returned status " + std::to_string(e.status) + " evaluating " +
                                 (port ? port->name : std::to_string(e.port)));
    }
  }

  // A node that refuses its inputs (a mesh beyond its bound, no memory for it) logs an error
  // and leaves its outputs empty: the run stops there rather than write empty results.
  void checkRefusals(size_t f, size_t logMark) const {
    for (const LogLine& l : app_.logSince(logMark))
      if (l.severity == XSI::siErrorMsg) {
        const std::string at =
            scene_.numberedFiles() ? "frame " + std::to_string(f + 1) + ": " : "";
        throw SceneError(scene_.file + ": " + at + l.text);
      }
  }

  // `report`: whether node statuses other than success become warnings, and refusals errors
  // (false for the frames before a range, which are evaluated but not written).
  void evaluate(size_t f, bool report) {
    const size_t logMark = app_.logCount();
    evaluateGraph(f, report);
    if (report) checkRefusals(f, logMark);
  }

  // An allocation of node output arrays beyond the run's memory limit stops the run, naming
  // the node, the port and what it asked for (nothing was allocated for it).
  void checkArrayBudget(size_t f) const {
    const std::optional<ArrayRefusal>& r = graph_->refusal();
    if (!r) return;
    const PortDef* port = graph_->def(r->node).output(r->port);
    const std::string count = std::to_string(r->count);
    const std::string what =
        r->sub ? "sub-array " + std::to_string(r->index) + " of " + count +
                     (r->count == 1 ? " element" : " elements")
               : "its array of " + count + (r->count == 1 ? " entry" : " entries");
    const std::string at = scene_.numberedFiles() ? "frame " + std::to_string(f + 1) + ": " : "";
    throw SceneError(scene_.file + ": " + at + nodeLabel(r->node, r->nodeName) + " output \"" +
                     (port ? port->name : std::to_string(r->port)) +
                     "\": the scene would need about " + bytesText(budget_.used() + r->bytes) +
                     " of memory with " + what + " (" + bytesText(r->bytes) + "), more than the " +
                     bytesText(budget_.limit()) + " allowed (--max-memory)");
  }

  // "strands (QuilloStrands)": the scene's name of a graph node and its type.
  std::string nodeLabel(int graphNode, const std::string& type) const {
    for (size_t n = 0; n < ids_.size(); ++n)
      if (ids_[n] == graphNode) return scene_.nodes[n].name + " (" + type + ")";
    return type;
  }

  void evaluateGraph(size_t f, bool report) {
    graph_->evaluate(pulls_);
    checkArrayBudget(f);
    if (report) collectErrors(f);
    if (scene_.elementGenerator < 0) return;
    // The generator has said how many elements there are; the per-element nodes run over them
    // in a second evaluation of the same frame.
    graph_->setElementCount(graph_->generatedCount(id(scene_.elementGenerator)));
    setValues(Values::ElementIndex);
    if (latePulls_.empty()) return;
    graph_->evaluate(latePulls_);
    checkArrayBudget(f);
    if (report) collectErrors(f);
  }

  const PortData* outputOf(int graphNode, const std::string& port) const {
    const PortDef* p = graph_->def(graphNode).outputByName(port);
    return p ? graph_->output(graphNode, p->id) : nullptr;
  }

  Mesh meshOf(int n, const SceneOutput& o, size_t f) const {
    const PortData* v = outputOf(id(n), "Vertices");
    const PortData* p = outputOf(id(n), "Polygons");
    if (!v || !p) fail(o, f, node(n).name + " computed no mesh");
    try {
      return meshFromOutput(*v, *p, node(n).name + " (" + node(n).type + ")");
    } catch (const std::exception& e) {
      fail(o, f, e.what());
    }
  }

  // A line set from the arrays of its reader.
  SvgLineSet lineArrays(const ScenePort& p) {
    const int reader = lineReader(p);
    SvgLineSet set;
    set.label = node(p.node).name + "." + node(p.node).def->output(p.port)->name;
    auto floats = [&](const char* port, std::vector<float>& out) {
      const PortData* d = outputOf(reader, port);
      if (!d || !d->twoD || d->subs.empty()) return;
      for (uint32_t j = 0; j < d->subs[0].count; ++j)
        for (double c : d->subComponents(0, j)) out.push_back(static_cast<float>(c));
    };
    auto ints = [&](const char* port, std::vector<int32_t>& out) {
      const PortData* d = outputOf(reader, port);
      if (!d || !d->twoD || d->subs.empty()) return;
      for (uint32_t j = 0; j < d->subs[0].count; ++j)
        out.push_back(static_cast<int32_t>(d->subComponents(0, j).at(0)));
    };
    floats("Position", set.positions);
    floats("Direction", set.directions);
    floats("Length", set.lengths);
    ints("LineID", set.lineIds);
    ints("SublineID", set.sublineIds);
    return set;
  }

  // The output's object: each port's data under its name, a line port as the object of its
  // reader's arrays. A port named twice is written once, where it is first named.
  void writeJson(const SceneOutput& o, std::ostream& stream) {
    JsonWriter out(stream);
    out.beginObject();
    const int g = id(o.node);
    std::set<uint32_t> written;
    for (uint32_t port : o.ports) {
      if (!written.insert(port).second) continue;
      const PortDef& p = *node(o.node).def->output(port);
      out.key(p.name);
      if (isLineOutput(p)) {
        const int reader = lineReader({o.node, port});
        out.beginObject();
        for (const PortDef& q : graph_->def(reader).outputs) {
          out.key(q.name);
          writePortJson(out, graph_->output(reader, q.id), q);
        }
        out.endObject();
      } else {
        writePortJson(out, graph_->output(g, port), p);
      }
    }
    out.endObject();
    out.raw("\n");
    out.finish();
  }

  // The SVG of output o at frame f; the seconds its visibility and its drawing took go to
  // `times` (two entries) when given. With `note`, whether it drew anything is recorded for the
  // run's warnings (notePicture).
  std::string svgOf(const SceneOutput& o, size_t f, double* times, bool note = false) {
    auto start = std::chrono::steady_clock::now();
    std::vector<SvgLineSet> sets;
    for (const ScenePort& p : o.lines) sets.push_back(lineArrays(p));
    std::vector<RunLine> lines;
    if (o.hidden != HiddenLines::Show)
      lines = runLines(sets, occluders(o, f), camera_, o.width, o.height);
    if (times) times[0] = secondsSince(start);
    if (note) {
      bool found = false;
      for (const SvgLineSet& set : sets) found = found || set.pointCount() > 0;
      // Shown whole, every line's points stand for it; otherwise the runs that are drawn.
      std::vector<double> drawn;
      if (o.hidden == HiddenLines::Show) drawn = pointsOf(sets);
      for (const RunLine& line : lines)
        for (const LineRun& run : line.runs) {
          if (run.hidden && o.hidden == HiddenLines::Remove) continue;
          const std::vector<double> points = runPoints(line.line, run);
          drawn.insert(drawn.end(), points.begin(), points.end());
        }
      notePicture(o, f, drawn, found);
    }
    start = std::chrono::steady_clock::now();
    std::string svg = o.hidden == HiddenLines::Show
                          ? svgDocument(sets, camera_, o.width, o.height, o.strokeWidth)
                          : svgDocument(sets, lines, o.hidden, camera_, o.width, o.height,
                                        o.strokeWidth, o.strokes);
    if (times) times[1] = secondsSince(start);
    return svg;
  }

  void writeFrame(size_t f) {
    const bool numbered = scene_.numberedFiles();
    for (const SceneOutput& o : scene_.outputs) {
      const std::string name = frameFileName(o.file, f, numbered);
      switch (o.kind) {
        case OutputKind::Png: {
          for (auto& [n, mesh] : shownNodes_) *mesh = meshOf(n, o, f);
          viewport_->setCamera(camera_);
          const Image image = o.hidden == HiddenLines::Show
                                  ? viewport_->redraw()
                                  : viewport_->redraw(viewportStrips(o, f));
          // The picture itself tells whether anything is drawn: the lines, or a shown mesh.
          if (blank(image)) {
            const bool readable = o.hidden != HiddenLines::Show;  // the lines were read back
            noteEmpty(o, f, [&] {
              if (!readable) return std::string("nothing in view");
              std::vector<SvgLineSet> sets;
              for (const ScenePort& p : viewportLines()) sets.push_back(lineArrays(p));
              return std::string(pointsOf(sets).empty() ? kNoLine : kLinesAway);
            });
          }
          files_.stage(name, encodePng(image));
          break;
        }
        case OutputKind::Svg:
          files_.stage(name, svgOf(o, f, nullptr, true));
          break;
        case OutputKind::Obj: {
          const PortData* v = outputOf(id(o.node), "Vertices");
          const PortData* p = outputOf(id(o.node), "Polygons");
          if (!v || !p) fail(o, f, node(o.node).name + " computed no mesh");
          const std::string source = node(o.node).name + " (" + node(o.node).type + ")";
          try {
            files_.stage(name, [&](std::ostream& out) {
              out << "# " << source << (numbered ? ", frame " + std::to_string(f + 1) : "") << "\n";
              writeObjFromOutput(*v, *p, source, out);
            });
          } catch (const MeshOutputError& e) {
            fail(o, f, e.what());
          }
          break;
        }
        case OutputKind::Json:
          files_.stage(name, [&](std::ostream& out) { writeJson(o, out); });
          break;
        case OutputKind::Log:
          break;
      }
    }
  }

  std::string logText() const {
    std::string s;
    for (const LogLine& l : app_.logLines()) s += std::to_string(l.severity) + "\t" + l.text + "\n";
    return s;
  }

  void progress(size_t done, size_t total) {
    if (!options_.progress || total < 2) return;
    std::ostream& out = *options_.progress;
    if (options_.progressTerminal) {
      out << "\rframe " << done << "/" << total << (done == total ? "\n" : "") << std::flush;
      return;
    }
    // About twenty lines for a long run.
    const size_t step = std::max<size_t>(1, total / 20);
    if (done % step == 0 || done == total)
      out << "frame " << done << "/" << total << "\n" << std::flush;
  }

  const Scene& scene_;
  HostApp& app_;
  Plugin& plugin_;
  RunOptions options_;
  OutputFiles files_;
  std::string stage_ = "starting";
  RunReport report_;
  MemoryBudget budget_;  // before graph_, which gives back to it as it goes

  std::unique_ptr<Viewport> viewport_;
  std::vector<std::pair<int, std::shared_ptr<Mesh>>> shownGeometries_;  // geometry, its copy
  std::vector<std::pair<int, std::shared_ptr<Mesh>>> shownNodes_;       // node, its mesh
  std::unique_ptr<Graph> graph_;
  std::vector<int> ids_;  // graph node of scene node i
  std::map<std::pair<int, uint32_t>, int> lineReaders_;
  std::map<const SceneOutput*, std::unique_ptr<OccluderIndex>> occluderIndexes_;
  std::map<const SceneOutput*, std::vector<std::shared_ptr<const Mesh>>> occluderMeshes_;
  std::vector<std::pair<int, uint32_t>> pulls_, latePulls_;
  std::vector<std::shared_ptr<const Mesh>> base_, current_;  // per geometry
  const SceneFrame* frame_ = nullptr;
  bool applied_ = false;  // a frame has been applied
  size_t appliedFrame_ = 0;
  const SceneOutput* live_ = nullptr;                         // the picture of a live scene
  std::map<std::pair<int, uint32_t>, SceneValue> overrides_;  // a live picture's values
  std::optional<LookAt> cameraOverride_;                      // and its camera
  LookAt camera_;
  std::set<std::pair<int, uint32_t>> replaced_;  // inputs that only the last frame set
  std::map<const SceneOutput*, EmptyFrames> emptyFrames_;
};

RunReport runScene(const Scene& scene, HostApp& app, Plugin& plugin, const RunOptions& options) {
  const size_t frames = scene.frames.size();
  if (options.firstFrame != 0 || options.lastFrame != 0) {
    const std::string asked =
        "frames " + std::to_string(options.firstFrame) + "-" + std::to_string(options.lastFrame);
    if (options.firstFrame < 1 || options.firstFrame > options.lastFrame)
      throw std::invalid_argument(asked + ": not a range of frames numbered from 1");
    if (options.lastFrame > frames)
      throw std::invalid_argument(asked + ": " + scene.file + " has " + std::to_string(frames) +
                                  (frames == 1 ? " frame" : " frames"));
  }
  SceneRunner runner(scene, app, plugin, options);
  try {
    return runner.run();
  } catch (const std::bad_alloc&) {
    throw SceneError(scene.file + ": out of memory (" + runner.stage() + ")");
  }
}

LiveScene::LiveScene(const Scene& scene, HostApp& app, Plugin& plugin, const SceneOutput& svg)
    : scene_(scene), svg_(svg), allLines_(svg.lines) {
  if (svg.kind != OutputKind::Svg) throw std::invalid_argument("a live scene draws an svg output");
  runner_ = std::make_unique<SceneRunner>(scene, app, plugin, RunOptions{});
  try {
    runner_->startLive(svg_);
  } catch (const std::bad_alloc&) {
    throw SceneError(scene.file + ": out of memory (" + runner_->stage() + ")");
  }
}

LiveScene::~LiveScene() = default;

LiveScene::Picture LiveScene::draw(const Change& change) {
  if (change.frame >= scene_.frames.size())
    throw std::invalid_argument("frame " + std::to_string(change.frame + 1) + ": " + scene_.file +
                                " has " + std::to_string(scene_.frames.size()) +
                                (scene_.frames.size() == 1 ? " frame" : " frames"));
  // The lines asked for, in the order of the output (a line it lists twice is drawn twice).
  std::vector<ScenePort> lines;
  for (const ScenePort& q : change.lines)
    if (std::none_of(allLines_.begin(), allLines_.end(),
                     [&](const ScenePort& p) { return p.node == q.node && p.port == q.port; }))
      throw std::invalid_argument("the lines asked for are not all lines of the picture");
  for (const ScenePort& p : allLines_)
    if (std::any_of(change.lines.begin(), change.lines.end(),
                    [&](const ScenePort& q) { return p.node == q.node && p.port == q.port; }))
      lines.push_back(p);
  svg_.lines = std::move(lines);
  svg_.hidden = change.hidden;
  try {
    return runner_->draw(change);
  } catch (const std::bad_alloc&) {
    throw SceneError(scene_.file + ": out of memory (" + runner_->stage() + ")");
  }
}

}  // namespace qhost
