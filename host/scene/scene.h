// Scene files: host geometries, a camera, a graph of plug-in nodes, frames and the outputs to
// write, read from JSON and checked as a whole before anything runs (docs/scenes.md).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/mesh/mesh_gen.h"
#include "host/render/camera_values.h"
#include "host/render/svg_writer.h"
#include "host/render/visibility.h"
#include "host/runtime/registry.h"
#include "host/runtime/values.h"

namespace qhost {

// A scene that cannot run. The message names the scene file and the JSON path of the entry at
// fault: "demo.json: nodes[2].values.Width: expected a number".
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text as a message may show it: control characters escaped ("\x1b"), so that no name, key
// or file content can move a terminal's cursor, retitle or clear it; cut after `limit` bytes
// with "...".
std::string printableText(const std::string& text, size_t limit);

// Where an entry of a scene file lies: the file name used in messages and a JSON path.
class ScenePath {
 public:
  ScenePath(std::string file, std::string path = "")
      : file_(std::move(file)), path_(std::move(path)) {}
  ScenePath key(const std::string& k) const;
  ScenePath index(size_t i) const;
  const std::string& file() const { return file_; }
  const std::string& path() const { return path_; }
  // "demo.json: nodes[2].values.Width: <message>" (the path part left out at the top level).
  std::string message(const std::string& what) const;
  [[noreturn]] void fail(const std::string& what) const;

 private:
  std::string file_, path_;
};

// A movement applied on top of a geometry's own placement at one frame, in world space about
// `pivot`: scale, then rotation, then translation.
struct GeometryMotion {
  double pivot[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double axis[3] = {0, 1, 0};
  double degrees = 0;
  double translate[3] = {0, 0, 0};

  bool isIdentity() const;
  Transform transform() const;
  // The motion a fraction f of the way from no motion to this one (scale 1 + (s - 1) f).
  GeometryMotion scaledBy(double f) const;
};

// A change of the camera at one frame: values that replace the scene camera's, then an orbit
// of position and up by `orbitDegrees` about `orbitAxis` through `orbitCenter` (the target
// when not given).
struct CameraMotion {
  std::optional<std::array<double, 3>> position, target, up;
  std::optional<double> fov, aspect, nearDist, farDist;
  double orbitAxis[3] = {0, 1, 0};
  double orbitDegrees = 0;
  std::optional<std::array<double, 3>> orbitCenter;

  // The camera at this frame. In the `fraction` form (frames given by count) replaced values
  // are taken a fraction of the way from the scene camera's and the orbit angle is scaled.
  LookAt apply(const LookAt& base, double fraction = 1.0) const;
};

struct SceneGeometry {
  std::string name;
  Mesh mesh;  // placed by the geometry's own transform
};

// A value for one input port. Most are complete port data; two are filled in at each frame.
struct SceneValue {
  enum Kind {
    kData,            // `data` as it stands
    kCameraPosition,  // a vector: the position of the frame's camera ("camera")
    kElementIndex,    // per-element integers 0, 1, 2, ... ("elementIndex")
  };
  Kind kind = kData;
  PortData data;
};

struct SceneNode {
  std::string name, type;
  const NodeDef* def = nullptr;
  std::string path;                       // "nodes[2]"
  std::map<uint32_t, SceneValue> values;  // by input port ID
  // Geometry inputs: port ID -> index into Scene::geometries. For a QuilloGetData node with
  // "Geometry": "boxes" and "boxes" the second geometry of the scene, geometries[0] == 1.
  std::map<uint32_t, int> geometries;
};

// One connection; several into one input are kept in the order the scene lists them, which is
// the order of the array they make.
struct SceneConnection {
  int fromNode = 0;  // index into Scene::nodes
  uint32_t fromPort = 0;
  int toNode = 0;
  uint32_t toPort = 0;
  std::string path;  // "connections[1]"
};

// A port of a node, as scene outputs name them ("crease.QuilloLine").
struct ScenePort {
  int node = 0;
  uint32_t port = 0;
};

// What one frame changes relative to the scene as written. Entry g of `geometries` moves
// geometry g (one entry per geometry, the identity for those that stay). `values` replace node
// values for that frame only, keyed (node index, input port ID): "crease.Crease" with crease
// the second node is the key (1, 2).
struct SceneFrame {
  CameraMotion camera;
  double fraction = 1.0;  // how far the motion has progressed (frames given by count)
  std::vector<GeometryMotion> geometries;
  std::map<std::pair<int, uint32_t>, SceneValue> values;
};

enum class OutputKind { Png, Svg, Obj, Json, Log };

// Widest line a png or svg output draws, in pixels.
constexpr double kMaxLineWidth = 64;

struct SceneOutput {
  OutputKind kind = OutputKind::Log;
  std::string file;           // relative to the output directory
  std::string path;           // "outputs[3]"
  int width = 0, height = 0;  // Png, Svg
  double lineWidth = 1;       // Png: the line width the viewport draws with, in pixels
  double strokeWidth = 1;     // Svg: the width of every stroke, in pixels
  // Png: what the picture shows besides the lines, as indices: showGeometries into
  // Scene::geometries, showNodes into Scene::nodes (nodes whose Vertices and Polygons outputs
  // make a mesh). "show": ["scene", "ribbons"] with "scene" geometry 0 and "ribbons" node 6
  // gives showGeometries {0} and showNodes {6}. Without "show" (showGiven false) the picture
  // shows every geometry a node reads.
  std::vector<int> showGeometries;
  std::vector<int> showNodes;
  bool showGiven = false;
  std::vector<int> selected;       // Png: geometries drawn as selected
  std::vector<int> selectedNodes;  // Png: nodes of showNodes whose meshes are drawn as selected
  std::vector<ScenePort> lines;    // Svg: QuilloLine outputs to draw, in order
  // Png, Svg: what the picture does with hidden lines (Show for png, Remove for svg unless the
  // scene says), and what hides them: occluderGeometries into Scene::geometries, occluderNodes
  // into Scene::nodes (nodes whose Vertices and Polygons make a mesh). Without "occluders"
  // (occludersGiven false) every geometry a node reads hides lines.
  HiddenLines hidden = HiddenLines::Show;
  // Svg: runs joined into strokes, or one path per run ("strokes").
  Strokes strokes = Strokes::Joined;
  std::vector<int> occluderGeometries;
  std::vector<int> occluderNodes;
  bool occludersGiven = false;
  int node = -1;  // Obj, Json: index into Scene::nodes
  // Json: output port IDs of `node`, in the order written; "ports": ["Radius", "Position"] on
  // a QuilloLineGet gives {204, 200}.
  std::vector<uint32_t> ports;
};

struct Scene {
  std::string file;     // the name used in messages (the file's name)
  std::string baseDir;  // mesh files are read relative to it
  LookAt camera;
  bool cameraFramed = false;  // the camera was placed by framing (the run logs it)
  std::vector<SceneGeometry> geometries;
  std::vector<SceneNode> nodes;
  std::vector<SceneConnection> connections;
  std::vector<SceneFrame> frames;  // at least one
  // Elements per-element nodes run over: a fixed count, or those a generator node (an output
  // of context 32, such as QuilloPoints) asked for in the same frame.
  uint32_t elementCount = 1;
  int elementGenerator = -1;  // node index, or -1
  std::vector<SceneOutput> outputs;
  // What checking found that does not stop the run (mesh files read leniently, port values
  // out of range), each naming the file and JSON path; the run reports and logs them.
  std::vector<std::string> warnings;
  // The SceneLimits::maxMemory it was read under, and what its geometries and their topologies
  // are estimated to take: the run bounds the node output arrays to the rest.
  uint64_t memoryLimit = 0;
  uint64_t memoryEstimate = 0;

  int nodeIndex(const std::string& name) const;
  int geometryIndex(const std::string& name) const;
  // Frames that write numbered files ("view_0001.png"): more than one frame.
  bool numberedFiles() const { return frames.size() > 1; }
};

// Limits a scene is read under. A geometry whose points, triangles and mesh topology would take
// the scene's estimated memory (host/scene/memory_budget.h) beyond `maxMemory` bytes is refused
// before it is built, naming it; so is, when the scene runs, an allocation of node output arrays
// (an output, a sub-array a node resizes) that would take it beyond; 0 sets no limit.
struct SceneLimits {
  uint64_t maxMemory = 0;
};

class MemoryBudget;

// Reads and checks a scene file against the plug-in's node definitions: JSON syntax, every key
// and value, mesh files (read here), node types, ports and value types, connections (types,
// structures, cycles), frames and outputs. Throws SceneError naming the file and JSON path; a
// mesh file that cannot be read gives its own file and line as well.
Scene loadScene(const std::string& path, const Registration& registration,
                const SceneLimits& limits = {});
// The same for scene text already in memory; `file` is the name used in messages and mesh
// files are read relative to `baseDir`.
Scene parseScene(const std::string& text, const std::string& file, const std::string& baseDir,
                 const Registration& registration, const SceneLimits& limits = {});

// One geometry in scene form ({"box": {...}, "translate": [...]}); `earlier` are the
// geometries a "merge" may name. With a `budget`, a mesh it cannot afford is refused before it
// is generated (read or merged meshes once they are). Warnings of reading mesh files
// ("demo.json: geometries[0].file: part.obj: 2 faces collapse ...") go to `warnings` when it is
// given. Throws SceneError.
Mesh parseGeometry(const nlohmann::ordered_json& j, const ScenePath& where,
                   const std::string& baseDir, const std::vector<SceneGeometry>& earlier,
                   MemoryBudget* budget = nullptr, std::vector<std::string>* warnings = nullptr);

// The geometry a JSON file describes: a single geometry object, or a scene file's
// "geometries" entry named `name` (which may be empty when the scene has exactly one).
// Warnings as for parseGeometry. Throws SceneError.
Mesh loadGeometryFile(const std::string& path, const std::string& name,
                      std::vector<std::string>* warnings = nullptr);

// A camera in scene form ("position", "target", "up", "fov", "aspect", "near", "far", each
// taken from `base` when absent), checked as a scene's camera is. Throws SceneError through `at`.
LookAt parseCamera(const nlohmann::ordered_json& j, const ScenePath& at, const LookAt& base);

// A value for the input `port` (its registered name) of `scene`'s node `node`, checked as
// the node's "values" are; a number outside the range its docs give adds a warning to
// `warnings`. Geometry, QuilloData and QuilloLine inputs and connected inputs take none.
// Throws SceneError through `at`.
SceneValue parseNodeValue(const Scene& scene, int node, const std::string& port,
                          const nlohmann::ordered_json& j, const ScenePath& at,
                          std::vector<std::string>& warnings);

// File name of an output at a frame: `file` itself for a single frame, else the frame number
// (from 1, four digits at least) before the extension: "view.png" -> "view_0003.png".
std::string frameFileName(const std::string& file, size_t frame, bool numbered);
// File name of an output written once for frames first..last (from 0) of a run of part of the
// scene: both numbers before the extension, "host.log" -> "host_0011-0020.log".
std::string frameRangeFileName(const std::string& file, size_t first, size_t last);

}  // namespace qhost
