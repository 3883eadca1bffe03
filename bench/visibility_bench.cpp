// Hidden lines of one frame against the extraction of the same lines: the frame's smoothed
// silhouette (one view point) and creases (0.3 rad) of a built mesh are joined into polylines,
// an occluder search is built over the mesh and the lines are split into visible and hidden
// runs for a 1920 x 1080 picture. The "floor" is the extraction frame itself (the refresh of a
// moved camera, the silhouette and the crease pass with their chaining, on a topology built
// before), so that floor_ratio is the visibility frame's time over the extraction frame's: at
// most 1 is the aim.
//   visibility/<mesh>          the camera moves, the mesh stays: the project's own search, built
//                              once before the frames as the topology is, as a scene keeps it
//                              between frames that move only the camera;
//   visibility_rebuild/<mesh>  the same with the search refitted every frame, as a scene does
//                              for a geometry that moves (its triangles stay, its points move);
//   visibility_embree/<mesh>   that through Embree, which builds anew;
//   visibility_overlap/<n>     the first on one facet of n corners in the XZ plane fanned into
//                              slivers that all overlap in its middle (a zigzag polygon as an STL
//                              file may hold), where the depth complexity grows with n.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/line_pieces.h"
#include "bench/bench_support.h"
#include "host/mesh/mesh_build.h"
#include "host/render/camera_values.h"
#include "host/render/visibility.h"
#include "lines/line_set.h"
#include "scene/camera.h"
#include "scene/passes.h"

namespace qbench {

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A built geometry with its camera, and the two line sets of a frame.
struct ExtractionFrame {
  explicit ExtractionFrame(const qhost::Mesh& m) : mesh(m), arrays(mesh), orbit(mesh) {
    geometry.rebuild(arrays.get());
    silhouettes.geometry = creases.geometry = &geometry;
    silhouettes.width = creases.width = 0.01f;
    silhouettes.smoothSilhouette = true;
    silhouettes.viewCount = 1;
    silhouettes.viewPoints.push_back({0, 0, 0});
    place(0);
    run();
  }
  void place(uint32_t frame) {
    orbit.at(frame, look.position);
    for (int k = 0; k < 3; ++k) look.target[k] = orbit.centre[k];
    look.aspect = double(kWidth) / kHeight;
    look.nearDist = 0.01 * orbit.distance;
    look.farDist = 100 * orbit.distance;
    const std::array<float, 16> m = qhost::cameraMatrix(look);
    camera.set(m.data(), float(look.fov), float(look.aspect), float(look.nearDist),
               float(look.farDist));
    for (int k = 0; k < 3; ++k) view[k] = static_cast<float>(look.position[k]);
  }
  // What QuilloGetData's refresh (culling on), QuilloSilhouette and QuilloCrease do.
  void run() {
    geometry.updatePoints(arrays.get());
    geometry.viewPosition = {view[0], view[1], view[2]};
    cull(geometry, camera);
    geometry.updateNormals(arrays.get());
    silhouettes.viewPoints[0] = {view[0], view[1], view[2]};
    silhouettes.clear();
    silhouettes.collectSilhouetteEdges(0);
    silhouettes.build(0);
    creases.clear();
    markCreaseEdges(geometry, 0.3f);
    creases.build(quillo::kLineCrease);
  }

  const qhost::Mesh& mesh;
  MeshArrays arrays;
  Orbit orbit;
  quillo::QLGeometry geometry;
  quillo::QLCamera camera;
  quillo::QLLineSet silhouettes, creases;
  qhost::LookAt look;
  float view[3] = {0, 0, 0};
};

// The polylines of both sets, as the pictures draw them.
void polylinesOf(const ExtractionFrame& frame, std::vector<qhost::Polyline3>& out) {
  out.clear();
  std::vector<float> position, direction, length;
  for (const quillo::QLLineSet* set : {&frame.silhouettes, &frame.creases})
    for (const quillo::QLLine* line : set->lines) {
      position.clear(), direction.clear(), length.clear();
      for (const quillo::QLLinePoint* p : line->points) {
        position.insert(position.end(), {p->position.x, p->position.y, p->position.z});
        direction.insert(direction.end(), {p->direction.x, p->direction.y, p->direction.z});
        length.push_back(p->length);
      }
      const quillo::JoinedLine joined = quillo::joinLine(
          position.data(), direction.data(), length.data(), length.size(), line->closed);
      qhost::Polyline3 poly;
      poly.points.assign(joined.xyz.begin(), joined.xyz.end());
      poly.closed = joined.closed;
      // As the pictures take them: silhouettes follow the smooth surface.
      if (set == &frame.silhouettes) poly.surface = qhost::LineSurface::Smooth;
      out.push_back(std::move(poly));
    }
}

void visibility(benchmark::State& state, const qhost::Mesh* mesh, qhost::OccluderSearch search,
                bool rebuild) {
  ExtractionFrame frame(*mesh);
  std::vector<qhost::Polyline3> lines;
  polylinesOf(frame, lines);
  const std::vector<qhost::OccluderMesh> occluders = {qhost::occluderOf(frame.mesh)};
  size_t runs = 0, hidden = 0;
  double buildSeconds = 0, querySeconds = 0;
  int64_t frames = 0;
  uint32_t moved = 0;
  // Kept from frame to frame, as the pictures of a scene keep it.
  const std::unique_ptr<qhost::OccluderIndex> index = qhost::makeOccluderIndex(search);
  index->build(occluders);
  runAgainstFloor(
      state, frame.mesh.triangleCount(),
      [&] {
        polylinesOf(frame, lines);
        const Clock::time_point start = Clock::now();
        if (rebuild) index->refit(occluders);
        buildSeconds += secondsSince(start);
        ++frames;
        const Clock::time_point queries = Clock::now();
        const auto result = qhost::lineRuns(*index, lines, frame.look, kWidth, kHeight);
        querySeconds += secondsSince(queries);
        runs = hidden = 0;
        for (const auto& r : result)
          for (const qhost::LineRun& run : r) ++runs, hidden += run.hidden;
      },
      [&] {
        frame.place(++moved);
        frame.run();
      });
  size_t points = 0;
  for (const qhost::Polyline3& l : lines) points += l.pointCount();
  state.counters["line_vertices"] = double(points);
  state.counters["runs"] = double(runs);
  state.counters["hidden_runs"] = double(hidden);
  state.counters["index_build_ms"] = 1e3 * buildSeconds / double(frames);
  state.counters["runs_ms"] = 1e3 * querySeconds / double(frames);
}

// A facet of n corners in the XZ plane whose corners go to and fro across a unit circle (corner
// i at angle 2πi/n, odd ones on the opposite side), fanned from corner 0: n − 2 slivers through
// the middle, over each other there.
qhost::Mesh fannedFacet(int n) {
  qhost::Mesh m;
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n + (i % 2 ? kPi : 0.0);
    m.positions.insert(m.positions.end(), {std::cos(a), 0.0, std::sin(a)});
  }
  for (int i = 1; i + 1 < n; ++i) {
    m.polygonCounts.push_back(3);
    m.polygonIndices.insert(m.polygonIndices.end(), {0, i, i + 1});
  }
  qhost::buildTopology(m);
  return m;
}

}  // namespace

void registerVisibility() {
  static const int kCorners[] = {5000, 10000, 20000, 200000};
  static std::unique_ptr<qhost::Mesh> facets[4];  // made on first use
  for (size_t f = 0; f < 4; ++f) {
    const int n = kCorners[f];
    std::unique_ptr<qhost::Mesh>* made = &facets[f];
    benchmark::RegisterBenchmark(("visibility_overlap/" + std::to_string(n)).c_str(),
                                 [made, n](benchmark::State& state) {
                                   if (!*made)
                                     *made = std::make_unique<qhost::Mesh>(fannedFacet(n));
                                   visibility(state, made->get(), qhost::OccluderSearch::Tree,
                                              false);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const MeshEntry& e : catalogue()) {
    if (e.intersectionOnly) continue;
    const struct {
      const char* name;
      qhost::OccluderSearch search;
      bool rebuild;
    } kinds[] = {{"visibility/", qhost::OccluderSearch::Tree, false},
                 {"visibility_rebuild/", qhost::OccluderSearch::Tree, true},
                 {"visibility_embree/", qhost::OccluderSearch::Embree, true}};
    for (const auto& k : kinds)
      benchmark::RegisterBenchmark(
          (k.name + e.name).c_str(),
          [&e, k](benchmark::State& state) { visibility(state, &e.mesh(), k.search, k.rebuild); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
}

}  // namespace qbench
