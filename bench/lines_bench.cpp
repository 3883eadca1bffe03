// Line operations linear in points: the QuilloLineSet → QuilloLineGet round trip through the
// host graph, and the ribbon build of QuilloMesher's record (S = 2); each against copying
// the same attributes through flat arrays.
#include <cmath>

#include "bench/bench_support.h"
#include "bench/floors.h"
#include "bench/graph_support.h"
#include "lines/line_set.h"
#include "mesher/mesher.h"

namespace qbench {

namespace {

// Both benchmarks cut their lines at this length: at 10000 points there are 100 lines, and since
// every registered size is a multiple of 100, the last line is full too.
constexpr uint32_t kPointsPerLine = 100;

// `n` points on a helix, in lines of kPointsPerLine: SublineID counts the lines.
PointArrays helixPoints(uint32_t n) {
  PointArrays p;
  p.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // One point advances the angle by 0.01 rad, so a line of 100 points spans about 1 rad of the
    // helix.
    const float a = 0.01f * static_cast<float>(i);
    const float xyz[3] = {std::cos(a), 0.001f * static_cast<float>(i), std::sin(a)};
    // The derivative of `xyz` by `i`, left unnormalized: its size is sqrt(0.01² + 0.001²), about
    // 0.01005, close to the `length` of 0.01 set below.
    const float dir[3] = {-std::sin(a) * 0.01f, 0.001f, std::cos(a) * 0.01f};
    for (int k = 0; k < 3; ++k) {
      p.position[3 * i + k] = xyz[k];
      p.direction[3 * i + k] = dir[k];
      p.normal[3 * i + k] = k == 1 ? 1.0f : 0.0f;
    }
    p.length[i] = 0.01f, p.radius[i] = 0.02f;
    // All points share one line id, so only the subline id parts the lines: points 0 to 99 get 0,
    // point 100 gets 1.
    p.lineId[i] = quillo::kLineBoundary, p.sublineId[i] = static_cast<int32_t>(i / kPointsPerLine);
    for (int k = 0; k < 4; ++k) p.color[4 * i + k] = k == 3 ? 1.0f : 0.0f;
  }
  return p;
}

template <class T>
qhost::PortData arrayValue(uint32_t type, const std::vector<T>& values) {
  // The values pass through double, which holds each float and int32_t exactly.
  return qhost::PortData::array(type, std::vector<double>(values.begin(), values.end()));
}

// The graph, its inputs and the connection are set up once, before the timing; a timed run
// evaluates the seven pulled ports of `get` and clears the host's log.
void roundTrip(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const PointArrays points = helixPoints(n);
  qhost::Graph g(hostApp(), plugin());
  const int set = g.addNode("QuilloLineSet");
  const int get = g.addNode("QuilloLineGet");
  g.setValue(set, 0, arrayValue(16, points.position));
  g.setValue(set, 1, arrayValue(16, points.direction));
  g.setValue(set, 2, arrayValue(16, points.normal));
  g.setValue(set, 3, arrayValue(4, points.length));
  g.setValue(set, 4, arrayValue(4, points.radius));
  g.setValue(set, 5, arrayValue(2, points.lineId));
  g.setValue(set, 6, arrayValue(2, points.sublineId));
  g.setValue(set, 7, arrayValue(512, points.color));
  g.connect(set, 200, get, 0);
  std::vector<std::pair<int, uint32_t>> pulls;
  for (uint32_t port = 200; port <= 206; ++port) pulls.push_back({get, port});

  std::vector<PlainPoint> records;
  PointArrays out;
  runAgainstFloor(
      state, n,
      [&] {
        g.evaluate(pulls);
        hostApp().clearLog();
      },
      [&] { roundTripFloor(points, records, out); });
  // Looks at what the last evaluation left. The tests run in order: the null and empty checks must
  // come before `subs[0]` is read.
  const qhost::PortData* positions = g.output(get, 200);
  if (!g.errors().empty() || !positions || positions->subs.empty() || positions->subs[0].count != n)
    state.SkipWithError("the round trip lost points");
}

// The line set is built once, untimed; the measured work is `build()` alone.
void ribbons(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const PointArrays points = helixPoints(n);
  quillo::QLLineSet set;
  quillo::QLLine* line = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    // A line is appended when the next one starts, so it already has all its points: at i = 100
    // the line of points 0 to 99 goes into the set.
    if (i % kPointsPerLine == 0) {
      if (line) set.appendLine(line);
      line = set.newLine();
    }
    quillo::QLLinePoint* p = set.newPoint();
    p->position = {points.position[3 * i], points.position[3 * i + 1], points.position[3 * i + 2]};
    p->direction = {points.direction[3 * i], points.direction[3 * i + 1],
                    points.direction[3 * i + 2]};
    p->normal = {0, 1, 0};
    p->length = points.length[i], p->radius = points.radius[i];
    line->appendPoint(p);
    // Counted by hand here, one for each point made, to keep the set's total in step with its
    // lines.
    ++set.pointCount;
  }
  // No later point closes the last line, so it is appended here; `line` is still null if there
  // were no points.
  if (line) set.appendLine(line);

  quillo::QLMesher mesher;
  // The mesher keeps a pointer to the local set, which is declared first and so outlives it.
  mesher.lineSet = &set;
  mesher.subdivisions = 2;
  mesher.viewPosition = {0, 5, 10};
  // The same eye as `viewPosition`, so that the floor builds its ribbons for the same view.
  const float view[3] = {0, 5, 10};
  std::vector<float> vertices;
  std::vector<int32_t> polygons;
  runAgainstFloor(
      state, n, [&] { benchmark::DoNotOptimize(mesher.build()); },
      [&] { ribbonFloor(points, view, vertices, polygons); });
  state.counters["vertices"] = mesher.vertexCount;
}

}  // namespace

void registerLines() {
  for (int64_t n : {10000, 100000, 1000000}) {
    // The three sizes share one name; `Arg` adds the size to it, as in line_round_trip/10000.
    benchmark::RegisterBenchmark("line_round_trip", roundTrip)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("mesher_ribbons", ribbons)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace qbench
