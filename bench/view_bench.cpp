// The live view's round trip: a camera move sent to the view's server on 127.0.0.1 and its
// picture read to the last byte. The scene is a generated mesh with smooth silhouettes from the
// camera and creases, hidden lines removed, drawn 1280 x 800. Reports the median and the 95th
// percentile of the round trips (`p50_ms`, `p95_ms`).
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/graph_support.h"
#include "host/view/live_view.h"
#include "host/view/view_server.h"

namespace qbench {

namespace {

using Json = nlohmann::ordered_json;

struct ViewMesh {
  const char* name;
  const char* geometry;  // scene form
};
// About 1M triangles each: sphere 2·1000·500, torus 2·1000·500, box 6·2·409², whose twelve
// edges are creases.
const ViewMesh kMeshes[] = {
    {"sphere/1M", R"({"sphere": {"radius": 1, "segments": 1000, "rings": 501}})"},
    {"torus/1M",
     R"({"torus": {"majorRadius": 1, "minorRadius": 0.3, "segments": 1000, "sides": 500}})"},
    {"box/1M",
     R"({"box": {"size": 1.5, "divisions": 409}, "rotate": {"axis": [1, 1, 0], "degrees": 25}})"},
    {"sphere/100k", R"({"sphere": {"radius": 1, "segments": 316, "rings": 159}})"},
};

Json scene(const ViewMesh& m) {
  Json geometry = Json::parse(m.geometry);
  geometry["name"] = "mesh";
  return {{"camera", {{"position", {2.2, 1.2, 3.4}}, {"target", {0, 0, 0}}, {"fov", 40}}},
          {"geometries", Json::array({geometry})},
          {"nodes", Json::parse(R"([
        {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "mesh"}},
        {"name": "outline", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera"}},
        {"name": "crease", "type": "QuilloCrease", "values": {"Crease": 40}}])")},
          {"connections", Json::parse(R"([{"from": "data", "to": "outline.QuilloData"},
                                      {"from": "data", "to": "crease.QuilloData"}])")},
          {"outputs", Json::parse(R"([{"type": "svg", "file": "view.svg", "width": 1280,
                                   "height": 800, "lines": ["outline", "crease"]}])")}};
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void roundTrip(benchmark::State& state, const ViewMesh* m) {
  qhost::LiveView view(scene(*m), "view_bench.json", ".", hostApp(), plugin());
  qhost::ViewServer server(view, 0);
  std::future<bool> running = std::async(std::launch::async, [&] { return server.run(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as a browser sends
  // The headers a browser's request carries that change the answer.
  const httplib::Headers origin = {{"Origin", "http://127.0.0.1:" + std::to_string(server.port())},
                                   {"Accept-Encoding", "gzip, deflate, br"}};

  // The camera orbits the target by 2 degrees a picture.
  uint32_t step = 0;
  auto request = [&] {
    const double angle = (30.0 + 2.0 * (step++ % 90)) * 3.14159265358979 / 180.0;
    const double r = 4.05;
    const Json body = {{"camera", {{"position", {r * std::sin(angle), 1.2, r * std::cos(angle)}}}}};
    auto res = client.Post("/api/picture", origin, body.dump(), "application/json");
    return res && res->status == 200 ? res->body.size() : size_t(0);
  };
  if (request() == 0) state.SkipWithError("the first picture failed");  // builds the topology
  std::vector<double> times;
  size_t bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const size_t n = request();
    const double seconds = secondsSince(start);
    if (n == 0) {
      state.SkipWithError("a picture request failed");
      break;
    }
    bytes += n;
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  server.stop();
  running.wait();
  if (times.empty()) return;
  state.counters["p50_ms"] = 1e3 * percentile(times, 0.5);
  state.counters["p95_ms"] = 1e3 * percentile(times, 0.95);
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(times.size());
}

}  // namespace

void registerView() {
  for (const ViewMesh& m : kMeshes)
    benchmark::RegisterBenchmark(("view_round_trip/" + std::string(m.name)).c_str(), roundTrip, &m)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(2.0);
}

}  // namespace qbench
