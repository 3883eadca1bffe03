// Framing: a camera placed so that given meshes fill its view with a small margin.
#pragma once

#include <array>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/render/camera_values.h"

namespace qhost {

// How to frame: the way the camera looks, which way is up, and which of the camera's values
// the scene gave (those are kept).
struct Framing {
  std::array<double, 3> direction = {0, 0, -1};  // any length but 0; not parallel to up
  std::array<double, 3> up = {0, 1, 0};
  bool fovGiven = false, nearGiven = false, farGiven = false;
};

// The default direction for an up vector: a three-quarter view, from 45 degrees to the side and
// 30 degrees above. Up y gives the view from (+x, +y, +z) towards the origin, up z the view
// from (+x, -y, +z).
std::array<double, 3> threeQuarterDirection(const std::array<double, 3>& up);

// Fraction of the picture's half width and half height the framed points may take: the rest is
// the margin.
constexpr double kFramedFraction = 0.9;

// The nearest framed point stays at least this far from the camera: ten times the least near
// distance a camera of the plug-in takes (0.001).
constexpr double kLeastFramedDepth = 0.01;

// Places `camera` so that every point of `meshes` lies in its view, within kFramedFraction of
// the picture's half width and height, the view centred on them: target and position along
// `framing.direction`, up as given. Reads camera.fov and camera.aspect. Sets camera.fov only
// when the fov was not given and the points are so small that the default fov would bring them
// nearer than kLeastFramedDepth (then the view narrows; with a given fov the camera steps back
// instead). Sets near (half the distance to the nearest point that an orbit about the target
// can reach, at least 0.001) and far (twice the farthest) unless given.
// Throws std::invalid_argument when the meshes have no points, the direction is zero or
// parallel to up, or a coordinate is not finite.
void frameCamera(LookAt& camera, const std::vector<const Mesh*>& meshes, const Framing& framing);

}  // namespace qhost
