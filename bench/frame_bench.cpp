// One camera-moved frame of a typical graph through the host: QuilloGetData (culling on) →
// QuilloSilhouette (smooth, one view point), QuilloCrease, QuilloBoundary → QuilloLineMerge →
// QuilloMesher (S = 2). The floor is that of a silhouette frame: triangle normals and facing,
// then the facing change over the edges.
#include "bench/bench_support.h"
#include "bench/floors.h"
#include "bench/graph_support.h"

namespace qbench {

// Measures a graph of six nodes re-evaluated after each camera move, against a single plain pass
// over the same mesh and view. frame builds the graph, evaluates it once so that the first build
// stays out of the timing, and hands a move-and-evaluate stage to runAgainstFloor; silhouetteFloor
// times the plain pass by itself. The plug-in that frame needs is loaded on first use into the
// shared host application and kept for the whole run.
qhost::Plugin& plugin() {
  static qhost::Plugin loaded(hostApp(), QUILLO_PLUGIN_PATH);
  return loaded;
}

namespace {

void frame(benchmark::State& state, const MeshEntry* entry) {
  const qhost::Mesh& mesh = entry->mesh();
  const MeshArrays arrays(mesh);
  const Orbit orbit(mesh);
  qhost::Graph g(hostApp(), plugin());
  const int scene = g.addNode("QuilloGetData");
  const int silhouette = g.addNode("QuilloSilhouette");
  const int crease = g.addNode("QuilloCrease");
  const int boundary = g.addNode("QuilloBoundary");
  const int merge = g.addNode("QuilloLineMerge");
  const int mesher = g.addNode("QuilloMesher");
  // The catalogue entry owns the mesh, so the pointer's deleter does nothing; the entry must
  // outlive the graph.
  g.setGeometry(scene, 0, std::shared_ptr<const qhost::Mesh>(&mesh, [](const qhost::Mesh*) {}));
  setBool(g, scene, 1, true);
  for (int node : {silhouette, crease, boundary}) {
    g.connect(scene, 201, node, 0);
    g.connect(node, 201, merge, 0);
  }
  setBool(g, silhouette, 7, true);
  g.connect(merge, 200, mesher, 0);
  setLong(g, mesher, 1, 2);

  qhost::LookAt look;
  for (int k = 0; k < 3; ++k) look.target[k] = orbit.centre[k];
  look.farDist = 100 * orbit.distance;
  uint32_t frameNumber = 0;
  // One position feeds the scene camera, the silhouette and the mesher, so that they agree on the
  // view. The frame number goes up by one per call, so each evaluation sees a camera that differs
  // from the last.
  auto moveCamera = [&] {
    orbit.at(frameNumber++, look.position);
    setCamera(g, scene, look);
    setVector(g, silhouette, 1, look.position);
    setVector(g, mesher, 2, look.position);
  };
  auto evaluate = [&] {
    g.evaluate({{mesher, 201}, {mesher, 202}});
    // Keeps log lines from piling up over the runs; its cost is part of the stage's time.
    hostApp().clearLog();
  };
  moveCamera();
  evaluate();  // the full build happens here, before the frames

  SilhouetteFloor floor(arrays.get());
  float view[3];
  runAgainstFloor(
      state, mesh.triangleCount(),
      [&] {
        moveCamera();
        evaluate();
      },
      [&] {
        // look still holds the position of the last stage run, so the floor works on the same
        // view.
        for (int k = 0; k < 3; ++k) view[k] = static_cast<float>(look.position[k]);
        benchmark::DoNotOptimize(floor.run(view));
      });
  if (!g.errors().empty()) state.SkipWithError("a node reported an error");
  const qhost::PortData* vertices = g.output(mesher, 201);
  state.counters["mesh_vertices"] =
      vertices && !vertices->subs.empty() ? vertices->subs[0].count : 0;
}

void silhouetteFloor(benchmark::State& state, const MeshEntry* entry) {
  const MeshArrays arrays(entry->mesh());
  const Orbit orbit(entry->mesh());
  SilhouetteFloor floor(arrays.get());
  double position[3];
  orbit.at(0, position);
  const float view[3] = {float(position[0]), float(position[1]), float(position[2])};
  auto run = [&] { benchmark::DoNotOptimize(floor.run(view)); };
  // Stage and floor are the same function, so floor_ratio should come out near 1; its distance
  // from 1 shows the noise of the measurement.
  runAgainstFloor(state, entry->mesh().triangleCount(), run, run);
}

}  // namespace

void registerFrame() {
  for (const MeshEntry& e : catalogue()) {
    if (e.intersectionOnly) continue;
    benchmark::RegisterBenchmark(("frame/" + e.name).c_str(), frame, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("floor_silhouette_frame/" + e.name).c_str(), silhouetteFloor, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace qbench
