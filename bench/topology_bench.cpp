// Full build of the mesh topology (QLGeometry::rebuild) against reading the host arrays and
// building edge-triangle adjacency, with the heap a built topology takes: warm (the same
// geometry rebuilt in memory it has used before) and cold (a new geometry in memory the process
// has handed back to the system, as at the first evaluation of a mesh); and the continuations
// the build leaves to their first read.
#include <malloc.h>

#include <memory>

#include "bench/bench_support.h"
#include "bench/floors.h"

namespace qbench {

namespace {

void rebuild(benchmark::State& state, const MeshEntry* entry) {
  const qhost::Mesh& mesh = entry->mesh();
  const MeshArrays arrays(mesh);
  const double triangles = mesh.triangleCount();

  // Heap of a topology built from nothing: the most held during the build, and what stays.
  const uint64_t before = heapBytes();
  resetPeak();
  {
    quillo::QLGeometry fresh;
    fresh.rebuild(arrays.get());
    state.counters["kept_bytes_per_tri"] = (heapBytes() - before) / triangles;
    state.counters["peak_bytes_per_tri"] = (heapPeak() - before) / triangles;
  }

  quillo::QLGeometry geometry;
  TopologyFloor floor;
  runAgainstFloor(
      state, mesh.triangleCount(), [&] { geometry.rebuild(arrays.get()); },
      [&] { floor.run(arrays.get()); });
}

void coldRebuild(benchmark::State& state, const MeshEntry* entry) {
  const qhost::Mesh& mesh = entry->mesh();
  const MeshArrays arrays(mesh);
  std::unique_ptr<quillo::QLGeometry> geometry;
  TopologyFloor floor;
  runAgainstFloor(
      state, mesh.triangleCount(),
      [&] {
        geometry.reset();
        malloc_trim(0);  // the freed pages go back to the system: the build touches new ones
        geometry = std::make_unique<quillo::QLGeometry>();
      },
      [&] { geometry->rebuild(arrays.get()); }, [&] { floor.run(arrays.get()); });
}

// The continuations of every edge, found at their first read after a build (what the first
// crease or cluster line of a new mesh waits for), against the build's floor.
void continuations(benchmark::State& state, const MeshEntry* entry) {
  const qhost::Mesh& mesh = entry->mesh();
  const MeshArrays arrays(mesh);
  quillo::QLGeometry geometry;
  TopologyFloor floor;
  size_t found = 0;
  runAgainstFloor(
      state, mesh.triangleCount(), [&] { geometry.rebuild(arrays.get()); },
      [&] { found += geometry.continuationsOf(*geometry.edges.front()).size(); },
      [&] { floor.run(arrays.get()); });
  benchmark::DoNotOptimize(found);
}

void floorOnly(benchmark::State& state, const MeshEntry* entry) {
  const MeshArrays arrays(entry->mesh());
  TopologyFloor floor;
  runAgainstFloor(
      state, entry->mesh().triangleCount(), [&] { floor.run(arrays.get()); },
      [&] { floor.run(arrays.get()); });
}

}  // namespace

void registerTopology() {
  for (const MeshEntry& e : catalogue()) {
    if (e.intersectionOnly) continue;
    benchmark::RegisterBenchmark(("rebuild/" + e.name).c_str(), rebuild, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("cold_rebuild/" + e.name).c_str(), coldRebuild, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("continuations/" + e.name).c_str(), continuations, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("floor_rebuild/" + e.name).c_str(), floorOnly, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace qbench
