// Checks of what a scene's pictures will show, for the warnings that say why a picture may come
// out empty or wrong. None of them stops a run.
#pragma once

#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/render/camera_values.h"
#include "host/scene/scene.h"

namespace qhost {

// The warnings of a checked scene as written (its camera placed, at the first frame):
// - a QuilloSilhouette whose ViewPoint is neither set nor connected (its outline is then seen
//   from the origin): "demo.json: nodes[3]: silhouette.ViewPoint is neither set nor
//   connected; the outline is seen from the origin (set it to \"camera\")";
// - a Width the scene sets above a tenth of the size of the geometries its nodes read (the
//   diagonal of their bounds): "demo.json: nodes[3].values.Width: 0.5 is more than a tenth of
//   the size of the model (0.8 across)";
// - a png lineWidth or svg strokeWidth above a tenth of the size of those geometries in the
//   picture (the larger side of their points' extent in pixels).
std::vector<std::string> sceneDrawingWarnings(const Scene& scene);

// True when some point of `xyz` (x y z per point) lies in the view of `camera` in a width x
// height picture: between its near and far distances and inside the picture.
bool anyPointInView(const LookAt& camera, int width, int height, const std::vector<double>& xyz);

// Why a picture through `camera` shows nothing of the geometries `meshes` (named `names`), as
// far as their bounds tell: the camera inside the bounds of one of them ("the camera is inside
// the bounds of geometry \"model\""), every one behind the camera, or every one nearer than
// near or farther than far; else `fallback`.
std::string nothingDrawnReason(const LookAt& camera, const std::vector<const Mesh*>& meshes,
                               const std::vector<std::string>& names, const std::string& fallback);

}  // namespace qhost
