// Fuzz target: the host program's scene parser on arbitrary text (parse and check only, no
// run). A scene is refused with SceneError, or accepted as a scene whose references all hold.
//
// Mesh files are read relative to a scratch directory holding cube.obj and tetra.stl. Inputs
// that name device or process files are skipped. Large numbers, deep nesting and long inputs
// are all in reach: the scene is read under a memory limit of 64 MB (SceneLimits), so that a
// 4096 x 4096 grid is refused before it is built, and scripts/fuzz runs this target with a
// malloc limit that turns any larger allocation into a failure.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Host {
  Host() {
    dir =
        std::filesystem::temp_directory_path() / ("quillo_fuzz_scene_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "cube.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
                                       "v 1 1 1\nv 0 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\n"
                                       "f 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    std::ofstream(dir / "tetra.stl")
        << "solid t\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\n"
           "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
           "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 1 0\n"
           "vertex 0 0 1\nendloop\nendfacet\nendsolid t\n";
  }
  ~Host() { std::filesystem::remove_all(dir); }

  qhost::HostApp app;
  qhost::Plugin plugin{app, QUILLO_PLUGIN_PATH};
  std::filesystem::path dir;
};

void checkScene(const qhost::Scene& s) {
  QUILLO_FUZZ_CHECK(!s.frames.empty(), "a scene without frames");
  for (const qhost::SceneNode& n : s.nodes) {
    QUILLO_FUZZ_CHECK(n.def, "a node without a definition");
    for (const auto& [port, g] : n.geometries)
      QUILLO_FUZZ_CHECK(g >= 0 && size_t(g) < s.geometries.size(), "geometry index out of range");
  }
  const auto node = [&](int i) { return i >= 0 && size_t(i) < s.nodes.size(); };
  for (const qhost::SceneConnection& c : s.connections)
    QUILLO_FUZZ_CHECK(node(c.fromNode) && node(c.toNode), "connection to a node out of range");
  QUILLO_FUZZ_CHECK(s.elementGenerator == -1 || node(s.elementGenerator), "generator out of range");
  for (const qhost::SceneOutput& o : s.outputs) {
    QUILLO_FUZZ_CHECK(!o.file.empty(), "an output without a file name");
    QUILLO_FUZZ_CHECK(o.node == -1 || node(o.node), "output node out of range");
    for (const qhost::ScenePort& p : o.lines)
      QUILLO_FUZZ_CHECK(node(p.node), "line node out of range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host* host = new Host;  // for the life of the process
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* skipped : {"/dev", "/proc", "/sys"})
    if (text.find(skipped) != std::string::npos) return -1;
  host->app.clearLog();
  try {
    checkScene(qhost::parseScene(text, "fuzz.json", host->dir.string(), host->plugin.registration(),
                                 qhost::SceneLimits{64 << 20}));
  } catch (const qhost::SceneError& e) {
    QUILLO_FUZZ_CHECK(std::string(e.what()).rfind("fuzz.json:", 0) == 0,
                      "a refusal that does not start with the scene file");
  }
  return 0;
}
