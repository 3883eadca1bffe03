// Camera placement that fits meshes into the view.
#include "host/scene/framing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/vector.h"

namespace qhost {

namespace {

using quillo::QLVector3d;

// v made of length 1; false, and v left as it was, when its length is not above 1e-12 or not
// finite.
bool normalize(QLVector3d& v) {
  const double l = quillo::length(v);
  if (!(l > 1e-12) || !std::isfinite(l)) return false;
  v = v / l;
  return true;
}

// The points in the camera's axes: right, up, and depth along the view.
struct Projected {
  std::vector<double> x, y, z;
};

// Where the camera stands for a half-width tangent `tanH`: the view centre (cx, cy) and centre
// depth cz in the camera's axes, and the distance d from the camera to depth cz.
struct Fit {
  double cx = 0, cy = 0, cz = 0, d = 0;
  double nearest = 0;  // depth of the nearest point
};

Fit fit(const Projected& p, double tanH, double aspect) {
  const double tanV = tanH / aspect;
  const auto [xmin, xmax] = std::minmax_element(p.x.begin(), p.x.end());
  const auto [ymin, ymax] = std::minmax_element(p.y.begin(), p.y.end());
  const auto [zmin, zmax] = std::minmax_element(p.z.begin(), p.z.end());
  Fit f;
  f.cx = (*xmin + *xmax) / 2;
  f.cy = (*ymin + *ymax) / 2;
  f.cz = (*zmin + *zmax) / 2;
  const double extent = std::max({*xmax - *xmin, *ymax - *ymin, *zmax - *zmin});
  // Perspective shifts the picture of the points off the centre of their box; a few rounds of
  // re-centring on what the camera sees settle it.
  for (int round = 0; round < 4; ++round) {
    double d = (f.cz - *zmin) + 1e-9 * extent;  // every point in front of the camera
    for (size_t i = 0; i < p.x.size(); ++i) {
      const double back = p.z[i] - f.cz;
      d = std::max(d, std::fabs(p.x[i] - f.cx) / (kFramedFraction * tanH) - back);
      d = std::max(d, std::fabs(p.y[i] - f.cy) / (kFramedFraction * tanV) - back);
    }
    f.d = d;
    double sxmin = 1e300, sxmax = -1e300, symin = 1e300, symax = -1e300;
    for (size_t i = 0; i < p.x.size(); ++i) {
      const double depth = d + p.z[i] - f.cz;
      const double sx = (p.x[i] - f.cx) / depth, sy = (p.y[i] - f.cy) / depth;
      sxmin = std::min(sxmin, sx), sxmax = std::max(sxmax, sx);
      symin = std::min(symin, sy), symax = std::max(symax, sy);
    }
    f.cx += (sxmin + sxmax) / 2 * d;
    f.cy += (symin + symax) / 2 * d;
  }
  f.nearest = f.d + (*zmin - f.cz);
  return f;
}

}  // namespace

std::array<double, 3> threeQuarterDirection(const std::array<double, 3>& upIn) {
  QLVector3d up = quillo::vector3d(upIn.data());
  if (!normalize(up)) return {0, 0, -1};
  // The side the camera stands on: (1, -1, 1) made level, which is (1, 0, 1) for up y and
  // (1, -1, 0) for up z.
  QLVector3d side = {1, -1, 1};
  side = side - quillo::dot(side, up) * up;
  if (!normalize(side)) {
    side = quillo::cross(up, QLVector3d{0, 0, 1});
    if (!normalize(side)) side = {1, 0, 0};
  }
  const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
  const QLVector3d direction = -(c * side + s * up);
  return {direction.x, direction.y, direction.z};
}

void frameCamera(LookAt& camera, const std::vector<const Mesh*>& meshes, const Framing& framing) {
  QLVector3d forward = quillo::vector3d(framing.direction.data());
  QLVector3d up = quillo::vector3d(framing.up.data());
  if (!normalize(forward)) throw std::invalid_argument("the framing direction is zero");
  if (!normalize(up)) throw std::invalid_argument("up is zero");
  QLVector3d right = quillo::cross(forward, up);
  if (!normalize(right)) throw std::invalid_argument("the framing direction is parallel to up");
  const QLVector3d trueUp = quillo::cross(right, forward);

  Projected p;
  for (const Mesh* mesh : meshes) {
    for (uint32_t i = 0; i < mesh->pointCount(); ++i) {
      const QLVector3d q = {mesh->positions[3 * i], mesh->positions[3 * i + 1],
                            mesh->positions[3 * i + 2]};
      if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
        throw std::invalid_argument("a framed point is not finite");
      }
      p.x.push_back(quillo::dot(q, right));
      p.y.push_back(quillo::dot(q, trueUp));
      p.z.push_back(quillo::dot(q, forward));
    }
  }
  if (p.x.empty()) throw std::invalid_argument("nothing to frame: the geometries have no points");

  const double tanDefault = std::tan(camera.fov * M_PI / 360);
  Fit f = fit(p, tanDefault, camera.aspect);
  if (f.nearest < kLeastFramedDepth) {
    if (framing.fovGiven) {
      f.d += kLeastFramedDepth - f.nearest;
      f.nearest = kLeastFramedDepth;
    } else {
      // Narrow the view until the fitted camera stands far enough away.
      double lo = 0, hi = tanDefault;
      for (int step = 0; step < 60; ++step) {
        const double mid = (lo + hi) / 2;
        (fit(p, mid, camera.aspect).nearest < kLeastFramedDepth ? hi : lo) = mid;
      }
      if (lo > 0) {
        f = fit(p, lo, camera.aspect);
        camera.fov = std::atan(lo) * 360 / M_PI;
      }
    }
  }

  const QLVector3d target = f.cx * right + f.cy * trueUp + f.cz * forward;
  quillo::store(target, camera.target);
  quillo::store(target - f.d * forward, camera.position);
  quillo::store(up, camera.up);
  // The reach of the points about the target bounds what an orbit of the camera can bring near.
  double reach = 0;
  for (size_t i = 0; i < p.x.size(); ++i) {
    const double dx = p.x[i] - f.cx, dy = p.y[i] - f.cy, dz = p.z[i] - f.cz;
    reach = std::max(reach, dx * dx + dy * dy + dz * dz);
  }
  reach = std::sqrt(reach);
  const double nearest = f.d > reach ? std::min(f.nearest, f.d - reach) : f.nearest;
  if (!framing.nearGiven) camera.nearDist = std::max(0.001, nearest / 2);
  if (!framing.farGiven) camera.farDist = std::max(2 * (f.d + reach), 2 * camera.nearDist);
}

}  // namespace qhost
