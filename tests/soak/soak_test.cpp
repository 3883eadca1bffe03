// Soak: frames of a scene whose line nodes and BVH node are created, evaluated and deleted every
// frame while the camera orbits; the shape registry returns to what it held, nothing leaks and
// resident memory stays flat after warm-up. QUILLO_SOAK_FRAMES sets the frame count (default
// 1000) for longer runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/sanitized.h"
#include "host/mesh/mesh_gen.h"
#include "host/render/camera_values.h"
#include "support/plugin_graph.h"

namespace qtest {
namespace {

using quillo::kSanitized;

constexpr uint32_t kLineOut = 201;

uint32_t soakFrames() {
  const char* v = std::getenv("QUILLO_SOAK_FRAMES");
  const long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000u;
}

// Resident set size of this process in KiB (/proc/self/statm).
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The shapes the registry holds, as its log lines tell: "Unique OGL Line ID :<n>" names the ID
// the next " Added Shape To Shape Manager..." registers, "Remove OGL Shape ID : <n>" takes one
// out. Every removal must name a registered shape.
class ShapeLedger {
 public:
  // Reads the lines logged since the last call; false (with `error`) on a line that does not
  // fit the registry's promises.
  bool read(const std::vector<qhost::LogLine>& lines, std::string& error) {
    static const std::string kUnique = "Unique OGL Line ID :";
    static const std::string kAdded = " Added Shape To Shape Manager...";
    static const std::string kRemove = "Remove OGL Shape ID : ";
    for (const qhost::LogLine& line : lines) {
      const std::string& t = line.text;
      if (t.rfind(kUnique, 0) == 0) {
        pending_ = std::stoi(t.substr(kUnique.size()));
      } else if (t == kAdded) {
        if (pending_ < 0 || !live_.insert(pending_).second) {
          error = "a shape was added without a fresh ID (" + std::to_string(pending_) + ")";
          return false;
        }
        pending_ = -1;
      } else if (t.rfind(kRemove, 0) == 0) {
        const int id = std::stoi(t.substr(kRemove.size()));
        if (live_.erase(id) == 0) {
          error = "shape " + std::to_string(id) + " removed but not registered";
          return false;
        }
      }
    }
    return true;
  }
  const std::set<int>& live() const { return live_; }

 private:
  std::set<int> live_;
  int pending_ = -1;
};

// A torus pierced by a box (two sub-geometries): every extraction node has lines to make.
qhost::Mesh soakMesh() {
  return qhost::mergeParts({qhost::makeTorus(1.0, 0.35, 16, 8),
                            qhost::translated(qhost::makeBox(0.5, 2.0, 0.5), 1.0, 0.0, 0.0)});
}

class Soak : public PluginGraph {
 protected:
  // The camera of frame f: an orbit around the Y axis, rising and falling.
  static qhost::LookAt frameCamera(uint32_t f) {
    qhost::LookAt c;
    const double a = 0.013 * f;
    c.position[0] = 6.0 * std::sin(a);
    c.position[1] = 2.0 * std::sin(0.37 * a);
    c.position[2] = 6.0 * std::cos(a);
    c.nearDist = 0.1;
    c.farDist = 100.0;
    return c;
  }

  // One frame: the transient nodes of the frame, evaluated once, then deleted.
  void frame(int scene, uint32_t f, const std::vector<double>& cluster) {
    const qhost::LookAt camera = frameCamera(f);
    setCamera(scene, camera);

    std::vector<int> extraction;
    for (const char* name : {"QuilloSilhouette", "QuilloCrease", "QuilloBoundary", "QuilloCluster",
                             "QuilloIntersection"}) {
      const int node = add(name);
      graph.connect(scene, 201, node, 0);
      extraction.push_back(node);
    }
    setVector(extraction[0], 1, camera.position[0], camera.position[1], camera.position[2]);
    setArray(extraction[3], 1, 1, cluster);
    const int hairs = add("QuilloHairs");
    const int merge = add("QuilloLineMerge");
    for (int node : extraction) graph.connect(node, kLineOut, merge, 0);
    const int mesher = add("QuilloMesher");
    graph.connect(merge, 200, mesher, 0);
    const int get = add("QuilloLineGet");
    graph.connect(merge, 200, get, 0);
    const int bvh = add("QuilloBVH");
    graph.setGeometry(bvh, 0, mesh_);

    eval({{mesher, 201}, {mesher, 202}, {get, 200}, {bvh, 201}});
    ASSERT_TRUE(graph.errors().empty()) << "frame " << f;
    const quillo::QLLineSet* merged = lines(merge, 200);
    ASSERT_NE(merged, nullptr) << "frame " << f;
    // Lines come from every family; how many depends on the view.
    ASSERT_GT(merged->pointCount, 0) << "frame " << f;
    ASSERT_EQ(arrayOut(get, 200).size(), 3u * merged->pointCount) << "frame " << f;
    ASSERT_FALSE(arrayOut(mesher, 201).empty()) << "frame " << f;

    for (int node : {bvh, get, mesher, merge, hairs}) graph.removeNode(node);
    for (int node : extraction) graph.removeNode(node);
  }

  std::shared_ptr<const qhost::Mesh> mesh_ = std::make_shared<qhost::Mesh>(soakMesh());
};

TEST_F(Soak, NodesCreatedAndDeletedEveryFrameLeaveTheRegistryAndMemoryAsTheyWere) {
  const uint32_t frames = soakFrames();
  const uint32_t warmup = std::min<uint32_t>(100, frames / 2);

  // A persistent scene node and one persistent line node: their shape stays registered.
  const int scene = add("QuilloGetData");
  graph.setGeometry(scene, 0, mesh_);
  setBool(scene, 1, true);
  const int persistent = add("QuilloBoundary");
  graph.connect(scene, 201, persistent, 0);

  std::vector<double> cluster(mesh_->segmentCount());
  for (size_t i = 0; i < cluster.size(); ++i) cluster[i] = (i % 3 == 0) ? 1.0 : 0.0;

  ShapeLedger ledger;
  std::string error;
  ASSERT_TRUE(ledger.read(app.logLines(), error)) << error;
  const std::set<int> before = ledger.live();
  ASSERT_EQ(before.size(), 1u);  // the persistent boundary node's shape
  app.clearLog();

  long warmKiB = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    frame(scene, f, cluster);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ledger.read(app.logLines(), error)) << "frame " << f << ": " << error;
    ASSERT_EQ(ledger.live(), before) << "frame " << f << ": the registry kept transient shapes";
    app.clearLog();  // the host's own log would otherwise grow without bound
    if (f + 1 == warmup) warmKiB = residentKiB();
  }
  const long endKiB = residentKiB();
  // The persistent node's shape goes with it.
  graph.removeNode(persistent);
  ASSERT_TRUE(ledger.read(app.logLines(), error)) << error;
  EXPECT_TRUE(ledger.live().empty()) << "shapes left after every line node was deleted";
  std::printf("soak: %u frames, resident %ld KiB after %u frames, %ld KiB at the end\n", frames,
              warmKiB, warmup, endKiB);
  RecordProperty("frames", static_cast<int>(frames));
  RecordProperty("resident_kib_after_warmup", static_cast<int>(warmKiB));
  RecordProperty("resident_kib_at_end", static_cast<int>(endKiB));
  // Sanitizer builds hold freed memory in quarantine; their leak check covers them instead.
  if (!kSanitized) {
    EXPECT_LT(endKiB - warmKiB, 2048) << "resident memory grew after warm-up";
  }
}

}  // namespace
}  // namespace qtest
