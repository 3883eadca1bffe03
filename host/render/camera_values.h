// Camera values as a QuilloGetData node reads them, from a look-at description.
#pragma once

#include <array>
#include <string>

#include "base/vector.h"

namespace qhost {

struct LookAt {
  double position[3] = {0, 0, 10};
  double target[3] = {0, 0, 0};
  double up[3] = {0, 1, 0};
  double fov = 60;  // horizontal field of view, degrees
  double aspect = 1;
  double nearDist = 0.1, farDist = 1000;
};

// The camera's global transform, row by row (16 floats): rows 0-2 the
// rotation (the images of the camera's x, y and z axes: right, up, and the
// direction opposite to the view), row 3 the position. The camera looks down
// its own -Z axis. Throws std::invalid_argument when position and target
// coincide or up is parallel to the view direction.
std::array<float, 16> cameraMatrix(const LookAt& camera);

// The camera's values on one line, numbers with six significant digits: "position [4, 3, 6],
// target [0, 0, 0], up [0, 1, 0], fov 60, near 0.1, far 1000".
std::string lookAtText(const LookAt& camera);

// A perspective view as the host's viewports draw it: the look-at camera's horizontal field of
// view across `width` pixels, its aspect for the vertical extent, pixel x to the right and y
// downwards from the top-left corner of a width x height picture. The host's one projection:
// the SVG writer, the hidden-line code, the picture checks and the viewport's CPU side all
// place points through it, with its one near-plane rule (a point is in front when its depth is
// at least the near distance, where OpenGL's frustum clips).
class CameraProjection {
 public:
  // Precondition: the camera is usable (fov in (0, 180), aspect > 0, 0 < near < far, a
  // look-at that cameraMatrix accepts); width, height >= 1.
  CameraProjection(const LookAt& camera, int width, int height);

  // Pixel coordinates of a world point and its depth (distance in front of the camera along
  // the view direction). False, with px and py unset, for a point nearer than the near plane.
  bool project(const double point[3], double& px, double& py, double& depth) const;
  // The depth alone, as project gives it.
  double depth(const double point[3]) const;
  // Whether a point at `depth` is in front: at least the near distance from the camera.
  bool inFront(double depth) const { return depth >= near_; }
  double nearDistance() const { return near_; }
  // Pixels per world unit for a length across the view at `depth`.
  double pixelsPerUnit(double depth) const;

 private:
  quillo::QLVector3d position_, right_, up_, back_;
  double tanHalfX_, tanHalfY_, near_;
  int width_, height_;
};

}  // namespace qhost
