// Shared fixture of the benchmarks: the mesh catalogue, host-array views, and the timing of a
// stage together with its floor.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "harness/mesh_arrays.h"
#include "host/mesh/mesh.h"
#include "scene/geometry.h"

namespace qhost {
class HostApp;
}

namespace qbench {

using qtest::MeshArrays;

// The host application of the run (installed before any benchmark runs); log lines of the
// plug-in code go to it.
qhost::HostApp& hostApp();

// A benchmark mesh: generated (sphere, torus, grid, a noisy blob as a scan gives one, two
// interpenetrating spheres as two sub-geometries) at about 10k, 100k or 1M triangles, or an example
// mesh of the scene runner.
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

// The median of `values` (not empty).
inline double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Runs `stage` in the benchmark loop and reports: items per second (`items` per run), the
// nanoseconds per item, the operator new calls per run of the stage, and the ratio of the
// stage's time to that of `floor` (the least work for the same result). `prepare` runs
// before each run of the stage, outside its time.
//
// For the ratio the stage and its floor then run alternately, at least 5 times each and for
// 0.3 s, and their median times are compared: on a shared machine the load moves within a
// second, and timing the two apart (or averaging over a spike) moves the ratio with it.
template <class Prepare, class Stage, class Floor>
void runAgainstFloor(benchmark::State& state, int64_t items, Prepare&& prepare, Stage&& stage,
                     Floor&& floor) {
  prepare();
  stage();  // warm
  floor();
  double seconds = 0;
  int64_t runs = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    prepare();
    const uint64_t before = allocationCount();
    const Clock::time_point start = Clock::now();
    stage();
    seconds += secondsSince(start);
    allocations += allocationCount() - before;
    ++runs;
  }
  std::vector<double> stageSeconds, stageCpuSeconds, floorSeconds;
  const Clock::time_point begin = Clock::now();
  do {
    prepare();
    const double cpuStart = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    stage();
    stageSeconds.push_back(secondsSince(start));
    stageCpuSeconds.push_back(processCpuSeconds() - cpuStart);
    const Clock::time_point floorStart = Clock::now();
    floor();
    floorSeconds.push_back(secondsSince(floorStart));
  } while (stageSeconds.size() < 5 || secondsSince(begin) < 0.3);
  const double floorTime = median(floorSeconds);
  state.SetItemsProcessed(items * runs);
  state.counters["ns_per_item"] = 1e9 * seconds / runs / static_cast<double>(items);
  state.counters["floor_ratio"] = median(stageSeconds) / floorTime;
  // The CPU time of all threads over the floor's time (the floor runs on one thread): the
  // work done, where floor_ratio is the time waited.
  state.counters["cpu_floor_ratio"] = median(stageCpuSeconds) / floorTime;
  state.counters["allocs_per_run"] = static_cast<double>(allocations) / runs;
}

template <class Stage, class Floor>
void runAgainstFloor(benchmark::State& state, int64_t items, Stage&& stage, Floor&& floor) {
  runAgainstFloor(
      state, items, [] {}, stage, floor);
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
void registerView();

}  // namespace qbench
