// A Windows program that uses Quillo.dll as the host does: loads it by name, registers it,
// evaluates a silhouette graph on a sphere of some 65 000 triangles while the camera orbits,
// and unloads it. Prints one line per frame (line and point counts, a digest of the points) for
// comparing runs with different QUILLO_THREADS, and exits 1 naming every check that failed:
// the registration, the evaluation, worker threads present exactly when QUILLO_THREADS > 1,
// and none left, nor the DLL, after the unload.
#include <windows.h>

// tlhelp32.h needs the types of windows.h: a block of its own, after it.
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "host/render/camera_values.h"
#include "host/runtime/graph.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"

namespace {

// Takes the plug-in through loading, registration, evaluation and unloading, collecting failures
// instead of stopping at the first. check() adds to g_failures, a caught exception joins the same
// list, and main prints it and derives the exit code from it. Scopes set the order: the graph ends
// with evaluateFrames, the plug-in with the inner block of main, and only then are threads and
// module looked at again. The host application outlives both, so its log can still be searched for
// the unload line.
std::vector<std::string> g_failures;

void check(bool ok, const std::string& what) {
  if (!ok) g_failures.push_back(what);
}

// Threads of this process now.
unsigned threadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // A failed snapshot yields 0 threads instead of an error.
  if (snap == INVALID_HANDLE_VALUE) return 0;
  unsigned n = 0;
  THREADENTRY32 entry;
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  // A thread snapshot covers the whole system, so the entries are filtered by owning process.
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry))
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snap);
  return n;
}

// The thread count the plug-in was asked for; 0 when QUILLO_THREADS is not set.
unsigned requestedThreads() {
  const char* text = std::getenv("QUILLO_THREADS");
  // Text that does not start with a number also gives 0, so main treats it like an unset variable.
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
}

// Takes the running hash as `h`, so several buffers can be chained into one digest. The product
// wraps modulo 2^64, which is well defined for unsigned numbers.
uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

void checkRegistration(const qhost::Registration& reg) {
  check(reg.pluginName == "Quillo", "plug-in registered as \"" + reg.pluginName + "\", not Quillo");
  check(reg.versionSet && reg.versionMajor == 1 && reg.versionMinor == 0,
        "plug-in registered version " + std::to_string(reg.versionMajor) + "." +
            std::to_string(reg.versionMinor) + ", not 1.0");
  check(reg.nodes.size() == 16, std::to_string(reg.nodes.size()) + " nodes registered, not 16");
  for (const auto& node : reg.nodes)
    check(node->categories == "Quillo",
          node->name + " is in category \"" + node->categories + "\"");
  check(reg.failedAssertions == 0, "registration asserted failed statuses");
}

void setCamera(qhost::Graph& graph, int getData, const qhost::LookAt& camera) {
  // The matrix comes as 16 floats but port values are passed as doubles, hence the copy into a
  // vector below.
  const std::array<float, 16> m = qhost::cameraMatrix(camera);
  graph.setValue(getData, 2, qhost::PortData::single(256, std::vector<double>(m.begin(), m.end())));
  graph.setValue(getData, 3, qhost::PortData::single(4, {camera.fov}));
  graph.setValue(getData, 4, qhost::PortData::single(4, {camera.aspect}));
  graph.setValue(getData, 5, qhost::PortData::single(4, {camera.nearDist}));
  graph.setValue(getData, 6, qhost::PortData::single(4, {camera.farDist}));
}

// Evaluates the frames; returns the thread count seen while the graph exists.
unsigned evaluateFrames(qhost::HostApp& app, qhost::Plugin& plugin) {
  qhost::Graph graph(app, plugin);
  const int getData = graph.addNode("QuilloGetData");
  const int silhouette = graph.addNode("QuilloSilhouette");
  const int lineGet = graph.addNode("QuilloLineGet");
  graph.connect(getData, 201, silhouette, 0);
  graph.connect(silhouette, 201, lineGet, 0);
  graph.setGeometry(getData, 0, std::make_shared<qhost::Mesh>(qhost::makeUVSphere(1.0, 256, 128)));
  graph.setValue(getData, 1, qhost::PortData::single(1, {1.0}));  // camera culling

  const int frames = 4;
  for (int frame = 0; frame < frames; ++frame) {
    const double angle = 0.4 * frame;
    qhost::LookAt camera;
    camera.position[0] = 4.0 * std::sin(angle);
    camera.position[1] = 1.0;
    camera.position[2] = 4.0 * std::cos(angle);
    setCamera(graph, getData, camera);
    graph.setValue(
        silhouette, 1,
        qhost::PortData::single(16, {camera.position[0], camera.position[1], camera.position[2]}));
    graph.evaluate({{lineGet, 200}, {lineGet, 205}});
    for (const qhost::EvalError& e : graph.errors())
      check(false, "frame " + std::to_string(frame) + ": " + e.nodeName + " returned status " +
                       std::to_string(e.status));

    const qhost::PortData* positions = graph.output(lineGet, 200);
    const qhost::PortData* lineIds = graph.output(lineGet, 205);
    if (!positions || !lineIds || positions->subs.empty() || lineIds->subs.empty()) {
      check(false, "frame " + std::to_string(frame) + ": no line points");
      continue;
    }
    const qhost::PortData::Sub& p = positions->subs[0];
    const qhost::PortData::Sub& ids = lineIds->subs[0];
    int32_t lines = 0;
    for (uint32_t i = 0; i < ids.count; ++i) {
      int32_t id = 0;
      std::memcpy(&id, ids.bytes.data() + 4 * i, 4);
      lines = std::max(lines, id + 1);
    }
    uint64_t digest = fnv1a(14695981039346656037ull, p.bytes.data(), p.bytes.size());
    digest = fnv1a(digest, ids.bytes.data(), ids.bytes.size());
    check(p.count > 0, "frame " + std::to_string(frame) + ": no line points");
    std::printf("frame %d: %d lines, %u points, digest %016llx\n", frame, lines, p.count,
                static_cast<unsigned long long>(digest));
  }
  return threadCount();
}

}  // namespace

int main() {
  try {
    const unsigned before = threadCount();
    unsigned during = 0;
    qhost::HostApp app;
    {
      qhost::Plugin plugin(app, "Quillo.dll");
      checkRegistration(plugin.registration());
      during = evaluateFrames(app, plugin);
    }
    const unsigned after = threadCount();
    std::fprintf(stderr, "threads: %u before loading, %u while evaluating, %u after unloading\n",
                 before, during, after);

    if (requestedThreads() > 1)
      check(during > before,
            "no worker thread started with QUILLO_THREADS=" + std::to_string(requestedThreads()));
    else if (requestedThreads() == 1)
      check(during == before, "threads started although QUILLO_THREADS=1");
    check(after <= before, std::to_string(after - before) + " thread(s) left after the unload");
    check(GetModuleHandleA("Quillo.dll") == nullptr, "Quillo.dll still loaded after the unload");
    check(app.countLines("Quillo has been unloaded.") == 1, "no unload line in the log");
  } catch (const std::exception& e) {
    g_failures.push_back(e.what());
  }
  for (const std::string& f : g_failures) std::fprintf(stderr, "load_test: %s\n", f.c_str());
  return g_failures.empty() ? 0 : 1;
}
