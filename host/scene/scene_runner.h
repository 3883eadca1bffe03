// Running a checked scene: the graph built from its nodes and connections, one evaluation per
// frame with the frame's camera, geometries and values, and the outputs written all or nothing.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"

namespace qhost {

struct RunOptions {
  std::string outDir;  // output directory (made when missing)
  // Where a progress line goes for runs of several frames (null: none); `progressTerminal`
  // rewrites one line in place instead of printing a line now and then.
  std::ostream* progress = nullptr;
  bool progressTerminal = false;
  // The frames whose files are written, numbered from 1 as in the file names, both included
  // (0, 0: every frame). The frames before `firstFrame` are evaluated all the same, without
  // drawing or writing anything, since the graph keeps its state from frame to frame: so frame
  // k's files are byte for byte those of a run of the whole scene, and a shot can be split
  // over several runs. The log of such a run is named after its range ("host_0011-0020.log").
  size_t firstFrame = 0, lastFrame = 0;
  // Whether the outputs are synced to the device before and after they are moved into place
  // (OutputFiles::sync); off, they survive a kill of the run but not a power loss.
  bool sync = true;
};

struct RunReport {
  std::vector<std::string> written;   // final paths, in the order the outputs list them
  std::vector<std::string> warnings;  // "frame 2: hairs (QuilloHairs) returned status 1 ..."
};

// Runs every frame of `scene` with the plug-in loaded in `plugin` (whose registration the scene
// was checked against) and writes its outputs under options.outDir. Every file is staged under
// a temporary name and renamed into place only after the last frame succeeded; on any error
// (for example arrays of a mesher output that describe no mesh, or no offscreen OpenGL context
// for a picture) nothing is written and existing files stay as they were. Throws SceneError or
// std::runtime_error, and std::invalid_argument for a frame range the scene does not have.
// Node statuses other than success are reported in `warnings` (for the frames written).
// Precondition: `app` is the plug-in's host application; nothing else uses the shape registry
// or the host selection while the scene runs.
RunReport runScene(const Scene& scene, HostApp& app, Plugin& plugin, const RunOptions& options);

class SceneRunner;

// A scene kept ready for pictures of its lines, one after another, as a live view draws them:
// the graph is built once and evaluated again for each picture with the camera, frame and
// values it asks for, keeping its state from one picture to the next as it does from frame to
// frame in a run. A picture is drawn as the scene's svg output `svg` would draw it, so that a
// run of the scene with that camera and those values writes the same SVG. The occluders'
// search is kept while the meshes stay (a camera move), refitted when a frame moves them.
// Not for several threads at once; the scene and the plug-in must outlive it.
class LiveScene {
 public:
  // What one picture asks for: a frame (from 0), its camera (or that frame's own), values that
  // replace the scene's and the frame's, keyed (node index, input port ID), and the lines to
  // draw (those of `svg` to keep, drawn in its order) and what to do with hidden ones.
  struct Change {
    size_t frame = 0;
    std::optional<LookAt> camera;
    std::map<std::pair<int, uint32_t>, SceneValue> values;
    std::vector<ScenePort> lines;
    HiddenLines hidden = HiddenLines::Remove;
  };
  struct Picture {
    std::string svg;
    LookAt camera;  // the camera it was seen through
    // Seconds: graph evaluation, hidden lines, writing the SVG.
    double evaluateSeconds = 0, visibilitySeconds = 0, drawSeconds = 0;
    std::vector<std::string> warnings;  // node statuses other than success
  };

  // Builds the graph. Throws SceneError as runScene does. Precondition as for runScene.
  LiveScene(const Scene& scene, HostApp& app, Plugin& plugin, const SceneOutput& svg);
  ~LiveScene();
  LiveScene(const LiveScene&) = delete;
  LiveScene& operator=(const LiveScene&) = delete;

  // Evaluates the graph for `change` and draws its picture. Throws SceneError (a node that
  // refuses its inputs, out of memory) and std::invalid_argument for a frame the scene does
  // not have or lines that `svg` does not draw; the scene stays usable.
  Picture draw(const Change& change);

 private:
  const Scene& scene_;
  SceneOutput svg_;  // the output drawn, with the lines and mode of the last picture
  std::vector<ScenePort> allLines_;
  std::unique_ptr<SceneRunner> runner_;
};

}  // namespace qhost
