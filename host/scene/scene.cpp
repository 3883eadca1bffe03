// Scene values: paths of entries, geometry and camera motions, names and frame file names.
#include "host/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace qhost {

// Holds the small computations behind a scene: error locations, motions, lookups by name and frame
// file names. A ScenePath grows by copies, with key and index each returning a longer path, until
// message or fail puts the file and path before the text; keys pass through printableText on the
// way. The motions turn a fraction f into a placement, where 0 leaves things as they were and 1
// gives the full motion.
std::string printableText(const std::string& text, size_t limit) {
  static const char* const kHex = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets them through unchanged.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += text[i];
    }
  }
  // The limit counts bytes of the input, so escapes can make the result longer: one escape byte
  // 0x1b becomes the four characters \x1b.
  return text.size() > limit ? shown + "..." : shown;
}

ScenePath ScenePath::key(const std::string& k) const {
  // A key of a megabyte or a terminal's escape never reaches a message whole.
  const std::string shown = printableText(k, 64);
  return ScenePath(file_, path_.empty() ? shown : path_ + "." + shown);
}
ScenePath ScenePath::index(size_t i) const {
  return ScenePath(file_, path_ + "[" + std::to_string(i) + "]");
}
std::string ScenePath::message(const std::string& what) const {
  return path_.empty() ? file_ + ": " + what : file_ + ": " + path_ + ": " + what;
}
void ScenePath::fail(const std::string& what) const {
  throw SceneError(message(what));
}

bool GeometryMotion::isIdentity() const {
  // Pivot and axis are ignored because they have no effect without scaling or turning: moving to
  // the pivot and back cancels out.
  return scale[0] == 1 && scale[1] == 1 && scale[2] == 1 && degrees == 0 && translate[0] == 0 &&
         translate[1] == 0 && translate[2] == 0;
}

Transform GeometryMotion::transform() const {
  // The order matters: move the pivot to the origin, scale, turn, then move back and add the
  // translation. With pivot 1, scale 2 and translation 3 along x, a point at 2 goes to 1, then 2,
  // then 6.
  Transform t = Transform::translation(-pivot[0], -pivot[1], -pivot[2])
                    .then(Transform::scale(scale[0], scale[1], scale[2]));
  if (degrees != 0) t = t.then(Transform::rotation(axis[0], axis[1], axis[2], degrees));
  return t.then(Transform::translation(pivot[0] + translate[0], pivot[1] + translate[1],
                                       pivot[2] + translate[2]));
}

GeometryMotion GeometryMotion::scaledBy(double f) const {
  GeometryMotion m = *this;
  for (int i = 0; i < 3; ++i) {
    // Scale fades from 1 and not from 0, so f = 0 gives the identity: a scale of 3 at f = 0.5 is
    // 2.
    m.scale[i] = 1 + (scale[i] - 1) * f;
    m.translate[i] = translate[i] * f;
  }
  m.degrees = degrees * f;
  return m;
}

LookAt CameraMotion::apply(const LookAt& base, double f) const {
  LookAt c = base;
  auto lerp3 = [f](const std::optional<std::array<double, 3>>& v, double out[3]) {
    if (!v) return;
    // Moves the base value by the fraction f of the way to the stated one: from 2 towards 6 at f =
    // 0.25 gives 3. Values the motion does not state keep those of the base.
    for (int i = 0; i < 3; ++i) out[i] += ((*v)[i] - out[i]) * f;
  };
  auto lerp = [f](const std::optional<double>& v, double& out) {
    if (v) out += (*v - out) * f;
  };
  lerp3(position, c.position);
  lerp3(target, c.target);
  lerp3(up, c.up);
  lerp(fov, c.fov);
  lerp(aspect, c.aspect);
  lerp(nearDist, c.nearDist);
  lerp(farDist, c.farDist);
  // The orbit comes after the interpolation, so without a centre of its own it turns about the
  // target as already moved for this f.
  if (orbitDegrees != 0) {
    double center[3] = {c.target[0], c.target[1], c.target[2]};
    if (orbitCenter)
      for (int i = 0; i < 3; ++i) center[i] = (*orbitCenter)[i];
    const Transform r =
        Transform::translation(-center[0], -center[1], -center[2])
            .then(Transform::rotation(orbitAxis[0], orbitAxis[1], orbitAxis[2], orbitDegrees * f))
            .then(Transform::translation(center[0], center[1], center[2]));
    double p[3], t[3];
    r.apply(c.position, p);
    r.apply(c.target, t);
    // Up is a direction: only the rotation part applies.
    const Transform spin =
        Transform::rotation(orbitAxis[0], orbitAxis[1], orbitAxis[2], orbitDegrees * f);
    double u[3];
    spin.apply(c.up, u);
    for (int i = 0; i < 3; ++i) c.position[i] = p[i], c.target[i] = t[i], c.up[i] = u[i];
  }
  return c;
}

int Scene::nodeIndex(const std::string& name) const {
  // The first match wins, and an unknown name gives -1, which callers must check before indexing.
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

int Scene::geometryIndex(const std::string& name) const {
  for (size_t i = 0; i < geometries.size(); ++i)
    if (geometries[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

// `file` with `tag` before its extension (at the end when it has none).
std::string beforeExtension(const std::string& file, const std::string& tag) {
  // A dot counts as the start of an extension only inside the last path component and not as its
  // first character. "out.v1/pic" and ".svg" therefore get the tag at the end, while "out/pic.svg"
  // gets it before ".svg".
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1))
    return file + tag;
  return file.substr(0, dot) + tag + file.substr(dot);
}

}  // namespace

std::string frameFileName(const std::string& file, size_t frame, bool numbered) {
  if (!numbered) return file;
  char number[32];
  // Frames count from 0 in code and from 1 in names, so frame 0 of "pic.svg" is "pic_0001.svg".
  // Four digits are a minimum; larger numbers simply grow wider.
  std::snprintf(number, sizeof number, "_%04zu", frame + 1);
  return beforeExtension(file, number);
}

std::string frameRangeFileName(const std::string& file, size_t first, size_t last) {
  char numbers[64];
  // Both ends are inclusive: first 0 and last 9 give "_0001-0010".
  std::snprintf(numbers, sizeof numbers, "_%04zu-%04zu", first + 1, last + 1);
  return beforeExtension(file, numbers);
}

}  // namespace qhost
