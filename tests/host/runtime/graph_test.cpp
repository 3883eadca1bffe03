// The host program's graph: loading, user data, port states and batches, on a probe plug-in.
#include "host/runtime/graph.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"

namespace qhost {
namespace {

// Runs a graph on the probe plug-in, with a new app, plug-in and graph for each test. Tests add
// nodes, set or connect their inputs, then call evaluate with the node and port pairs to pull, and
// read the results from the output ports as raw bytes. The members are declared in dependency
// order, since the plug-in is built from the app and the graph from both, and they are destroyed
// in reverse.
class ProbeGraph : public ::testing::Test {
 protected:
  HostApp app;
  Plugin plugin{app, QUILLO_PROBE_PLUGIN_PATH};
  Graph graph{app, plugin};

  // Element i starts at byte 4 * i, so i = 3 reads bytes 12 to 15. The port must already hold more
  // than i elements; memcpy avoids reading an int32_t through a byte pointer.
  int32_t intOut(int node, uint32_t port, uint32_t i = 0) {
    const PortData* d = graph.output(node, port);
    int32_t v;
    std::memcpy(&v, d->bytes.data() + 4 * i, 4);
    return v;
  }
  bool dirtyOut(int node) { return graph.output(node, 200)->bytes.at(0) != 0; }
};

TEST_F(ProbeGraph, RegistrationAndMissingExportsAreSkipped) {
  const Registration& r = plugin.registration();
  EXPECT_EQ(r.pluginName, "Probe");
  EXPECT_EQ(r.versionMajor, 2);
  EXPECT_EQ(r.versionMinor, 3);
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(plugin.callbacksFound(*r.node("ProbeIndex")), std::vector<std::string>{"Evaluate"});
  // Comparing vectors fixes the order of the names as well as the set.
  EXPECT_EQ(plugin.callbacksFound(*r.node("ProbeCounter")),
            (std::vector<std::string>{"Init", "BeginEvaluate", "Evaluate", "Term"}));
  // No Init or Term: creating and deleting the node only skips them.
  int n = graph.addNode("ProbeIndex");
  EXPECT_TRUE(graph.userData(n).IsEmpty());
  graph.removeNode(n);
  EXPECT_THROW(graph.addNode("NoSuchNode"), std::invalid_argument);
}

TEST_F(ProbeGraph, UserDataLivesFromInitToTerm) {
  int n = graph.addNode("ProbeCounter");
  EXPECT_FALSE(graph.userData(n).IsEmpty());
  graph.evaluate({{n, 200}, {n, 200}});
  EXPECT_EQ(intOut(n, 200), 101);  // one BeginEvaluate, one Evaluate per pulled port
  // One request adds the same 101 as the doubled request before it, so listing a port twice
  // evaluates it once. The sum also shows that the user data outlives a single evaluation.
  graph.evaluate({{n, 200}});
  EXPECT_EQ(intOut(n, 200), 202);
  graph.removeNode(n);
  EXPECT_EQ(app.countLines("ProbeCounter term"), 1u);
}

TEST_F(ProbeGraph, PortStatesFollowEventsUntilClearedOrEvaluated) {
  int keep = graph.addNode("ProbeDirty");
  graph.setValue(keep, 1, PortData::single(1, {0}));  // never clears
  int clear = graph.addNode("ProbeDirty");
  struct Step {
    const char* what;
    double value;
    bool dirty;      // what both nodes see first
    bool keepAfter;  // still dirty later in the same evaluation, without clearing
  };
  // The rows run in order on the same two nodes, and each relies on the value left by the row
  // before: 1, 1, 1 reads dirty, clean, clean, and the step to 2 reads dirty again.
  const Step steps[] = {
      {"a new instance sees its inputs dirty", 1.0, true, true},
      {"an unchanged input is clean at the next evaluation", 1.0, false, false},
      {"setting the same value is no change", 1.0, false, false},
      {"another value marks it dirty", 2.0, true, true},
      {"a change is seen in one evaluation only", 2.0, false, false},
  };
  auto flag = [&](int node, uint32_t port) { return graph.output(node, port)->bytes.at(0) != 0; };
  for (const Step& s : steps) {
    graph.setValue(keep, 0, PortData::single(4, {s.value}));
    graph.setValue(clear, 0, PortData::single(4, {s.value}));
    // For each node, port 200 is requested before 202, so 202 shows what is left of the state
    // after the first look.
    graph.evaluate({{keep, 200}, {clear, 200}, {keep, 202}, {clear, 202}});
    EXPECT_EQ(flag(keep, 200), s.dirty) << s.what;
    EXPECT_EQ(flag(clear, 200), s.dirty) << s.what;
    EXPECT_EQ(flag(keep, 202), s.keepAfter) << s.what;
    EXPECT_FALSE(flag(clear, 202)) << s.what << ": ClearState holds for the rest of the evaluation";
  }
}

TEST_F(ProbeGraph, ChangesWaitForANodeThatIsNotPulled) {
  int n = graph.addNode("ProbeDirty");
  // This uses up the dirty state of a new instance; the flag read at the end can then come only
  // from setValue.
  graph.evaluate({{n, 200}});
  graph.setValue(n, 0, PortData::single(4, {3.0}));
  graph.evaluate({});
  graph.evaluate({{n, 200}});
  EXPECT_TRUE(dirtyOut(n));
}

TEST_F(ProbeGraph, ChangesReachDownstreamInputsInTheSameEvaluation) {
  int up = graph.addNode("ProbeDirty");
  int down = graph.addNode("ProbeDirty");
  graph.connect(up, 201, down, 0);
  graph.evaluate({{down, 200}});
  EXPECT_TRUE(dirtyOut(down));
  graph.evaluate({{down, 200}});
  EXPECT_FALSE(dirtyOut(down));
  graph.setValue(up, 0, PortData::single(4, {5.0}));
  // Only the downstream node is requested. The 5.0 set on the upstream node must still pass
  // through its port 201 to get here.
  graph.evaluate({{down, 200}, {down, 201}});
  EXPECT_TRUE(dirtyOut(down));
  float v;
  std::memcpy(&v, graph.output(down, 201)->bytes.data(), 4);
  EXPECT_EQ(v, 5.0f);
  EXPECT_THROW(graph.connect(down, 201, up, 0), std::invalid_argument);  // a cycle
  EXPECT_THROW(graph.connect(up, 200, down, 0), std::invalid_argument);  // bool into float
}

TEST_F(ProbeGraph, BatchesGiveAbsoluteIndicesWhateverTheirSizeAndThreads) {
  int n = graph.addNode("ProbeIndex");
  const uint32_t count = 1000;
  graph.setElementCount(count);
  struct Case {
    uint32_t batch;
    unsigned threads;
  };
  // The sizes cover uneven splits and a batch above the count: 1000 elements in batches of 7 make
  // 142 full ones and a last one of 6. An index relative to its batch would fail at i = 7 there,
  // reading 0.
  for (Case c : {Case{1, 1}, Case{7, 1}, Case{7, 4}, Case{256, 8}, Case{1000, 2}, Case{4096, 3}}) {
    graph.setBatching(c.batch, c.threads);
    graph.evaluate({{n, 200}});
    ASSERT_EQ(graph.output(n, 200)->count, count);
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(intOut(n, 200, i), static_cast<int32_t>(i))
          << "batch " << c.batch << " threads " << c.threads;
  }
}

}  // namespace
}  // namespace qhost
