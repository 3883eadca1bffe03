// Camera values as a QuilloGetData node reads them, from a look-at description.
#pragma once

#include <array>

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

}  // namespace qhost
