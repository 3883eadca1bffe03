// Mesh files read by our readers against the same files read through Assimp (both welded and
// triangulated into a host mesh), and the triangulation of one face of many corners.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/mesh/assimp_reader.h"
#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_gen.h"
#include "host/mesh/mesh_io.h"

namespace qbench {

namespace {

namespace fs = std::filesystem;

// A sphere of about 100k triangles, as quads and triangles.
const qhost::Mesh& sphere() {
  // Built at the first call and kept until exit, so all the files hold the same mesh and the
  // reference stays valid.
  static const qhost::Mesh mesh = qhost::makeUVSphere(1.0, 250, 200);
  return mesh;
}

// Returns the mesh as text in the format named by the file's extension; an unknown format gives an
// empty string.
std::string text(const qhost::Mesh& m, const std::string& format) {
  std::ostringstream out;
  // 17 significant digits are enough for a double to read back as the same value.
  out.precision(17);
  if (format == "obj") {
    qhost::writeObj(m, out);
  } else if (format == "ply") {
    out << "ply\nformat ascii 1.0\nelement vertex " << m.pointCount()
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
        << m.polygonCount() << "\nproperty list uchar int vertex_indices\nend_header\n";
  } else if (format == "off") {
    out << "OFF\n" << m.pointCount() << " " << m.polygonCount() << " 0\n";
  }
  // Ascii PLY and OFF differ only in their headers here: both go on with one point a line, then
  // each face as its corner count and zero-based indices.
  if (format == "ply" || format == "off") {
    for (uint32_t p = 0; p < m.pointCount(); ++p) {
      out << m.positions[3 * p] << " " << m.positions[3 * p + 1] << " " << m.positions[3 * p + 2]
          << "\n";
    }
    // Runs on through all faces and must not restart: after a quad has taken entries 0 to 3, a
    // triangle takes 4 to 6.
    size_t c = 0;
    for (int32_t count : m.polygonCounts) {
      out << count;
      for (int32_t k = 0; k < count; ++k) out << " " << m.polygonIndices[c++];
      out << "\n";
    }
  }
  // STL has no shared points, so each triangle writes its three corners in full and a reader has
  // to weld them again.
  if (format == "stl") {
    out << "solid sphere\n";
    for (uint32_t t = 0; t < m.triangleCount(); ++t) {
      out << "facet normal 0 0 0\nouter loop\n";
      for (int k = 0; k < 3; ++k) {
        const double* p = &m.positions[3 * m.triangles[3 * t + k]];
        out << "vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
      }
      out << "endloop\nendfacet\n";
    }
    out << "endsolid sphere\n";
  }
  return out.str();
}

// Layout of a binary STL: 80 bytes of header, a 4-byte count, then 50 bytes a triangle, so 1000
// triangles take 50 084 bytes. The header is blank because a leading "solid" marks the text form.
std::string binaryStl(const qhost::Mesh& m) {
  std::string out(80, ' ');
  const uint32_t count = m.triangleCount();
  out.append(reinterpret_cast<const char*>(&count), 4);
  for (uint32_t t = 0; t < count; ++t) {
    // The initializer zeroes all twelve floats. The first three are the normal and stay zero;
    // corner k starts at 3 + 3k, so the last corner fills 9 to 11.
    float values[12] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a)
        values[3 + 3 * k + a] = float(m.positions[3 * m.triangles[3 * t + k] + a]);
    }
    out.append(reinterpret_cast<const char*>(values), sizeof values);
    // The two-byte attribute field that ends each record; without it every later triangle would be
    // read out of place.
    out.append(2, '\0');
  }
  return out;
}

// The benchmark files, written once into a folder of the run.
const std::string& file(const std::string& name) {
  // The process id keeps runs at the same time out of each other's folders.
  static const fs::path dir =
      fs::temp_directory_path() / ("quillo_read_bench_" + std::to_string(::getpid()));
  // Callers hold references to these paths; a std::map does not move its entries when others are
  // added.
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it != paths.end()) return it->second;
  fs::create_directories(dir);
  const std::string path = (dir / name).string();
  const std::string format = name.substr(name.find('.') + 1);
  // Both STL files have the extension "stl", so the full name picks the binary form. The temporary
  // stream closes at the end of this statement, so the file is complete before its path is
  // returned.
  std::ofstream(path, std::ios::binary)
      << (name == "binary.stl" ? binaryStl(sphere()) : text(sphere(), format));
  return paths.emplace(name, path).first->second;
}

// The counter is scaled by the iterations, divided by the time, then inverted, which leaves
// nanoseconds per triangle: 100 000 triangles in 10 ms give 1e-4 / 0.01 = 0.01, inverted 100 ns.
void setRate(benchmark::State& state, double triangles) {
  state.counters["ns_per_item"] =
      benchmark::Counter(triangles * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

// The path is fetched before the loop, so that writing the file is not timed. Each timed step
// includes freeing the mesh it read.
void ours(benchmark::State& state, const char* name) {
  const std::string& path = file(name);
  double triangles = 0;
  for (auto _ : state) triangles = qhost::readMesh(path).triangleCount();
  setRate(state, triangles);
}

void throughAssimp(benchmark::State& state, const char* name) {
  const std::string& path = file(name);
  double triangles = 0;
  std::vector<std::string> warnings;
  for (auto _ : state) triangles = qhost::readAssimpMesh(path, warnings).triangleCount();
  setRate(state, triangles);
}

// One concave face (a comb of 50 000 teeth) of 200 000 corners.
void largeFace(benchmark::State& state) {
  qhost::Mesh mesh;
  const int32_t teeth = 50000;
  for (int32_t t = 0; t < teeth; ++t) {
    // The lower side, left to right in the plane y = 0, alternates between z = -1 and -3: (0, -1),
    // (1, -3), (2, -1) and so on.
    mesh.positions.insert(mesh.positions.end(), {2.0 * t, 0, -1.0, 2.0 * t + 1, 0, -3.0});
  }
  // The upper side runs back from right to left, which closes the outline without crossing itself.
  // Each side adds 2 x 50 000 corners.
  for (int32_t t = teeth; t > 0; --t) {
    mesh.positions.insert(mesh.positions.end(), {2.0 * t, 0, 1.0, 2.0 * t - 1, 0, 3.0});
  }
  mesh.polygonCounts = {static_cast<int32_t>(mesh.pointCount())};
  for (uint32_t p = 0; p < mesh.pointCount(); ++p)
    mesh.polygonIndices.push_back(static_cast<int32_t>(p));
  for (auto _ : state) qhost::triangulatePolygons(mesh);
  // A simple polygon of n corners splits into n - 2 triangles, here 199 998, so the rate per
  // triangle is nearly the rate per corner.
  setRate(state, mesh.triangleCount());
}

// Initializing this constant registers the benchmarks at program start, with no call from
// elsewhere; the value itself carries nothing. The names are string literals, so the pointers
// handed over are still valid when the benchmarks run.
const bool registered = [] {
  for (const char* name : {"sphere.obj", "sphere.ply", "sphere.off", "sphere.stl", "binary.stl"}) {
    benchmark::RegisterBenchmark((std::string("read_ours/") + name).c_str(), ours, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("read_assimp/") + name).c_str(), throughAssimp, name)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("triangulate_face/200k_corners", largeFace)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

}  // namespace qbench
