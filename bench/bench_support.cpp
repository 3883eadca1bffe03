// The benchmark meshes, host-array views, camera orbit and the runner's main.
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host/mesh/mesh_gen.h"
#include "host/mesh/mesh_io.h"
#include "host/runtime/host_app.h"

namespace qbench {

namespace {

// Shape generators at a nominal triangle count. Sphere: 2·segments·(rings − 1) triangles;
// torus: 2·segments·sides; grid: 2·n²; blob: the noisy closed surface of a scan (marching
// tetrahedra, irregular thin triangles); two spheres: two spheres of half the count each, the
// second moved by 0.8 so that they pass through each other.
qhost::Mesh sphere(uint32_t size) {
  // With segments / 2 + 1 rings the count comes to segments²: 100 gives 10,000 triangles, 316
  // gives 99,856 and 1000 gives 1,000,000. A size not listed falls through to the largest mesh.
  const int segments = size == 10000 ? 100 : size == 100000 ? 316 : size == 40000 ? 142 : 1000;
  return qhost::makeUVSphere(1.0, segments, segments / 2 + 1);
}

qhost::Mesh makeShape(const std::string& shape, uint32_t size) {
  if (shape == "sphere") return sphere(size);
  if (shape == "torus") {
    if (size == 10000) return qhost::makeTorus(1.0, 0.3, 100, 50);
    if (size == 100000) return qhost::makeTorus(1.0, 0.3, 500, 100);
    return qhost::makeTorus(1.0, 0.3, 1000, 500);
  }
  if (shape == "blob") {
    // About 17 · resolution² triangles.
    const int resolution = size == 10000 ? 24 : size == 100000 ? 77 : 243;
    return qhost::makeBlob(1.0, resolution);
  }
  if (shape == "grid") {
    // 2 · 71² = 10,082 triangles, 2 · 224² = 100,352 and 2 · 707² = 999,698.
    const int n = size == 10000 ? 71 : size == 100000 ? 224 : 707;
    return qhost::makeGrid(n, n, 2.0, 2.0);
  }
  // Two spheres: each of about half the triangles.
  const int segments = size == 10000 ? 70 : size == 100000 ? 224 : size == 40000 ? 142 : 708;
  // 70 segments give 4,900 triangles per sphere and 9,800 for the pair; 142 give 20,164 each, the
  // 40k mesh. A shape name matched by no test above also ends up here.
  const qhost::Mesh one = qhost::makeUVSphere(1.0, segments, segments / 2 + 1);
  return qhost::mergeParts({one, qhost::translated(one, 0.8, 0.1, 0.05)});
}

std::string sizeName(uint32_t size) {
  return size >= 1000000 ? std::to_string(size / 1000000) + "M" : std::to_string(size / 1000) + "k";
}

}  // namespace

qhost::HostApp& hostApp() {
  static qhost::HostApp app;
  return app;
}

const qhost::Mesh& MeshEntry::mesh() const {
  // The vector serves as an optional: empty until the first call, then one mesh that is never
  // replaced, so the returned reference stays good. The first call bears the cost of generating or
  // reading.
  if (made.empty())
    made.push_back(path.empty() ? makeShape(shape, sizeClass) : qhost::readMesh(path));
  return made.front();
}

std::vector<MeshEntry>& catalogue() {
  // Built once, by the first call. Meshes cached in the entries and references handed out by
  // entry() rely on this one vector not being resized afterwards.
  static std::vector<MeshEntry> all = [] {
    std::vector<MeshEntry> list;
    for (const char* shape : {"sphere", "torus", "grid", "blob", "twospheres"})
      for (uint32_t size : {10000u, 100000u, 1000000u}) {
        MeshEntry e;
        e.shape = shape;
        e.sizeClass = size;
        e.name = std::string(shape) + "/" + sizeName(size);
        list.push_back(std::move(e));
      }
    MeshEntry pair;
    pair.shape = "twospheres";
    pair.sizeClass = 40000;
    pair.name = "twospheres/40k";
    pair.intersectionOnly = true;
    list.push_back(std::move(pair));

    const std::filesystem::path dir = std::filesystem::path(QUILLO_SOURCE_DIR) / "examples/meshes";
    std::vector<std::string> files;
    // With an error code the iterator does not throw on a missing directory; the loop then runs
    // zero times and the catalogue holds the generated shapes alone.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec))
      if (f.is_regular_file()) files.push_back(f.path().string());
    // Directory iteration has no specified order; sorting keeps the order of the entries the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      MeshEntry e;
      e.shape = "example";
      e.name = "examples/" + std::filesystem::path(f).filename().string();
      e.path = f;
      list.push_back(std::move(e));
    }
    return list;
  }();
  return all;
}

const MeshEntry& entry(const std::string& name) {
  for (const MeshEntry& e : catalogue())
    if (e.name == name) return e;
  throw std::invalid_argument("no benchmark mesh named " + name);
}

Orbit::Orbit(const qhost::Mesh& mesh) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], mesh.positions[i]);
    hi[i % 3] = std::max(hi[i % 3], mesh.positions[i]);
  }
  // Holds the sum of the squared half extents until the square root below turns it into half the
  // box's diagonal. A 2 × 2 × 2 box sums to 3, so the distance is 3 · 1.732 = 5.196.
  double radius = 0;
  for (int k = 0; k < 3; ++k) {
    centre[k] = mesh.positions.empty() ? 0 : 0.5 * (lo[k] + hi[k]);
    radius += mesh.positions.empty() ? 0 : (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
  }
  // The lower bound keeps the camera 0.003 away from the centre when the mesh is empty or a single
  // point.
  distance = 3 * std::max(std::sqrt(radius), 1e-3);
}

void Orbit::at(uint32_t frame, double position[3]) const {
  // Mostly from the front and a little above, 4 degrees apart between the two positions.
  const double angle = (20.0 + 4.0 * (frame % 2)) * 3.14159265358979 / 180.0;
  position[0] = centre[0] + distance * std::sin(angle);
  position[1] = centre[1] + 0.3 * distance;
  position[2] = centre[2] + distance * std::cos(angle);
}

}  // namespace qbench

int main(int argc, char** argv) {
  qbench::hostApp();
  // Initialize takes the flags it knows out of argv, so whatever is left counts as unrecognised
  // and ends the run. Registration has to come before RunSpecifiedBenchmarks, which runs only what
  // is registered by then.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qbench::registerTopology();
  qbench::registerPasses();
  qbench::registerIntersection();
  qbench::registerFrame();
  qbench::registerLines();
  qbench::registerViewport();
  qbench::registerVisibility();
  qbench::registerOutputs();
  qbench::registerView();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
