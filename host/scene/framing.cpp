// Camera placement that fits meshes into the view.
#include "host/scene/framing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qhost {

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool normalize(Vec& v) {
  const double l = std::sqrt(dot(v, v));
  if (!(l > 1e-12) || !std::isfinite(l)) return false;
  for (double& c : v) c /= l;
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
  Vec up = upIn;
  if (!normalize(up)) return {0, 0, -1};
  // The side the camera stands on: (1, -1, 1) made level, which is (1, 0, 1) for up y and
  // (1, -1, 0) for up z.
  Vec side = {1, -1, 1};
  const double along = dot(side, up);
  for (int a = 0; a < 3; ++a) side[a] -= along * up[a];
  if (!normalize(side)) {
    side = cross(up, Vec{0, 0, 1});
    if (!normalize(side)) side = {1, 0, 0};
  }
  const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
  return {-(c * side[0] + s * up[0]), -(c * side[1] + s * up[1]), -(c * side[2] + s * up[2])};
}

void frameCamera(LookAt& camera, const std::vector<const Mesh*>& meshes, const Framing& framing) {
  Vec forward = framing.direction, up = framing.up;
  if (!normalize(forward)) throw std::invalid_argument("the framing direction is zero");
  if (!normalize(up)) throw std::invalid_argument("up is zero");
  Vec right = cross(forward, up);
  if (!normalize(right)) throw std::invalid_argument("the framing direction is parallel to up");
  const Vec trueUp = cross(right, forward);

  Projected p;
  for (const Mesh* mesh : meshes) {
    for (uint32_t i = 0; i < mesh->pointCount(); ++i) {
      const Vec q = {mesh->positions[3 * i], mesh->positions[3 * i + 1],
                     mesh->positions[3 * i + 2]};
      if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) {
        throw std::invalid_argument("a framed point is not finite");
      }
      p.x.push_back(dot(q, right));
      p.y.push_back(dot(q, trueUp));
      p.z.push_back(dot(q, forward));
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

  for (int a = 0; a < 3; ++a) {
    camera.target[a] = f.cx * right[a] + f.cy * trueUp[a] + f.cz * forward[a];
    camera.position[a] = camera.target[a] - f.d * forward[a];
    camera.up[a] = up[a];
  }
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
