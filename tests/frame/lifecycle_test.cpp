// Node life cycle through the host: the shared line-node Init and Term and the shape registry.
#include <gtest/gtest.h>

#include "host/runtime/graph.h"

namespace qhost {
namespace {

class LineNodeLifecycle : public ::testing::Test {
 protected:
  HostApp app;
  Plugin plugin{app, QUILLO_PLUGIN_PATH};
  Graph graph{app, plugin};
};

TEST_F(LineNodeLifecycle, EachLineNodeRegistersOneShapeAndRemovesTheSameOne) {
  const char* lineNodes[] = {"QuilloBoundary",   "QuilloCrease",       "QuilloCluster",
                             "QuilloSilhouette", "QuilloIntersection", "QuilloHairs"};
  int expectedId = 0;
  for (const char* name : lineNodes) {
    SCOPED_TRACE(name);
    size_t from = app.logCount();
    int n = graph.addNode(name);
    EXPECT_NE(graph.userData(n).AsPtr(), nullptr);
    std::string id = std::to_string(expectedId);
    EXPECT_EQ(app.countLines("Unique OGL Line ID :" + id, from), 1u);
    EXPECT_EQ(app.countLines(" Added Shape To Shape Manager...", from), 1u);
    graph.removeNode(n);
    EXPECT_EQ(app.countLines("Remove OGL Shape ID : " + id, from), 1u);
    ++expectedId;  // IDs only grow
  }
}

TEST_F(LineNodeLifecycle, LineSetTermWithoutASetDoesNothing) {
  size_t from = app.logCount();
  int n = graph.addNode("QuilloLineSet");
  EXPECT_TRUE(graph.userData(n).IsEmpty());
  graph.removeNode(n);
  EXPECT_EQ(app.logCount(), from);
}

// The set QuilloLineSet makes on first use has no shape: its Term destroys the set and
// leaves the registry alone.
TEST_F(LineNodeLifecycle, LineSetTermAfterEvaluateRemovesNoShape) {
  int n = graph.addNode("QuilloLineSet");
  graph.evaluate({{n, 200}});
  ASSERT_NE(graph.userData(n).AsPtr(), nullptr);
  size_t from = app.logCount();
  graph.removeNode(n);
  EXPECT_EQ(app.logCount(), from);  // a removal would log "Remove OGL Shape ID : ..."
}

}  // namespace
}  // namespace qhost
