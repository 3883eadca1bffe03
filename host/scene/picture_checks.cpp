// Checks of what a scene's pictures will show.
#include "host/scene/picture_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "host/mesh/bounds.h"
#include "host/render/svg_writer.h"

namespace qhost {

namespace {

// Works out why a picture may come out empty or wrong and hands the reasons back as text.
// sceneDrawingWarnings looks at a whole scene before drawing: viewpoints left open, then line
// widths against the size of the model in space and in each picture. The other two take a camera
// and geometry directly: anyPointInView projects single points, while nothingDrawnReason judges by
// bounding boxes alone, through the corner depths.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

// The geometries some node reads.
std::set<int> readGeometries(const Scene& scene) {
  // A set, so that a geometry read through several ports or nodes is measured once.
  std::set<int> used;
  for (const SceneNode& n : scene.nodes)
    for (const auto& [port, g] : n.geometries) used.insert(g);
  return used;
}

bool connectedInput(const Scene& scene, size_t node, uint32_t port) {
  return std::any_of(scene.connections.begin(), scene.connections.end(),
                     [&](const SceneConnection& c) {
                       return c.toNode == static_cast<int>(node) && c.toPort == port;
                     });
}

// Depths of the eight corners of a box along the view of `camera` (distance in front).
std::array<double, 8> cornerDepths(const LookAt& camera, const std::array<double, 6>& b) {
  // Elements 8 to 10 of the matrix serve as the axis pointing backward out of the view, which is
  // why the sum is negated to give a distance in front.
  const std::array<float, 16> m = cameraMatrix(camera);
  std::array<double, 8> depths{};
  for (int k = 0; k < 8; ++k) {
    // Each bit of k picks the low or high side on one axis: k = 5 takes b[3], b[1] and b[5], so
    // high x, low y, high z.
    const double p[3] = {b[(k & 1) ? 3 : 0], b[(k & 2) ? 4 : 1], b[(k & 4) ? 5 : 2]};
    double back = 0;
    for (int i = 0; i < 3; ++i) back += (p[i] - camera.position[i]) * m[8 + i];
    depths[k] = -back;
  }
  return depths;
}

}  // namespace

std::vector<std::string> sceneDrawingWarnings(const Scene& scene) {
  std::vector<std::string> warnings;
  for (size_t n = 0; n < scene.nodes.size(); ++n) {
    const SceneNode& node = scene.nodes[n];
    if (node.type != "QuilloSilhouette") continue;
    const PortDef* p = node.def->inputByName("ViewPoint");
    // A node type without this input, a value set in the scene, or an incoming connection each
    // settle the matter, so no warning is due.
    if (!p || node.values.count(p->id) || connectedInput(scene, n, p->id)) continue;
    warnings.push_back(ScenePath(scene.file, node.path)
                           .message(node.name +
                                    ".ViewPoint is neither set nor connected; the "
                                    "outline is seen from the origin (set it to \"camera\")"));
  }

  // The model: every geometry a node reads, as placed at the first frame (read in place: the
  // meshes may be large).
  std::vector<const std::vector<double>*> model;
  for (int g : readGeometries(scene))
    model.push_back(&scene.geometries[static_cast<size_t>(g)].mesh.positions);
  // Starting from reversed infinities lets the first point set both ends. With no points hi stays
  // below lo, which the test after the loop uses to leave before a size is computed; the viewpoint
  // warnings found so far are still returned.
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const std::vector<double>* xyz : model)
    for (size_t i = 0; i < xyz->size(); ++i)
      lo[i % 3] = std::min(lo[i % 3], (*xyz)[i]), hi[i % 3] = std::max(hi[i % 3], (*xyz)[i]);
  if (!(hi[0] >= lo[0])) return warnings;  // no point
  const double size = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);

  for (const SceneNode& node : scene.nodes) {
    const PortDef* p = node.def->inputByName("Width");
    if (!p) continue;
    auto it = node.values.find(p->id);
    // Without a value of its own the port has no number to compare, and the kinds other than kData
    // hold no fixed width.
    if (it == node.values.end() || it->second.kind != SceneValue::kData) continue;
    const PortData& d = it->second.data;
    if (d.twoD || d.count == 0) continue;
    // A width given per element is judged by its first element.
    const double width = d.components(0).at(0);
    // A model 3 by 4 by 0 has a diagonal of 5, so a width of 0.6 is reported and 0.4 is not.
    if (width > 0.1 * size)
      warnings.push_back(ScenePath(scene.file, node.path)
                             .key("values")
                             .key("Width")
                             .message(number(width) + " is more than a tenth of the size of the " +
                                      "model (" + number(size) + " across)"));
  }

  for (const SceneOutput& o : scene.outputs) {
    if (o.kind != OutputKind::Png && o.kind != OutputKind::Svg) continue;
    // The projection depends on the picture's size, so the extent is measured anew for each
    // output, in that output's pixels.
    const CameraProjection view(scene.camera, o.width, o.height);
    double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
    for (const std::vector<double>* xyz : model)
      for (size_t i = 0; i + 2 < xyz->size(); i += 3) {
        double x = 0, y = 0, depth = 0;
        // Points that cannot be projected are left out, so the extent covers just the part of the
        // model the camera can project.
        if (!view.project(&(*xyz)[i], x, y, depth)) continue;
        xlo = std::min(xlo, x), xhi = std::max(xhi, x);
        ylo = std::min(ylo, y), yhi = std::max(yhi, y);
      }
    if (!(xhi >= xlo)) continue;  // nothing in front: the picture's own warning says so
    // The larger side is used so that a model seen edge-on is not reported for its thin side: 200
    // by 5 pixels allows lines up to 20 pixels wide.
    const double across = std::max(xhi - xlo, yhi - ylo);
    const bool png = o.kind == OutputKind::Png;
    const double width = png ? o.lineWidth : o.strokeWidth;
    if (width > 0.1 * across)
      warnings.push_back(ScenePath(scene.file, o.path)
                             .key(png ? "lineWidth" : "strokeWidth")
                             .message(number(width) + " pixels is more than a tenth of the size " +
                                      "of the model in the picture (" + number(across) +
                                      " pixels across)"));
  }
  return warnings;
}

// Stops at the first point that qualifies. It tests points and not faces, so a triangle that
// covers the picture with all its corners outside does not count.
bool anyPointInView(const LookAt& camera, int width, int height, const std::vector<double>& xyz) {
  const CameraProjection view(camera, width, height);
  for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
    double x = 0, y = 0, depth = 0;
    if (!view.project(&xyz[i], x, y, depth) || depth > camera.farDist) continue;
    if (x >= 0 && x <= width && y >= 0 && y <= height) return true;
  }
  return false;
}

std::string nothingDrawnReason(const LookAt& camera, const std::vector<const Mesh*>& meshes,
                               const std::vector<std::string>& names, const std::string& fallback) {
  // Both flags start true and are cleared by the first box that contradicts them. Without meshes
  // they start false, which leads to the fallback.
  bool allBehind = !meshes.empty(), allClipped = !meshes.empty();
  for (size_t g = 0; g < meshes.size(); ++g) {
    if (meshes[g]->pointCount() == 0) continue;
    const std::array<double, 6> b = boundsOf(*meshes[g]);
    const double* c = camera.position;
    // This test returns at once, ahead of the depth tests, because a box around the camera has
    // corners on both sides of it and its depths would explain nothing. The faces of the box count
    // as inside.
    if (c[0] >= b[0] && c[0] <= b[3] && c[1] >= b[1] && c[1] <= b[4] && c[2] >= b[2] &&
        c[2] <= b[5])
      return "the camera is inside the bounds of geometry \"" + names[g] + "\"";
    const std::array<double, 8> depths = cornerDepths(camera, b);
    const double nearest = *std::min_element(depths.begin(), depths.end());
    const double farthest = *std::max_element(depths.begin(), depths.end());
    if (farthest > 0) allBehind = false;
    // Clears the flag when the box's depth range overlaps near to far. With near 1 and far 10,
    // depths 8 to 12 overlap, while 12 to 20 do not.
    if (farthest > 0 && farthest >= camera.nearDist && nearest <= camera.farDist)
      allClipped = false;
  }
  // Must come before allClipped, which also stays true when everything is behind the camera and
  // would give the less exact reason.
  if (allBehind) return "every geometry lies behind the camera";
  if (allClipped)
    return "every geometry lies nearer than near (" + number(camera.nearDist) +
           ") or farther than far (" + number(camera.farDist) + ")";
  return fallback;
}

}  // namespace qhost
