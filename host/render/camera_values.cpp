// Camera transform from a look-at description.
#include "host/render/camera_values.h"

#include <cmath>
#include <stdexcept>

namespace qhost {
namespace {
void normalize(double v[3], const char* what) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(l > 1e-12)) throw std::invalid_argument(what);
  v[0] /= l, v[1] /= l, v[2] /= l;
}
void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

std::array<float, 16> cameraMatrix(const LookAt& c) {
  double back[3] = {c.position[0] - c.target[0], c.position[1] - c.target[1],
                    c.position[2] - c.target[2]};
  normalize(back, "camera position and target coincide");
  double right[3], up[3];
  cross(c.up, back, right);
  normalize(right, "camera up is parallel to the view direction");
  cross(back, right, up);
  std::array<float, 16> m{};
  for (int i = 0; i < 3; ++i) {
    m[0 + i] = static_cast<float>(right[i]);
    m[4 + i] = static_cast<float>(up[i]);
    m[8 + i] = static_cast<float>(back[i]);
    m[12 + i] = static_cast<float>(c.position[i]);
  }
  m[15] = 1.0f;
  return m;
}

}  // namespace qhost
