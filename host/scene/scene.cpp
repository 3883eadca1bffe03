// Scene files: parsing and checking of geometries, camera, nodes, connections, frames, outputs.
#include "host/scene/scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "host/mesh/mesh_io.h"

namespace qhost {

using Json = nlohmann::ordered_json;

ScenePath ScenePath::key(const std::string& k) const {
  return ScenePath(file_, path_.empty() ? k : path_ + "." + k);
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
  return scale[0] == 1 && scale[1] == 1 && scale[2] == 1 && degrees == 0 && translate[0] == 0 &&
         translate[1] == 0 && translate[2] == 0;
}

Transform GeometryMotion::transform() const {
  Transform t = Transform::translation(-pivot[0], -pivot[1], -pivot[2])
                    .then(Transform::scale(scale[0], scale[1], scale[2]));
  if (degrees != 0) t = t.then(Transform::rotation(axis[0], axis[1], axis[2], degrees));
  return t.then(Transform::translation(pivot[0] + translate[0], pivot[1] + translate[1],
                                       pivot[2] + translate[2]));
}

GeometryMotion GeometryMotion::scaledBy(double f) const {
  GeometryMotion m = *this;
  for (int i = 0; i < 3; ++i) {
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
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

int Scene::geometryIndex(const std::string& name) const {
  for (size_t i = 0; i < geometries.size(); ++i)
    if (geometries[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string frameFileName(const std::string& file, size_t frame, bool numbered) {
  if (!numbered) return file;
  char number[32];
  std::snprintf(number, sizeof number, "_%04zu", frame + 1);
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1))
    return file + number;
  return file.substr(0, dot) + number + file.substr(dot);
}

namespace {

// --- JSON readers: each checks the kind of value and fails with its path ---

std::string inQuotes(const std::string& s) {
  return "\"" + s + "\"";
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

void checkObject(const Json& j, const ScenePath& at) {
  if (!j.is_object()) at.fail("expected an object");
}

// Fails for a key outside `allowed`, naming the keys that are.
void checkKeys(const Json& j, const ScenePath& at, const std::vector<std::string>& allowed) {
  checkObject(j, at);
  for (const auto& item : j.items())
    if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
      at.key(item.key()).fail("unknown key (expected one of: " + joined(allowed) + ")");
}

double number(const Json& j, const ScenePath& at) {
  if (!j.is_number()) at.fail("expected a number");
  const double v = j.get<double>();
  if (!std::isfinite(v)) at.fail("expected a finite number");
  return v;
}

double positive(const Json& j, const ScenePath& at) {
  const double v = number(j, at);
  if (!(v > 0)) at.fail("expected a number above 0");
  return v;
}

int64_t integer(const Json& j, const ScenePath& at, int64_t lo, int64_t hi) {
  if (!j.is_number()) at.fail("expected an integer");
  const double v = j.get<double>();
  if (v != std::floor(v)) at.fail("expected an integer");
  if (v < static_cast<double>(lo) || v > static_cast<double>(hi))
    at.fail("expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int64_t>(v);
}

std::string text(const Json& j, const ScenePath& at) {
  if (!j.is_string()) at.fail("expected a string");
  return j.get<std::string>();
}

std::array<double, 3> vec3(const Json& j, const ScenePath& at) {
  if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
    at.fail("expected a vector [x, y, z]");
  return {number(j[0], at.index(0)), number(j[1], at.index(1)), number(j[2], at.index(2))};
}

void copy3(const std::array<double, 3>& v, double out[3]) {
  out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

// A number for every axis, or one number for all three.
std::array<double, 3> scale3(const Json& j, const ScenePath& at) {
  std::array<double, 3> s{};
  if (j.is_number()) {
    const double v = number(j, at);
    s = {v, v, v};
  } else {
    if (!j.is_array()) at.fail("expected a number or a vector [x, y, z]");
    s = vec3(j, at);
  }
  if (s[0] == 0 || s[1] == 0 || s[2] == 0) at.fail("a scale of 0 collapses the geometry");
  return s;
}

// {"axis": [x, y, z], "degrees": d}
void rotation(const Json& j, const ScenePath& at, double axis[3], double& degrees) {
  checkKeys(j, at, {"axis", "degrees"});
  if (j.contains("axis")) copy3(vec3(j["axis"], at.key("axis")), axis);
  if (!j.contains("degrees")) at.fail("a rotation needs \"degrees\"");
  degrees = number(j["degrees"], at.key("degrees"));
  if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) at.key("axis").fail("the axis is zero");
}

// --- Geometries ---

std::string generatorKey(const Json& j, const ScenePath& at) {
  static const std::vector<std::string> kinds = {"file",   "quad",  "grid", "box",
                                                 "sphere", "torus", "merge"};
  std::string found;
  for (const std::string& k : kinds)
    if (j.contains(k)) {
      if (!found.empty())
        at.fail("give one of " + joined(kinds) + ", not both \"" + found + "\" and \"" + k + "\"");
      found = k;
    }
  if (found.empty()) at.fail("a geometry needs one of: " + joined(kinds));
  return found;
}

// Optional parameters of a generator: the value of `key`, or `fallback` when it is absent.
double positiveOr(const Json& p, const char* key, const ScenePath& at, double fallback) {
  return p.contains(key) ? positive(p[key], at.key(key)) : fallback;
}
int countOr(const Json& p, const char* key, const ScenePath& at, int lo, int fallback) {
  return p.contains(key) ? static_cast<int>(integer(p[key], at.key(key), lo, 4096)) : fallback;
}

// A number for both axes of a grid, or [x, z].
template <typename Read>
void pairOr(const Json& p, const char* key, const ScenePath& at, Read read, const char* what,
            decltype(read(p, at))& x, decltype(read(p, at))& z) {
  if (!p.contains(key)) return;
  const Json& v = p[key];
  if (v.is_number()) {
    x = z = read(v, at.key(key));
    return;
  }
  if (!v.is_array() || v.size() != 2)
    at.key(key).fail(std::string("expected ") + what + " or [x, z]");
  x = read(v[0], at.key(key).index(0));
  z = read(v[1], at.key(key).index(1));
}

Mesh generated(const std::string& kind, const Json& p, const ScenePath& at) {
  try {
    if (kind == "quad") {
      checkKeys(p, at, {"size"});
      return makeQuad(positiveOr(p, "size", at, 1.0));
    }
    if (kind == "grid") {
      checkKeys(p, at, {"size", "divisions"});
      double sx = 1, sz = 1;
      int nx = 1, nz = 1;
      pairOr(p, "size", at, positive, "a number", sx, sz);
      pairOr(
          p, "divisions", at,
          [](const Json& j, const ScenePath& w) {
            return static_cast<int>(integer(j, w, 1, 4096));
          },
          "an integer", nx, nz);
      return makeGrid(nx, nz, sx, sz);
    }
    if (kind == "box") {
      checkKeys(p, at, {"size", "divisions"});
      std::array<double, 3> s = {1, 1, 1};
      if (p.contains("size")) {
        s = scale3(p["size"], at.key("size"));
        if (s[0] < 0 || s[1] < 0 || s[2] < 0) at.key("size").fail("expected sizes above 0");
      }
      return makeBox(s[0], s[1], s[2], countOr(p, "divisions", at, 1, 1));
    }
    if (kind == "sphere") {
      checkKeys(p, at, {"radius", "segments", "rings"});
      return makeUVSphere(positiveOr(p, "radius", at, 1.0), countOr(p, "segments", at, 3, 24),
                          countOr(p, "rings", at, 2, 12));
    }
    if (kind == "torus") {
      checkKeys(p, at, {"majorRadius", "minorRadius", "segments", "sides"});
      return makeTorus(positiveOr(p, "majorRadius", at, 1.0),
                       positiveOr(p, "minorRadius", at, 0.25), countOr(p, "segments", at, 3, 32),
                       countOr(p, "sides", at, 3, 12));
    }
  } catch (const std::invalid_argument& e) {
    at.fail(e.what());
  }
  at.fail("unknown geometry kind " + inQuotes(kind));
}

Transform placement(const Json& j, const ScenePath& at) {
  Transform t;
  if (j.contains("scale")) {
    const std::array<double, 3> s = scale3(j["scale"], at.key("scale"));
    t = t.then(Transform::scale(s[0], s[1], s[2]));
  }
  if (j.contains("rotate")) {
    double axis[3] = {0, 1, 0}, degrees = 0;
    rotation(j["rotate"], at.key("rotate"), axis, degrees);
    t = t.then(Transform::rotation(axis[0], axis[1], axis[2], degrees));
  }
  if (j.contains("translate")) {
    const std::array<double, 3> v = vec3(j["translate"], at.key("translate"));
    t = t.then(Transform::translation(v[0], v[1], v[2]));
  }
  return t;
}

bool hasPlacement(const Json& j) {
  return j.contains("scale") || j.contains("rotate") || j.contains("translate");
}

}  // namespace

Mesh parseGeometry(const Json& j, const ScenePath& at, const std::string& baseDir,
                   const std::vector<SceneGeometry>& earlier) {
  checkKeys(j, at,
            {"name", "file", "quad", "grid", "box", "sphere", "torus", "merge", "scale", "rotate",
             "translate"});
  const std::string kind = generatorKey(j, at);
  Mesh mesh;
  if (kind == "file") {
    const std::string file = text(j["file"], at.key("file"));
    if (file.empty()) at.key("file").fail("the file name is empty");
    std::filesystem::path p(file);
    if (p.is_relative() && !baseDir.empty()) p = std::filesystem::path(baseDir) / p;
    try {
      mesh = readMesh(p.lexically_normal().string());
    } catch (const std::exception& e) {
      at.key("file").fail(e.what());
    }
  } else if (kind == "merge") {
    const Json& parts = j["merge"];
    const ScenePath pat = at.key("merge");
    if (!parts.is_array() || parts.empty()) pat.fail("expected an array of geometries");
    std::vector<Mesh> meshes;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].is_string()) {
        const std::string name = parts[i].get<std::string>();
        auto it = std::find_if(earlier.begin(), earlier.end(),
                               [&](const SceneGeometry& g) { return g.name == name; });
        if (it == earlier.end())
          pat.index(i).fail("no geometry " + inQuotes(name) + " is defined before this one");
        meshes.push_back(it->mesh);
      } else {
        if (parts[i].contains("name"))
          pat.index(i).key("name").fail("parts of a merge have no name");
        meshes.push_back(parseGeometry(parts[i], pat.index(i), baseDir, earlier));
      }
    }
    try {
      mesh = mergeParts(meshes);
    } catch (const std::invalid_argument& e) {
      pat.fail(e.what());
    }
  } else {
    mesh = generated(kind, j[kind], at.key(kind));
  }
  if (hasPlacement(j)) mesh = transformed(mesh, placement(j, at));
  return mesh;
}

namespace {

Json parseJsonText(const std::string& text, const std::string& file) {
  try {
    return Json::parse(text, nullptr, true, true);
  } catch (const Json::exception& e) {
    // Syntax errors, and numbers beyond the range of a double (out_of_range): both are the
    // file's fault.
    std::string what = e.what();
    const size_t close = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    throw SceneError(file + ": " + what);
  }
}

std::string readText(const std::string& path, const char* what) {
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw SceneError(std::string("cannot read ") + what + " " + inQuotes(path) +
                     (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string()));
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) throw SceneError(std::string("cannot read ") + what + " " + inQuotes(path));
  return s.str();
}

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string directoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  return dir.empty() ? "." : dir.string();
}

}  // namespace

Mesh loadGeometryFile(const std::string& path, const std::string& name) {
  const std::string file = fileName(path);
  const Json j = parseJsonText(readText(path, "geometry file"), file);
  const ScenePath top(file);
  if (!j.is_object()) top.fail("expected an object: one geometry, or a scene with \"geometries\"");
  if (!j.contains("geometries")) {
    if (!name.empty() && j.value("name", std::string()) != name)
      top.fail("the file holds one geometry, not one named " + inQuotes(name));
    return parseGeometry(j, top, directoryOf(path), {});
  }
  const Json& list = j["geometries"];
  const ScenePath at = top.key("geometries");
  if (!list.is_array()) at.fail("expected an array of geometries");
  std::vector<SceneGeometry> done;
  std::vector<std::string> names;
  for (size_t i = 0; i < list.size(); ++i) {
    checkObject(list[i], at.index(i));
    const std::string n =
        list[i].contains("name") ? text(list[i]["name"], at.index(i).key("name")) : "";
    done.push_back({n, parseGeometry(list[i], at.index(i), directoryOf(path), done)});
    names.push_back(n);
  }
  if (name.empty()) {
    if (done.size() == 1) return done[0].mesh;
    at.fail("the scene has " + std::to_string(done.size()) +
            " geometries; choose one with --geometry NAME (" + joined(names) + ")");
  }
  for (const SceneGeometry& g : done)
    if (g.name == name) return g.mesh;
  at.fail("no geometry named " + inQuotes(name) + " (" + joined(names) + ")");
}

namespace {

// --- Port values ---

std::string typeName(uint32_t type) {
  switch (type) {
    case 1:
      return "boolean";
    case 2:
      return "integer";
    case 4:
      return "float";
    case 16:
      return "vector";
    case 256:
      return "4x4 matrix";
    case 512:
      return "colour";
    case 1024:
      return "geometry";
    case 16384:
      return "rotation";
    default:
      return "type " + std::to_string(type);
  }
}

std::string portTypeName(const PortDef& p) {
  return p.isCustom() ? p.customTypes[0] : typeName(p.dataType);
}

bool allNumbers(const Json& j, size_t n) {
  if (!j.is_array() || j.size() != n) return false;
  for (const Json& e : j)
    if (!e.is_number()) return false;
  return true;
}

// Whether `j` has the shape of one element of `type` (not of an array of them).
bool isElement(const Json& j, uint32_t type) {
  switch (type) {
    case 1:
      return j.is_boolean();
    case 2:
    case 4:
      return j.is_number();
    case 16:
      return allNumbers(j, 3);
    case 512:
      return allNumbers(j, 3) || allNumbers(j, 4);
    case 16384:
      return allNumbers(j, 4);
    case 256:
      if (allNumbers(j, 16)) return true;
      if (!j.is_array() || j.size() != 4) return false;
      for (const Json& row : j)
        if (!allNumbers(row, 4)) return false;
      return true;
    default:
      return false;
  }
}

// Components of one element of `type`.
std::vector<double> element(const Json& j, uint32_t type, const ScenePath& at) {
  switch (type) {
    case 1:
      if (!j.is_boolean()) at.fail("expected true or false");
      return {j.get<bool>() ? 1.0 : 0.0};
    case 2:
      return {static_cast<double>(integer(j, at, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()))};
    case 4:
      return {number(j, at)};
    case 16: {
      const std::array<double, 3> v = vec3(j, at);
      return {v[0], v[1], v[2]};
    }
    case 512: {
      if (!allNumbers(j, 3) && !allNumbers(j, 4))
        at.fail("expected a colour [r, g, b] or [r, g, b, a]");
      std::vector<double> c;
      for (size_t i = 0; i < j.size(); ++i) c.push_back(number(j[i], at.index(i)));
      if (c.size() == 3) c.push_back(1.0);
      return c;
    }
    case 16384: {
      if (!allNumbers(j, 4)) at.fail("expected a rotation quaternion [w, x, y, z]");
      std::vector<double> c;
      for (size_t i = 0; i < 4; ++i) c.push_back(number(j[i], at.index(i)));
      return c;
    }
    case 256: {
      if (!isElement(j, 256))
        at.fail("expected a 4x4 matrix: 16 numbers, or 4 rows of 4, row by row");
      std::vector<double> c;
      if (j.size() == 16) {
        for (size_t i = 0; i < 16; ++i) c.push_back(number(j[i], at.index(i)));
      } else {
        for (size_t r = 0; r < 4; ++r)
          for (size_t k = 0; k < 4; ++k) c.push_back(number(j[r][k], at.index(r).index(k)));
      }
      return c;
    }
    default:
      at.fail("values of type " + typeName(type) + " cannot be written in a scene");
  }
}

std::string elementHint(uint32_t type) {
  switch (type) {
    case 1:
      return "true or false";
    case 2:
      return "an integer";
    case 4:
      return "a number";
    case 16:
      return "a vector [x, y, z]";
    case 512:
      return "a colour [r, g, b, a]";
    case 16384:
      return "a quaternion [w, x, y, z]";
    case 256:
      return "a 4x4 matrix";
    default:
      return "a value";
  }
}

// An array of elements: its flattened components.
std::vector<double> elementArray(const Json& j, uint32_t type, const ScenePath& at) {
  if (!j.is_array()) at.fail("expected an array of " + typeName(type) + " values");
  std::vector<double> flat;
  for (size_t i = 0; i < j.size(); ++i) {
    const std::vector<double> c = element(j[i], type, at.index(i));
    flat.insert(flat.end(), c.begin(), c.end());
  }
  return flat;
}

// The value of one (unconnected) input port. `elements` is the fixed element count, or -1 when
// the elements come from a generator (per-element lists are then refused).
SceneValue portValue(const Json& j, const PortDef& p, const ScenePath& at, int64_t elements) {
  SceneValue v;
  const uint32_t type = p.dataType;
  if (p.isCustom()) at.fail("a " + p.customTypes[0] + " input takes a connection, not a value");
  if (type == 1024) at.fail("expected the name of a geometry");
  const bool cameraAllowed = type == 16 && p.structure != 2 && p.context != 2;
  const bool indexAllowed = type == 2 && p.structure == 1 && p.context == 2;
  // What the port takes, for messages.
  auto expected = [&] {
    std::string e = p.structure == 2   ? "an array of " + typeName(type) + " values"
                    : p.structure == 3 ? elementHint(type) + " or an array of them"
                                       : elementHint(type);
    if (p.context == 2) e += " (or one per element, in an array)";
    if (cameraAllowed) e += ", or \"camera\"";
    if (indexAllowed) e += ", or \"elementIndex\"";
    return "expected " + e;
  };
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if (s == "camera" && cameraAllowed) {
      v.kind = SceneValue::kCameraPosition;
      return v;
    }
    if (s == "elementIndex" && indexAllowed) {
      v.kind = SceneValue::kElementIndex;
      return v;
    }
    at.fail(expected());
  }
  // A list of numbers that is not one element of a vector-like type is a malformed element.
  const bool scalar = type == 1 || type == 2 || type == 4;
  if (!scalar && j.is_array() && !j.empty() && j[0].is_number() && !isElement(j, type))
    at.fail(expected());
  if (p.structure == 1 && p.context != 2 && !isElement(j, type)) at.fail(expected());
  const bool perElementPort = p.context == 2;
  if (perElementPort) {
    // One value for every element, or one more array level: one value per element.
    const bool single = p.structure == 2 ? (j.is_array() && (j.empty() || isElement(j[0], type)))
                                         : isElement(j, type);
    if (!single) {
      if (!j.is_array())
        at.fail("expected " + elementHint(type) + ", or an array of one value per element");
      if (elements < 0)
        at.fail("one value per element needs a fixed \"elements\" count in the scene");
      if (static_cast<int64_t>(j.size()) != elements)
        at.fail("expected one value per element: the scene has " + std::to_string(elements) +
                (elements == 1 ? " element" : " elements") + " (\"elements\"), this array holds " +
                std::to_string(j.size()));
      const uint32_t n = static_cast<uint32_t>(j.size());
      v.data = PortData::make(type, p.structure == 2, n);
      for (uint32_t e = 0; e < n; ++e) {
        if (p.structure == 2) {
          const PortData a = PortData::array(type, elementArray(j[e], type, at.index(e)));
          v.data.subs[e] = a.subs[0];
        } else {
          const std::vector<double> c = element(j[e], type, at.index(e));
          packElement(type, c.data(), c.size(), v.data.bytes.data() + e * v.data.elementSize());
        }
      }
      return v;
    }
  }
  if (p.structure == 2) {
    v.data = PortData::array(type, elementArray(j, type, at));
  } else if (p.structure == 3 && !isElement(j, type) && j.is_array()) {
    v.data = PortData::array(type, elementArray(j, type, at));
  } else {
    v.data = PortData::single(type, element(j, type, at));
  }
  return v;
}

const PortDef* inputNamed(const NodeDef& def, const std::string& name) {
  return def.inputByName(name);
}

std::vector<std::string> portNames(const std::vector<PortDef>& ports) {
  std::vector<std::string> names;
  for (const PortDef& p : ports) names.push_back(p.name);
  return names;
}

// --- The whole scene ---

class Parser {
 public:
  Parser(const Json& j, const std::string& file, const std::string& baseDir,
         const Registration& reg)
      : j_(j), top_(file), reg_(reg) {
    scene_.file = file;
    scene_.baseDir = baseDir;
  }

  Scene run() {
    checkKeys(j_, top_,
              {"description", "camera", "geometries", "nodes", "connections", "elements", "frames",
               "outputs"});
    geometries();
    nodes();
    elements();
    nodeValues();
    connections();
    outputs();
    camera();
    frames();
    return std::move(scene_);
  }

 private:
  void geometries() {
    if (!j_.contains("geometries")) return;
    const Json& list = j_["geometries"];
    const ScenePath at = top_.key("geometries");
    if (!list.is_array()) at.fail("expected an array of geometries");
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath g = at.index(i);
      checkObject(list[i], g);
      if (!list[i].contains("name")) g.fail("a geometry needs a \"name\"");
      const std::string name = text(list[i]["name"], g.key("name"));
      checkName(name, g.key("name"));
      if (scene_.geometryIndex(name) >= 0)
        g.key("name").fail("a second geometry named " + inQuotes(name));
      Mesh mesh = parseGeometry(list[i], g, scene_.baseDir, scene_.geometries);
      scene_.geometries.push_back({name, std::move(mesh)});
    }
  }

  static void checkName(const std::string& name, const ScenePath& at) {
    if (name.empty()) at.fail("the name is empty");
    if (name.find('.') != std::string::npos) at.fail("names may not contain \".\"");
  }

  void nodes() {
    const ScenePath at = top_.key("nodes");
    if (!j_.contains("nodes")) top_.fail("the scene has no \"nodes\"");
    const Json& list = j_["nodes"];
    if (!list.is_array()) at.fail("expected an array of nodes");
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath n = at.index(i);
      checkKeys(list[i], n, {"name", "type", "values"});
      if (!list[i].contains("type")) n.fail("a node needs a \"type\"");
      if (!list[i].contains("name")) n.fail("a node needs a \"name\"");
      SceneNode node;
      node.path = n.path();
      node.name = text(list[i]["name"], n.key("name"));
      checkName(node.name, n.key("name"));
      if (scene_.nodeIndex(node.name) >= 0)
        n.key("name").fail("a second node named " + inQuotes(node.name));
      node.type = text(list[i]["type"], n.key("type"));
      node.def = reg_.node(node.type);
      if (!node.def) {
        std::vector<std::string> known;
        for (const auto& d : reg_.nodes) known.push_back(d->name);
        n.key("type").fail("unknown node type " + inQuotes(node.type) +
                           " (known: " + joined(known) + ")");
      }
      scene_.nodes.push_back(std::move(node));
    }
  }

  void elements() {
    std::vector<int> generators;
    for (size_t i = 0; i < scene_.nodes.size(); ++i)
      for (const PortDef& p : scene_.nodes[i].def->outputs)
        if (p.context == 32) {
          generators.push_back(static_cast<int>(i));
          break;
        }
    if (!j_.contains("elements")) {
      if (generators.size() == 1) scene_.elementGenerator = generators[0];
      return;
    }
    const Json& e = j_["elements"];
    const ScenePath at = top_.key("elements");
    if (e.is_string()) {
      const int n = scene_.nodeIndex(e.get<std::string>());
      if (n < 0) at.fail("no node named " + inQuotes(e.get<std::string>()));
      if (std::find(generators.begin(), generators.end(), n) == generators.end())
        at.fail(inQuotes(scene_.nodes[n].name) + " (" + scene_.nodes[n].type +
                ") generates no elements");
      scene_.elementGenerator = n;
      return;
    }
    scene_.elementCount = static_cast<uint32_t>(integer(e, at, 0, 1 << 24));
  }

  int64_t fixedElements() const {
    return scene_.elementGenerator >= 0 ? -1 : static_cast<int64_t>(scene_.elementCount);
  }

  // A value for input `name` of node n: geometry names go to the node's geometry inputs.
  void setValue(SceneNode& node, const std::string& name, const Json& value, const ScenePath& at,
                std::map<uint32_t, SceneValue>& into) {
    const PortDef* p = inputNamed(*node.def, name);
    if (!p) {
      if (node.def->outputByName(name))
        at.fail(inQuotes(name) + " is an output of " + node.type + "; values go to its inputs (" +
                joined(portNames(node.def->inputs)) + ")");
      at.fail(node.type + " has no input port " + inQuotes(name) +
              " (inputs: " + joined(portNames(node.def->inputs)) + ")");
    }
    if (p->arrayType() == 1024u) {
      if (!value.is_string()) at.fail("expected the name of a geometry");
      const int g = scene_.geometryIndex(value.get<std::string>());
      if (g < 0) {
        std::vector<std::string> names;
        for (const SceneGeometry& s : scene_.geometries) names.push_back(s.name);
        at.fail("no geometry named " + inQuotes(value.get<std::string>()) +
                (names.empty() ? std::string(" (the scene defines none)")
                               : " (geometries: " + joined(names) + ")"));
      }
      node.geometries[p->id] = g;
      return;
    }
    into[p->id] = portValue(value, *p, at, fixedElements());
  }

  void nodeValues() {
    const Json& list = j_["nodes"];
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].contains("values")) continue;
      const ScenePath at = top_.key("nodes").index(i).key("values");
      const Json& values = list[i]["values"];
      checkObject(values, at);
      SceneNode& node = scene_.nodes[i];
      for (const auto& item : values.items())
        setValue(node, item.key(), item.value(), at.key(item.key()), node.values);
    }
  }

  // "node.Port", or "node" for a node with one port on that side.
  ScenePort portRef(const Json& j, const ScenePath& at, bool output) {
    const std::string ref = text(j, at);
    const size_t dot = ref.find('.');
    const std::string nodeName = ref.substr(0, dot);
    const int n = scene_.nodeIndex(nodeName);
    if (n < 0) at.fail("no node named " + inQuotes(nodeName));
    const NodeDef& def = *scene_.nodes[n].def;
    const std::vector<PortDef>& ports = output ? def.outputs : def.inputs;
    const char* side = output ? "output" : "input";
    if (dot == std::string::npos) {
      if (ports.size() != 1)
        at.fail("name the port: " + nodeName + " (" + def.name + ") has " +
                std::to_string(ports.size()) + " " + side + "s (" + joined(portNames(ports)) + ")");
      return {n, ports[0].id};
    }
    const std::string portName = ref.substr(dot + 1);
    const PortDef* p = output ? def.outputByName(portName) : def.inputByName(portName);
    if (!p) {
      const PortDef* other = output ? def.inputByName(portName) : def.outputByName(portName);
      at.fail(def.name + " has no " + side + " port " + inQuotes(portName) +
              (other ? std::string(" (it is an ") + (output ? "input" : "output") + ")" : "") +
              " (" + side + "s: " + joined(portNames(ports)) + ")");
    }
    return {n, p->id};
  }

  // The input of a connection: "node.Port", or "node" alone for the node's one input, or its
  // one input of the source's data type.
  ScenePort inputRef(const Json& j, const ScenePath& at, const ScenePort& from) {
    const std::string ref = text(j, at);
    const int n = scene_.nodeIndex(ref);
    if (ref.find('.') != std::string::npos || n < 0 || scene_.nodes[n].def->inputs.size() == 1)
      return portRef(j, at, false);
    const NodeDef& def = *scene_.nodes[n].def;
    const PortDef& out = *scene_.nodes[from.node].def->output(from.port);
    std::vector<const PortDef*> matching;
    for (const PortDef& p : def.inputs)
      if (p.arrayType() == out.arrayType() && p.customTypes == out.customTypes)
        matching.push_back(&p);
    if (matching.size() == 1) return {n, matching[0]->id};
    at.fail("name the port: " + ref + " (" + def.name + ") has " +
            (matching.empty() ? "no input" : std::to_string(matching.size()) + " inputs") +
            " of type " + portTypeName(out) + " (inputs: " + joined(portNames(def.inputs)) + ")");
  }

  std::string portLabel(const ScenePort& p, bool output) const {
    const SceneNode& n = scene_.nodes[p.node];
    const PortDef* d = output ? n.def->output(p.port) : n.def->input(p.port);
    return n.name + "." + d->name;
  }

  void connections() {
    if (!j_.contains("connections")) return;
    const Json& list = j_["connections"];
    const ScenePath at = top_.key("connections");
    if (!list.is_array()) at.fail("expected an array of connections");
    // Sources already connected to each input, to check several connections and cycles.
    std::map<std::pair<int, uint32_t>, std::vector<ScenePort>> into;
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath c = at.index(i);
      checkKeys(list[i], c, {"from", "to"});
      if (!list[i].contains("from") || !list[i].contains("to"))
        c.fail("a connection needs \"from\" and \"to\"");
      const ScenePort from = portRef(list[i]["from"], c.key("from"), true);
      const ScenePort to = inputRef(list[i]["to"], c.key("to"), from);
      const PortDef& out = *scene_.nodes[from.node].def->output(from.port);
      const PortDef& in = *scene_.nodes[to.node].def->input(to.port);
      const std::string label = portLabel(from, true) + " to " + portLabel(to, false);
      if (out.arrayType() != in.arrayType() || out.customTypes != in.customTypes)
        c.fail("cannot connect " + portLabel(from, true) + " (" + portTypeName(out) + ") to " +
               portLabel(to, false) + " (" + portTypeName(in) + "): the data types differ");
      SceneNode& dst = scene_.nodes[to.node];
      if (dst.values.count(to.port) || dst.geometries.count(to.port))
        c.fail(portLabel(to, false) + " also has a value in " + dst.path +
               ".values; give an input a value or connections, not both");
      if (out.structure == 2 && in.structure == 1)
        c.fail("cannot connect " + label + ": an array output cannot feed a one-value input");
      std::vector<ScenePort>& sources = into[{to.node, to.port}];
      if (!sources.empty()) {
        if (in.structure == 1)
          c.fail("cannot connect " + label + ": a one-value input takes one connection (" +
                 portLabel(sources[0], true) + " is connected already)");
        if (out.structure == 2 ||
            scene_.nodes[sources[0].node].def->output(sources[0].port)->structure == 2)
          c.fail("cannot connect " + label +
                 ": several connections into one input gather one-value outputs only");
      }
      if (reaches(to.node, from.node)) c.fail("connecting " + label + " would make a cycle");
      sources.push_back(from);
      scene_.connections.push_back({from.node, from.port, to.node, to.port, c.path()});
    }
    for (const auto& [input, sources] : into) {
      const PortDef& in = *scene_.nodes[input.first].def->input(input.second);
      const PortDef& out = *scene_.nodes[sources[0].node].def->output(sources[0].port);
      if (in.structure == 2 && out.structure == 1 && sources.size() == 1) {
        size_t k = 0;
        for (; k < scene_.connections.size(); ++k)
          if (scene_.connections[k].toNode == input.first &&
              scene_.connections[k].toPort == input.second)
            break;
        ScenePath(scene_.file, scene_.connections[k].path)
            .fail("cannot connect " + portLabel(sources[0], true) + " to " +
                  portLabel({input.first, input.second}, false) +
                  ": the input takes an array; one one-value output cannot make it (connect an "
                  "array, or several one-value outputs)");
      }
    }
  }

  // Does data flow from node `from` to node `to` through the connections so far?
  bool reaches(int from, int to) const {
    if (from == to) return true;
    std::vector<int> todo{from};
    std::set<int> seen{from};
    while (!todo.empty()) {
      const int cur = todo.back();
      todo.pop_back();
      for (const SceneConnection& c : scene_.connections)
        if (c.fromNode == cur && seen.insert(c.toNode).second) {
          if (c.toNode == to) return true;
          todo.push_back(c.toNode);
        }
    }
    return false;
  }

  bool connected(int node, uint32_t port) const {
    for (const SceneConnection& c : scene_.connections)
      if (c.toNode == node && c.toPort == port) return true;
    return false;
  }

  int geometryRef(const Json& j, const ScenePath& at) {
    const std::string name = text(j, at);
    const int g = scene_.geometryIndex(name);
    if (g < 0) at.fail("no geometry named " + inQuotes(name));
    return g;
  }

  // A QuilloLine output: "node.Port", or "node" for a node with one.
  ScenePort lineRef(const Json& j, const ScenePath& at) {
    const std::string ref = text(j, at);
    const int n = scene_.nodeIndex(ref.substr(0, ref.find('.')));
    if (n >= 0 && ref.find('.') == std::string::npos) {
      std::vector<const PortDef*> lineOuts;
      for (const PortDef& p : scene_.nodes[n].def->outputs)
        if (isLinePort(p)) lineOuts.push_back(&p);
      if (lineOuts.size() == 1) return {n, lineOuts[0]->id};
      at.fail(scene_.nodes[n].name + " (" + scene_.nodes[n].type + ") has no QuilloLine output");
    }
    const ScenePort p = portRef(j, at, true);
    if (!isLinePort(*scene_.nodes[p.node].def->output(p.port)))
      at.fail(portLabel(p, true) + " is not a QuilloLine output");
    return p;
  }

  static bool isLinePort(const PortDef& p) {
    return p.customTypes.size() == 1 && p.customTypes[0] == "QuilloLine" && p.structure == 1 &&
           p.context == 1;
  }

  int nodeRef(const Json& j, const ScenePath& at) {
    const std::string name = text(j, at);
    const int n = scene_.nodeIndex(name);
    if (n < 0) at.fail("no node named " + inQuotes(name));
    return n;
  }

  void size(const Json& o, const ScenePath& at, SceneOutput& out) {
    if (o.contains("width"))
      out.width = static_cast<int>(integer(o["width"], at.key("width"), 1, 4096));
    if (o.contains("height"))
      out.height = static_cast<int>(integer(o["height"], at.key("height"), 1, 4096));
  }

  void outputs() {
    if (!j_.contains("outputs")) return;
    const Json& list = j_["outputs"];
    const ScenePath at = top_.key("outputs");
    if (!list.is_array()) at.fail("expected an array of outputs");
    std::map<std::string, std::string> files;  // file -> path of the output writing it
    bool picture = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const ScenePath o = at.index(i);
      const Json& j = list[i];
      checkObject(j, o);
      if (!j.contains("type")) o.fail("an output needs a \"type\" (png, svg, obj, json or log)");
      const std::string type = text(j["type"], o.key("type"));
      SceneOutput out;
      out.path = o.path();
      std::string defaultFile;
      if (type == "png") {
        checkKeys(j, o, {"type", "file", "width", "height", "show", "selected"});
        if (picture) o.fail("a scene writes one viewport picture (outputs already has a png)");
        picture = true;
        out.kind = OutputKind::Png;
        defaultFile = "view.png";
        size(j, o, out);
        if (j.contains("show")) {
          out.showGiven = true;
          const Json& show = j["show"];
          if (!show.is_array()) o.key("show").fail("expected an array of geometry and node names");
          for (size_t k = 0; k < show.size(); ++k) {
            const ScenePath s = o.key("show").index(k);
            const std::string name = text(show[k], s);
            if (scene_.geometryIndex(name) >= 0) {
              out.showGeometries.push_back(scene_.geometryIndex(name));
            } else if (scene_.nodeIndex(name) >= 0) {
              const SceneNode& n = scene_.nodes[scene_.nodeIndex(name)];
              if (!n.def->outputByName("Vertices") || !n.def->outputByName("Polygons"))
                s.fail(inQuotes(name) + " (" + n.type +
                       ") has no Vertices and Polygons outputs to show");
              out.showNodes.push_back(scene_.nodeIndex(name));
            } else {
              s.fail("no geometry or node named " + inQuotes(name));
            }
          }
        }
        if (j.contains("selected")) {
          const Json& sel = j["selected"];
          if (!sel.is_array())
            o.key("selected").fail("expected an array of geometry and node names");
          for (size_t k = 0; k < sel.size(); ++k) {
            const ScenePath s = o.key("selected").index(k);
            const std::string name = text(sel[k], s);
            if (scene_.geometryIndex(name) >= 0) {
              out.selected.push_back(scene_.geometryIndex(name));
            } else if (scene_.nodeIndex(name) >= 0 &&
                       std::find(out.showNodes.begin(), out.showNodes.end(),
                                 scene_.nodeIndex(name)) != out.showNodes.end()) {
              out.selectedNodes.push_back(scene_.nodeIndex(name));
            } else {
              s.fail("no geometry named " + inQuotes(name) + ", nor a node listed in \"show\"");
            }
          }
        }
      } else if (type == "svg") {
        checkKeys(j, o, {"type", "file", "width", "height", "lines"});
        out.kind = OutputKind::Svg;
        defaultFile = "lines.svg";
        size(j, o, out);
        if (!j.contains("lines"))
          o.fail("an svg output needs \"lines\": the QuilloLine outputs to draw");
        const Json& lines = j["lines"];
        if (!lines.is_array() || lines.empty())
          o.key("lines").fail(
              "expected an array of QuilloLine outputs (\"node\" or \"node.Port\")");
        for (size_t k = 0; k < lines.size(); ++k)
          out.lines.push_back(lineRef(lines[k], o.key("lines").index(k)));
      } else if (type == "obj") {
        checkKeys(j, o, {"type", "file", "node"});
        out.kind = OutputKind::Obj;
        if (!j.contains("node")) o.fail("an obj output needs the \"node\" whose mesh it writes");
        out.node = nodeRef(j["node"], o.key("node"));
        const SceneNode& n = scene_.nodes[out.node];
        if (!n.def->outputByName("Vertices") || !n.def->outputByName("Polygons"))
          o.key("node").fail(inQuotes(n.name) + " (" + n.type +
                             ") has no Vertices and Polygons outputs; obj outputs write "
                             "QuilloMesher and QuilloLighter meshes");
        defaultFile = n.name + ".obj";
      } else if (type == "json") {
        checkKeys(j, o, {"type", "file", "node", "ports"});
        out.kind = OutputKind::Json;
        if (!j.contains("node")) o.fail("a json output needs the \"node\" whose outputs it writes");
        out.node = nodeRef(j["node"], o.key("node"));
        const SceneNode& n = scene_.nodes[out.node];
        defaultFile = n.name + ".json";
        if (j.contains("ports")) {
          const Json& ports = j["ports"];
          if (!ports.is_array() || ports.empty())
            o.key("ports").fail("expected an array of output port names");
          for (size_t k = 0; k < ports.size(); ++k) {
            const ScenePath pk = o.key("ports").index(k);
            const PortDef* p = n.def->outputByName(text(ports[k], pk));
            if (!p)
              pk.fail(n.type + " has no output port " + inQuotes(ports[k].get<std::string>()) +
                      " (outputs: " + joined(portNames(n.def->outputs)) + ")");
            if (p->isCustom() && !isLinePort(*p))
              pk.fail(p->name + " carries " + p->customTypes[0] +
                      " records, which have no JSON form");
            out.ports.push_back(p->id);
          }
        } else {
          for (const PortDef& p : n.def->outputs)
            if (!p.isCustom() || isLinePort(p)) out.ports.push_back(p.id);
        }
      } else if (type == "log") {
        checkKeys(j, o, {"type", "file"});
        out.kind = OutputKind::Log;
        defaultFile = "host.log";
      } else {
        o.key("type").fail("unknown output type " + inQuotes(type) +
                           " (png, svg, obj, json or log)");
      }
      out.file = j.contains("file") ? text(j["file"], o.key("file")) : defaultFile;
      checkFile(out.file, o.key("file"));
      auto [it, fresh] = files.emplace(out.file, out.path);
      if (!fresh)
        o.key("file").fail(inQuotes(out.file) + " is written by " + it->second + " already");
      scene_.outputs.push_back(std::move(out));
    }
  }

  static void checkFile(const std::string& file, const ScenePath& at) {
    if (file.empty()) at.fail("the file name is empty");
    const std::filesystem::path p(file);
    if (p.is_absolute())
      at.fail("give a file name inside the output directory, not an absolute path");
    for (const auto& part : p)
      if (part == "..") at.fail("the file name may not leave the output directory (\"..\")");
    if (file.back() == '/') at.fail("the file name names a directory");
  }

  static void checkCamera(const LookAt& c, const ScenePath& at) {
    if (!(c.fov > 0 && c.fov < 180)) at.fail("fov must lie between 0 and 180 degrees");
    if (!(c.aspect > 0)) at.fail("aspect must be above 0");
    if (!(c.nearDist > 0)) at.fail("near must be above 0");
    if (!(c.farDist > c.nearDist)) at.fail("far must lie beyond near");
    try {
      cameraMatrix(c);
    } catch (const std::invalid_argument& e) {
      at.fail(e.what());
    }
  }

  CameraMotion cameraMotion(const Json& j, const ScenePath& at, bool orbit) {
    std::vector<std::string> keys = {"position", "target", "up", "fov", "aspect", "near", "far"};
    if (orbit) keys.push_back("orbit");
    checkKeys(j, at, keys);
    CameraMotion m;
    if (j.contains("position")) m.position = vec3(j["position"], at.key("position"));
    if (j.contains("target")) m.target = vec3(j["target"], at.key("target"));
    if (j.contains("up")) m.up = vec3(j["up"], at.key("up"));
    if (j.contains("fov")) m.fov = number(j["fov"], at.key("fov"));
    if (j.contains("aspect")) m.aspect = number(j["aspect"], at.key("aspect"));
    if (j.contains("near")) m.nearDist = number(j["near"], at.key("near"));
    if (j.contains("far")) m.farDist = number(j["far"], at.key("far"));
    if (j.contains("orbit")) {
      const ScenePath o = at.key("orbit");
      checkKeys(j["orbit"], o, {"axis", "degrees", "center"});
      if (!j["orbit"].contains("degrees")) o.fail("an orbit needs \"degrees\"");
      m.orbitDegrees = number(j["orbit"]["degrees"], o.key("degrees"));
      if (j["orbit"].contains("axis")) copy3(vec3(j["orbit"]["axis"], o.key("axis")), m.orbitAxis);
      if (m.orbitAxis[0] == 0 && m.orbitAxis[1] == 0 && m.orbitAxis[2] == 0)
        o.key("axis").fail("the axis is zero");
      if (j["orbit"].contains("center"))
        m.orbitCenter = vec3(j["orbit"]["center"], o.key("center"));
    }
    return m;
  }

  void camera() {
    CameraMotion given;
    const ScenePath at = top_.key("camera");
    if (j_.contains("camera")) given = cameraMotion(j_["camera"], at, false);
    LookAt base;
    // Without an aspect, the picture's proportions; else 4:3.
    double aspect = 4.0 / 3.0;
    for (const SceneOutput& o : scene_.outputs)
      if ((o.kind == OutputKind::Png || o.kind == OutputKind::Svg) && o.width && o.height) {
        aspect = double(o.width) / o.height;
        break;
      }
    base.aspect = aspect;
    base.nearDist = 0.1;
    base.farDist = 1000;
    scene_.camera = given.apply(base);
    checkCamera(scene_.camera, at);
    for (SceneOutput& o : scene_.outputs) {
      if (o.kind != OutputKind::Png && o.kind != OutputKind::Svg) continue;
      if (!o.width && !o.height) o.width = 640;
      if (!o.height)
        o.height = std::clamp(int(std::lround(o.width / scene_.camera.aspect)), 1, 4096);
      if (!o.width)
        o.width = std::clamp(int(std::lround(o.height * scene_.camera.aspect)), 1, 4096);
    }
  }

  GeometryMotion geometryMotion(const Json& j, const ScenePath& at) {
    checkKeys(j, at, {"translate", "rotate", "scale", "pivot"});
    GeometryMotion m;
    if (j.contains("translate")) copy3(vec3(j["translate"], at.key("translate")), m.translate);
    if (j.contains("rotate")) rotation(j["rotate"], at.key("rotate"), m.axis, m.degrees);
    if (j.contains("scale")) copy3(scale3(j["scale"], at.key("scale")), m.scale);
    if (j.contains("pivot")) copy3(vec3(j["pivot"], at.key("pivot")), m.pivot);
    return m;
  }

  // The camera and geometry motions of one frame object (`values` only for listed frames).
  SceneFrame frame(const Json& j, const ScenePath& at, bool listed) {
    std::vector<std::string> keys = {"camera", "geometries"};
    if (listed)
      keys.push_back("values");
    else
      keys.push_back("count");
    checkKeys(j, at, keys);
    SceneFrame f;
    f.geometries.resize(scene_.geometries.size());
    if (j.contains("camera")) f.camera = cameraMotion(j["camera"], at.key("camera"), true);
    if (j.contains("geometries")) {
      const ScenePath g = at.key("geometries");
      checkObject(j["geometries"], g);
      for (const auto& item : j["geometries"].items()) {
        const int index = scene_.geometryIndex(item.key());
        if (index < 0) g.key(item.key()).fail("no geometry named " + inQuotes(item.key()));
        f.geometries[index] = geometryMotion(item.value(), g.key(item.key()));
      }
    }
    if (listed && j.contains("values")) {
      const ScenePath v = at.key("values");
      checkObject(j["values"], v);
      for (const auto& item : j["values"].items()) {
        const ScenePath vk = v.key(item.key());
        const size_t dot = item.key().find('.');
        if (dot == std::string::npos) vk.fail("name the input as \"node.Port\"");
        const int n = scene_.nodeIndex(item.key().substr(0, dot));
        if (n < 0) vk.fail("no node named " + inQuotes(item.key().substr(0, dot)));
        SceneNode& node = scene_.nodes[n];
        const std::string port = item.key().substr(dot + 1);
        const PortDef* p = node.def->inputByName(port);
        if (p && connected(n, p->id))
          vk.fail(node.name + "." + port + " is connected; it takes no value");
        if (p && p->arrayType() == 1024u)
          vk.fail("frames move geometries through \"geometries\", not by giving another one");
        std::map<uint32_t, SceneValue> one;
        setValue(node, port, item.value(), vk, one);
        for (auto& [id, value] : one) f.values[{n, id}] = std::move(value);
      }
    }
    return f;
  }

  void frames() {
    const ScenePath at = top_.key("frames");
    if (!j_.contains("frames")) {
      SceneFrame f;
      f.geometries.resize(scene_.geometries.size());
      scene_.frames.push_back(f);
    } else if (j_["frames"].is_number()) {
      const int64_t n = integer(j_["frames"], at, 1, 100000);
      SceneFrame f;
      f.geometries.resize(scene_.geometries.size());
      scene_.frames.assign(static_cast<size_t>(n), f);
    } else if (j_["frames"].is_object()) {
      const Json& j = j_["frames"];
      if (!j.contains("count")) at.fail("frames given as an object need a \"count\"");
      const int64_t n = integer(j["count"], at.key("count"), 1, 100000);
      const SceneFrame motion = frame(j, at, false);
      for (int64_t i = 0; i < n; ++i) {
        SceneFrame f = motion;
        f.fraction = n > 1 ? double(i) / double(n - 1) : 0.0;
        for (GeometryMotion& g : f.geometries) g = g.scaledBy(f.fraction);
        scene_.frames.push_back(std::move(f));
      }
    } else if (j_["frames"].is_array()) {
      const Json& list = j_["frames"];
      if (list.empty()) at.fail("expected at least one frame");
      if (list.size() > 100000) at.fail("at most 100000 frames");
      for (size_t i = 0; i < list.size(); ++i)
        scene_.frames.push_back(frame(list[i], at.index(i), true));
    } else {
      at.fail("expected a frame count, an object with \"count\", or an array of frames");
    }
    // Every frame's camera must be usable; say which frame breaks it.
    for (size_t i = 0; i < scene_.frames.size(); ++i) {
      const SceneFrame& f = scene_.frames[i];
      const ScenePath where = j_.contains("frames") && j_["frames"].is_array()
                                  ? at.index(i).key("camera")
                                  : at.key("camera");
      const LookAt c = f.camera.apply(scene_.camera, f.fraction);
      try {
        checkCamera(c, where);
      } catch (const SceneError& e) {
        throw SceneError(std::string(e.what()) + (j_["frames"].is_object()
                                                      ? " (at frame " + std::to_string(i + 1) + ")"
                                                      : ""));
      }
    }
  }

  const Json& j_;
  ScenePath top_;
  const Registration& reg_;
  Scene scene_;
};

}  // namespace

Scene parseScene(const std::string& text, const std::string& file, const std::string& baseDir,
                 const Registration& registration) {
  const Json j = parseJsonText(text, file);
  if (!j.is_object()) ScenePath(file).fail("expected an object at the top of the scene");
  return Parser(j, file, baseDir, registration).run();
}

Scene loadScene(const std::string& path, const Registration& registration) {
  return parseScene(readText(path, "scene file"), fileName(path), directoryOf(path), registration);
}

}  // namespace qhost
