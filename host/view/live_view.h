// The live view of a scene: what its page may change (the lines drawn, what happens to hidden
// lines, node values, the frame, the camera), the requests that change them, checked as scene
// values are, the pictures they ask for, and the scene file of a picture (docs/view.md).
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"
#include "host/scene/scene_runner.h"

namespace qhost {

// The largest request body the view reads, in bytes.
constexpr size_t kMaxViewRequestBytes = 64 * 1024;

// A value the page may set: a one-value boolean, integer or float input of a node that nothing
// connects and the camera does not feed, whose docs give it an effect; numbers only with a
// documented range, which bounds them (widened to the scene's own value when that lies outside).
struct ViewControl {
  int node = 0;
  uint32_t port = 0;
  std::string key;  // "crease.Crease"
  enum Kind { Boolean, Integer, Number } kind = Number;
  double min = 0, max = 0, value = 0;
  std::string unit, text;
};

class LiveView {
 public:
  // The scene of `document` (parsed as parseScene does, `file` the name in messages, mesh files
  // relative to `baseDir`). A scene without an svg output gets one of the lines of all its line
  // nodes ("view.svg"); the first svg output is the picture. Throws SceneError, also for a scene
  // with no lines to draw.
  LiveView(nlohmann::ordered_json document, const std::string& file, const std::string& baseDir,
           HostApp& app, Plugin& plugin, const SceneLimits& limits = {});
  ~LiveView();

  // GET /api/scene: the picture's size, the frames, the first frame's camera, the lines, the
  // hidden-line mode and the controls.
  nlohmann::ordered_json describe() const;
  // POST /api/picture: {"svg", "camera", "frame", "times" (milliseconds of the evaluation,
  // hidden lines and drawing), "warnings"}. One at a time. Throws SceneError naming the entry of
  // the request at fault ("request: values.crease.Crease: expected a number") as ViewRequestError,
  // and SceneError when the graph refuses.
  nlohmann::ordered_json picture(const nlohmann::ordered_json& request);
  // POST /api/scene-file: the scene file whose run writes the picture of `request` as its svg
  // output: the camera given whole, the values set, the frame's motion as the only frame, the
  // lines and mode asked for, mesh files by absolute path.
  nlohmann::ordered_json sceneFile(const nlohmann::ordered_json& request) const;
  // POST /api/frame-all: the request's camera (or its frame's) moved along its view direction so
  // that every geometry, placed as at its frame, fills the picture; fov and up kept.
  nlohmann::ordered_json frameAll(const nlohmann::ordered_json& request) const;

  const Scene& scene() const { return scene_; }
  const std::vector<ViewControl>& controls() const { return controls_; }
  const SceneOutput& output() const { return scene_.outputs[outputIndex_]; }

 private:
  struct Request;
  Request parse(const nlohmann::ordered_json& request) const;
  LookAt cameraAt(size_t frame) const;  // the camera of a frame (from 0)

  nlohmann::ordered_json document_;
  Scene scene_;
  size_t outputIndex_ = 0;
  std::vector<ViewControl> controls_;
  std::unique_ptr<LiveScene> live_;
};

// A request the view cannot take: the message names the entry at fault.
class ViewRequestError : public SceneError {
 public:
  using SceneError::SceneError;
};

// A camera in scene form, every key given.
nlohmann::ordered_json cameraJson(const LookAt& camera);

}  // namespace qhost
