// Shared fixture of the benchmarks: the mesh catalogue, host-array views, and the timing of a
// stage together with its floor.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "host/mesh/mesh.h"
#include "scene/geometry.h"
#include "harness/mesh_arrays.h"

namespace qhost {
class HostApp;
}

namespace qbench {

using qtest::MeshArrays;

// The host application of the run (installed before any benchmark runs); log lines of the
// plug-in code go to it.
qhost::HostApp& hostApp();

// A benchmark mesh: generated (sphere, torus, grid, two interpenetrating spheres as two
// sub-geometries) at about 10k, 100k or 1M triangles, or an example mesh of the scene runner.
struct MeshEntry {
  std::string name;  // "sphere/100k", "examples/torus.obj"
  std::string shape;
  uint32_t sizeClass = 0;  // nominal triangles (10000, 100000, 1000000); 0 for examples
  // Only for the intersection pass: two spheres of 20k triangles each.
  bool intersectionOnly = false;
  const qhost::Mesh& mesh() const;  // made on first use, then kept

 private:
  friend std::vector<MeshEntry>& catalogue();
  std::string path;  // example file
  mutable std::vector<qhost::Mesh> made;
};

// Every generated shape at every size, then the files of examples/meshes (when present).
std::vector<MeshEntry>& catalogue();
const MeshEntry& entry(const std::string& name);

// A camera on a circle about the mesh's bounding box, looking at its centre; `frame` moves it
// by a few degrees (the frames alternate between two positions).
struct Orbit {
  explicit Orbit(const qhost::Mesh& mesh);
  void at(uint32_t frame, double position[3]) const;
  double centre[3] = {0, 0, 0};
  double distance = 1;
};

using Clock = std::chrono::steady_clock;
// CPU time of every thread of the process so far.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mean seconds of one run of `work`, over at least `minRuns` runs and 0.2 s.
template <class Work>
double meanSeconds(Work&& work, int minRuns = 3) {
  work();  // warm caches and capacities
  int runs = 0;
  const Clock::time_point start = Clock::now();
  do {
    work();
    ++runs;
  } while (runs < minRuns || secondsSince(start) < 0.2);
  return secondsSince(start) / runs;
}

// Runs `stage` in the benchmark loop and reports: items per second (`items` per run), the
// nanoseconds per item, the ratio of the stage's mean time to that of `floor` (the least work
// for the same result, timed in the same process right after), and the operator new calls
// per run of the stage. `prepare` runs before each run of the stage, outside its time.
template <class Prepare, class Stage, class Floor>
void runAgainstFloor(benchmark::State& state, int64_t items, Prepare&& prepare, Stage&& stage,
                     Floor&& floor) {
  prepare();
  stage();  // warm
  double seconds = 0;
  int64_t runs = 0;
  uint64_t allocations = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    prepare();
    const uint64_t before = allocationCount();
    const double cpuStart = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    stage();
    seconds += secondsSince(start);
    cpuSeconds += processCpuSeconds() - cpuStart;
    allocations += allocationCount() - before;
    ++runs;
  }
  const double floorSeconds = meanSeconds(floor);
  state.SetItemsProcessed(items * runs);
  state.counters["ns_per_item"] = 1e9 * seconds / runs / static_cast<double>(items);
  state.counters["floor_ratio"] = seconds / runs / floorSeconds;
  // The CPU time of all threads over the floor's time (the floor runs on one thread): the
  // work done, where floor_ratio is the time waited.
  state.counters["cpu_floor_ratio"] = cpuSeconds / runs / floorSeconds;
  state.counters["allocs_per_run"] = static_cast<double>(allocations) / runs;
}

template <class Stage, class Floor>
void runAgainstFloor(benchmark::State& state, int64_t items, Stage&& stage, Floor&& floor) {
  runAgainstFloor(state, items, [] {}, stage, floor);
}

// Registration of each group of benchmarks (one per source file).
void registerTopology();
void registerPasses();
void registerIntersection();
void registerFrame();
void registerLines();
void registerViewport();
void registerVisibility();
void registerOutputs();

}  // namespace qbench
