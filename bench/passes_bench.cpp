// Per-frame passes on a built topology, called directly: the refresh of a moved camera
// (positions, frustum cull, normals), the smooth silhouette of one view point with its
// chaining (floor: point facing and the change of sign over the segments), and the crease
// pass with its chaining (floor: the normals' cosine over the edges).
#include <array>
#include <memory>

#include "bench/bench_support.h"
#include "bench/floors.h"
#include "host/render/camera_values.h"
#include "lines/line_set.h"
#include "scene/camera.h"
#include "scene/passes.h"

namespace qbench {

namespace {

// A built geometry of the entry with a camera on its orbit.
struct Scene {
  explicit Scene(const MeshEntry& entry)
      : mesh(entry.mesh()), arrays(mesh), orbit(mesh), floor(arrays.get()) {
    geometry.rebuild(arrays.get());
    place(0);
    refresh();
  }
  void place(uint32_t frame) {
    qhost::LookAt look;
    orbit.at(frame, look.position);
    for (int k = 0; k < 3; ++k) look.target[k] = orbit.centre[k];
    look.farDist = 100 * orbit.distance;
    const std::array<float, 16> m = qhost::cameraMatrix(look);
    camera.set(m.data(), float(look.fov), float(look.aspect), float(look.nearDist),
               float(look.farDist));
    for (int k = 0; k < 3; ++k) view[k] = static_cast<float>(look.position[k]);
  }
  // What QuilloGetData's refresh does with culling on.
  void refresh() {
    geometry.updatePoints(arrays.get());
    geometry.viewPosition = {view[0], view[1], view[2]};
    cull(geometry, camera);
    geometry.updateNormals(arrays.get());
  }

  const qhost::Mesh& mesh;
  MeshArrays arrays;
  Orbit orbit;
  quillo::QLGeometry geometry;
  quillo::QLCamera camera;
  float view[3] = {0, 0, 0};
  RefreshFloor floor;
};

void refresh(benchmark::State& state, const MeshEntry* entry) {
  Scene scene(*entry);
  uint32_t frame = 0;
  runAgainstFloor(
      state, scene.mesh.triangleCount(),
      [&] {
        scene.place(++frame);
        scene.refresh();
      },
      [&] { scene.floor.run(scene.arrays.get(), scene.view); });
}

void silhouette(benchmark::State& state, const MeshEntry* entry) {
  Scene scene(*entry);
  scene.floor.run(scene.arrays.get(), scene.view);
  std::vector<int8_t> signs;
  quillo::QLLineSet set;
  set.geometry = &scene.geometry;
  set.width = 0.1f;
  set.smoothSilhouette = true;
  set.viewPoints.push_back({scene.view[0], scene.view[1], scene.view[2]});
  set.viewCount = 1;
  runAgainstFloor(
      state, scene.mesh.triangleCount(),
      [&] {
        set.clear();
        set.collectSilhouetteEdges(0);
        set.build(0);
      },
      [&] {
        benchmark::DoNotOptimize(
            facingChangeFloor(scene.floor, scene.arrays.get(), scene.view, signs));
      });
  state.counters["points"] = set.pointCount;
}

void crease(benchmark::State& state, const MeshEntry* entry) {
  Scene scene(*entry);
  scene.floor.run(scene.arrays.get(), scene.view);
  quillo::QLLineSet set;
  set.geometry = &scene.geometry;
  set.width = 0.1f;
  const float angle = 0.3f;
  std::vector<uint8_t> flags;
  runAgainstFloor(
      state, scene.mesh.segmentCount(),
      [&] {
        set.clear();
        markCreaseEdges(scene.geometry, angle);
        set.build(quillo::kLineCrease);
      },
      [&] { benchmark::DoNotOptimize(creaseFloor(scene.floor.frame, angle, flags)); });
  state.counters["points"] = set.pointCount;
}

}  // namespace

void registerPasses() {
  for (const MeshEntry& e : catalogue()) {
    if (e.intersectionOnly) continue;
    for (auto [name, fn] : {std::pair{"refresh/", refresh}, std::pair{"silhouette/", silhouette},
                            std::pair{"crease/", crease}})
      benchmark::RegisterBenchmark((name + e.name).c_str(), fn, &e)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
}

}  // namespace qbench
