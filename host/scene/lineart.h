// The standard line-art scene: the graph that draws model files as line drawings, written as a
// scene document that parseScene reads like any scene file (docs/scenes.md, "Drawing a model").
//
// The scene reads every model file into one geometry, each file a part of it, frames the camera
// on it, and finds smooth silhouettes from the camera, creases, boundaries, and the
// intersection lines where its sub-geometries (the files, and the parts a file states) pass
// through each other. Its pictures draw the lines alone, hidden lines removed
// unless asked otherwise:
//
//   LineArtOptions o;
//   o.models = {"statue.obj"};
//   o.outputs = {"statue.svg", "statue.png"};
//   const std::string text = lineArtScene(o).dump(2);
//   Scene scene = parseScene(text, "statue.json", ".", registration);
//
// Node and geometry names are fixed (kLineArt*), so that a caller can find the line nodes in the
// parsed scene; lineArtLineNodes lists those the options draw.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/render/camera_values.h"
#include "host/render/visibility.h"

namespace qhost {

// Which feature lines a drawing holds.
struct LineKinds {
  bool silhouette = true, crease = true, boundary = true, intersection = true;
};

// "silhouette,crease,boundary,intersection" (any of them, in any order, each at most once) as
// LineKinds. Throws std::invalid_argument naming an unknown or repeated kind, or an empty list.
LineKinds parseLineKinds(const std::string& list);
// The list form of `kinds`, in the order above: "silhouette,crease".
std::string lineKindsText(const LineKinds& kinds);

struct LineArtOptions {
  // The model files, as the scene names them (read relative to the scene's base directory).
  std::vector<std::string> models;
  // The files to write, relative to the output directory: `.svg` (the lines) and `.png` (the
  // lines drawn alone, white behind them); `.log` writes the host log. None: a scene that
  // writes nothing (a viewer's).
  std::vector<std::string> outputs;
  // The camera: framed on the models, looking along `direction` (default: a three-quarter view
  // for the up axis), "y" or "z" up, `fov` degrees wide (default: the framing's, 60).
  std::string up = "y";
  std::optional<std::array<double, 3>> direction;
  std::optional<double> fov;
  // Size of the pictures in pixels, and the width of every line in them.
  int width = 800, height = 600;
  double lineWidth = 1.5;
  LineKinds lines;
  double creaseAngle = 40;  // degrees between the faces of a crease edge
  bool smooth = true;       // silhouettes through the smooth surface's exact outline
  HiddenLines hidden = HiddenLines::Remove;
  // 0 or 1: one frame. N > 1: N frames, the camera turning about the up axis through the
  // framed target by 360 / N degrees from one to the next.
  size_t orbit = 0;
  std::string description;  // the scene's description ("" for a default one)
};

// The names the scene gives its geometry and nodes.
constexpr const char* kLineArtGeometry = "model";
constexpr const char* kLineArtData = "data";
constexpr const char* kLineArtSilhouette = "silhouette";
constexpr const char* kLineArtCrease = "crease";
constexpr const char* kLineArtBoundary = "boundary";
constexpr const char* kLineArtIntersection = "intersection";

// The line nodes the scene holds for `options`, in graph order: silhouette, crease, boundary,
// intersection, those of options.lines.
std::vector<std::string> lineArtLineNodes(const LineArtOptions& options);

// The scene document. Throws std::invalid_argument when there is no model, no line kind, `up` is neither "y" nor "z", or an output's extension
// is not .svg, .png or .log; every other value is checked where parseScene reads it.
nlohmann::ordered_json lineArtScene(const LineArtOptions& options);

// The camera as one line: "camera: position [4.1, 2.9, 4.1], target [0, 0.5, 0], up [0, 1, 0],
// fov 60, near 0.27, far 16" (numbers with six significant digits).
std::string cameraSummary(const LookAt& camera);

}  // namespace qhost
