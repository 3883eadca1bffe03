// Scene geometries: generated meshes, mesh files and merges, placed by their transforms.
#include <cmath>
#include <new>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/mesh_io.h"
#include "host/scene/json_readers.h"
#include "host/scene/memory_budget.h"
#include "host/scene/scene.h"

namespace qhost {

using namespace sceneread;

namespace {

std::string generatorKey(const Json& j, const ScenePath& at) {
  static const std::vector<std::string> kinds = {"file",   "quad",  "grid", "box",
                                                 "sphere", "torus", "blob", "merge"};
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
// The range check against `lo` and 4096 happens before the narrowing, so the cast to int loses
// nothing and the point counts worked out from the result stay far inside 64 bits. The fallback
// itself is not checked.
int countOr(const Json& p, const char* key, const ScenePath& at, int lo, int fallback) {
  return p.contains(key) ? static_cast<int>(integer(p[key], at.key(key), lo, 4096)) : fallback;
}

// A number for both axes of a grid, or [x, z].
template <typename Read>
void pairOr(const Json& p, const char* key, const ScenePath& at, Read read, const char* what,
            decltype(read(p, at))& x, decltype(read(p, at))& z) {
  // An absent key leaves x and z untouched, so the caller must set them to the defaults first.
  if (!p.contains(key)) return;
  const Json& v = p[key];
  if (v.is_number()) {
    // A lone number serves both axes: 3 gives x = 3 and z = 3.
    x = z = read(v, at.key(key));
    return;
  }
  if (!v.is_array() || v.size() != 2)
    at.key(key).fail(std::string("expected ") + what + " or [x, z]");
  x = read(v[0], at.key(key).index(0));
  z = read(v[1], at.key(key).index(1));
}

// Refuses, through `budget` (when there is one), a generated mesh of `points` and `triangles`
// that the scene cannot afford.
void afford(MemoryBudget* budget, uint64_t points, uint64_t triangles, const ScenePath& at,
            const std::string& what) {
  // A null budget means no limit is applied; loadGeometryFile works that way.
  if (budget) budget->checkMesh(points, triangles, at, what);
}

Mesh generated(const std::string& kind, const Json& p, const ScenePath& at, MemoryBudget* budget) {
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
      const uint64_t x = static_cast<uint64_t>(nx), z = static_cast<uint64_t>(nz);
      afford(budget, (x + 1) * (z + 1), 2 * x * z, at,
             "a grid of " + std::to_string(nx) + " x " + std::to_string(nz));
      return makeGrid(nx, nz, sx, sz);
    }
    if (kind == "box") {
      checkKeys(p, at, {"size", "divisions"});
      std::array<double, 3> s = {1, 1, 1};
      if (p.contains("size")) {
        s = scale3(p["size"], at.key("size"));
        if (s[0] < 0 || s[1] < 0 || s[2] < 0) at.key("size").fail("expected sizes above 0");
      }
      const int divisions = countOr(p, "divisions", at, 1, 1);
      const uint64_t d = static_cast<uint64_t>(divisions);
      afford(budget, 6 * d * d + 2, 12 * d * d, at,
             "a box of " + std::to_string(divisions) + " divisions");
      return makeBox(s[0], s[1], s[2], divisions);
    }
    if (kind == "sphere") {
      checkKeys(p, at, {"radius", "segments", "rings"});
      const double radius = positiveOr(p, "radius", at, 1.0);
      const int segments = countOr(p, "segments", at, 3, 24),
                rings = countOr(p, "rings", at, 2, 12);
      const uint64_t sg = static_cast<uint64_t>(segments), rg = static_cast<uint64_t>(rings);
      afford(budget, sg * (rg - 1) + 2, 2 * sg * (rg - 1), at,
             "a sphere of " + std::to_string(segments) + " x " + std::to_string(rings));
      return makeUVSphere(radius, segments, rings);
    }
    if (kind == "torus") {
      checkKeys(p, at, {"majorRadius", "minorRadius", "segments", "sides"});
      const double major = positiveOr(p, "majorRadius", at, 1.0);
      const double minor = positiveOr(p, "minorRadius", at, 0.25);
      const int segments = countOr(p, "segments", at, 3, 32),
                sides = countOr(p, "sides", at, 3, 12);
      const uint64_t count = static_cast<uint64_t>(segments) * static_cast<uint64_t>(sides);
      afford(budget, count, 2 * count, at,
             "a torus of " + std::to_string(segments) + " x " + std::to_string(sides));
      return makeTorus(major, minor, segments, sides);
    }
    if (kind == "blob") {
      checkKeys(p, at, {"radius", "resolution"});
      const double radius = positiveOr(p, "radius", at, 1.0);
      const int resolution = countOr(p, "resolution", at, 4, 64);
      const uint64_t r = static_cast<uint64_t>(resolution);
      afford(budget, 9 * r * r, 18 * r * r, at,
             "a blob of resolution " + std::to_string(resolution));
      return makeBlob(radius, resolution);
    }
  } catch (const std::invalid_argument& e) {
    at.fail(e.what());
  }
  at.fail("unknown geometry kind " + inQuotes(kind));
}

// Chains scale, rotation and translation in this fixed order, whatever order the keys have in the
// JSON. Absent keys add no step.
Transform placement(const Json& j, const ScenePath& at) {
  Transform t;
  if (j.contains("scale")) {
    const std::array<double, 3> s = scale3(j["scale"], at.key("scale"));
    t = t.then(Transform::scale(s[0], s[1], s[2]));
  }
  if (j.contains("rotate")) {
    // The axis has to be preset, because rotation() leaves it alone when the JSON gives none; the
    // default turn is about y.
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

// Must test the same keys that placement reads; a key missing here would be ignored whenever it is
// given alone.
bool hasPlacement(const Json& j) {
  return j.contains("scale") || j.contains("rotate") || j.contains("translate");
}

}  // namespace

Mesh parseGeometry(const Json& j, const ScenePath& at, const std::string& baseDir,
                   const std::vector<SceneGeometry>& earlier, MemoryBudget* budget,
                   std::vector<std::string>* warnings) {
  checkKeys(j, at,
            {"name", "file", "quad", "grid", "box", "sphere", "torus", "blob", "merge", "scale",
             "rotate", "translate", "weld"});
  const std::string kind = generatorKey(j, at);
  bool weld = false;
  if (j.contains("weld")) {
    if (!j["weld"].is_boolean()) at.key("weld").fail("expected true or false");
    weld = j["weld"].get<bool>();
  }
  Mesh mesh;
  if (kind == "file") {
    const std::string file = text(j["file"], at.key("file"));
    if (file.empty()) at.key("file").fail("the file name is empty");
    std::filesystem::path p(file);
    if (p.is_relative() && !baseDir.empty()) p = std::filesystem::path(baseDir) / p;
    std::vector<std::string> read;
    try {
      mesh = readMesh(p.lexically_normal().string(), &read, budget ? budget->left() : 0);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      at.key("file").fail(e.what());
    }
    if (warnings) {
      for (const std::string& w : read) warnings->push_back(at.key("file").message(w));
    }
    afford(budget, mesh.pointCount(), mesh.triangleCount(), at.key("file"), "the mesh of " + file);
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
        meshes.push_back(parseGeometry(parts[i], pat.index(i), baseDir, earlier, budget, warnings));
      }
    }
    uint64_t points = 0, triangles = 0;
    for (const Mesh& m : meshes) points += m.pointCount(), triangles += m.triangleCount();
    afford(budget, points, triangles, pat, "the merged mesh");
    try {
      mesh = mergeParts(meshes);
    } catch (const std::invalid_argument& e) {
      pat.fail(e.what());
    }
  } else {
    mesh = generated(kind, j[kind], at.key(kind), budget);
  }
  if (weld) mesh = weldParts(mesh);
  if (hasPlacement(j)) mesh = transformed(mesh, placement(j, at));
  return mesh;
}

// Accepts either a lone geometry or a scene with a "geometries" list, and returns the mesh chosen
// by `name`. No budget applies here.
Mesh loadGeometryFile(const std::string& path, const std::string& name,
                      std::vector<std::string>* warnings) {
  const std::string file = fileName(path);
  const Json j = parseJsonText(readText(path, "geometry file"), file);
  const ScenePath top(file);
  if (!j.is_object()) top.fail("expected an object: one geometry, or a scene with \"geometries\"");
  if (!j.contains("geometries")) {
    if (!name.empty() && j.value("name", std::string()) != name)
      top.fail("the file holds one geometry, not one named " + inQuotes(name));
    // The list of earlier geometries is empty, so a merge in such a file can use inline parts
    // only.
    return parseGeometry(j, top, directoryOf(path), {}, nullptr, warnings);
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
    // The geometry is parsed before it is appended, so its merges see only those listed above it,
    // never itself. Every entry is parsed, and an error in one fails the load even when another
    // was asked for.
    done.push_back(
        {n, parseGeometry(list[i], at.index(i), directoryOf(path), done, nullptr, warnings)});
    names.push_back(n);
  }
  if (name.empty()) {
    if (done.size() == 1) return done[0].mesh;
    at.fail("the scene has " + std::to_string(done.size()) +
            " geometries; choose one with --geometry NAME (" + joined(names) + ")");
  }
  // If a name is used twice the first one wins, as it does for names in a merge.
  for (const SceneGeometry& g : done)
    if (g.name == name) return g.mesh;
  at.fail("no geometry named " + inQuotes(name) + " (" + joined(names) + ")");
}

}  // namespace qhost
