// QuilloMesher through the host graph: inputs, rebuilds, outputs, and OBJ output of real lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "host/runtime/mesh_output.h"
#include "support/line_fixtures.h"
#include "tests/mesher/mesher_graph.h"

namespace {

// Drives a QuilloMesher node inside a host graph and checks what it writes: vertices as flat xyz
// triples on output 201, polygon indices on output 202. Line sets reach port 0 as records,
// subdivisions go to port 1 and the view position to port 2; evalMesh then pulls both outputs. The
// tests cover exact geometry, how often the node rebuilds, empty or refused input, a chain from
// real boundary edges, and node removal. The sets are fixture members because they must outlive
// the evaluations that use their records.
class MesherNode : public qtest::MesherGraph {
 protected:
  quillo::QLLineSet set;
  quillo::QLLineSet other;
  int mesher = add("QuilloMesher");
};

TEST_F(MesherNode, RibbonOfTwoPoints) {
  qtest::addStraightLine(set, 2);
  setLines(mesher, 0, set);
  setLong(mesher, 1, 2);
  setVector(mesher, 2, 0, 10, 0);
  evalMesh(mesher);
  EXPECT_TRUE(graph.errors().empty());
  // Three rings of two vertices (0-1, 2-3, 4-5) give two quads; each lists four corners and is
  // closed by -2.
  EXPECT_EQ(polygonsOut(mesher), (std::vector<int32_t>{1, 3, 2, 0, -2, 3, 5, 4, 2, -2}));
  const std::vector<double> v = arrayOut(mesher, 201);
  ASSERT_EQ(v.size(), 18u);
  // Start ring at x = -0.5, spanning the radius 0.5 across the line, seen from above.
  EXPECT_NEAR(v[0], -0.5, 1e-6);
  EXPECT_NEAR(v[2], -0.5, 1e-6);
  EXPECT_NEAR(v[5], 0.5, 1e-6);
}

TEST_F(MesherNode, DefaultSubdivisionsMakeAHexagonalTube) {
  qtest::addStraightLine(set, 3);
  setLines(mesher, 0, set);
  evalMesh(mesher);
  // Three points make four rings, the start ring plus one per point, with six vertices of three
  // components: 72 values.
  EXPECT_EQ(arrayOut(mesher, 201).size(), 3u * 4 * 6);
  // Three spans between rings, six sides each, five entries per quad: 90 entries, so nothing caps
  // the ends.
  EXPECT_EQ(polygonsOut(mesher).size(), 5u * 3 * 6);
}

TEST_F(MesherNode, BuildsOnceForBothOutputsAndOnlyWhenAnInputChanged) {
  qtest::addStraightLine(set, 2);
  setLines(mesher, 0, set);
  setLong(mesher, 1, 2);
  evalMesh(mesher);
  const uint32_t initial = mesherRecord(mesher).buildCount;
  // evalMesh pulls two outputs, so a count of 1 means the second reused the first one's build.
  EXPECT_EQ(initial, 1u);
  const std::vector<int32_t> first = polygonsOut(mesher);

  evalMesh(mesher);
  EXPECT_EQ(mesherRecord(mesher).buildCount, initial);
  EXPECT_EQ(polygonsOut(mesher), first);
  EXPECT_EQ(arrayOut(mesher, 201).size(), 18u);

  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"Subdivisions", [this] { setLong(mesher, 1, 3); }},
      {"ViewPosition", [this] { setVector(mesher, 2, 1, 2, 3); }},
      {"QuilloLine",
       [this] {
         qtest::addStraightLine(other, 3);
         setLines(mesher, 0, other);
       }},
  };
  // The changes pile up on the same node, so each must add exactly one build to the running count.
  uint32_t builds = initial;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    evalMesh(mesher);  // both outputs: one build
    EXPECT_EQ(mesherRecord(mesher).buildCount, ++builds);
  }
}

TEST_F(MesherNode, WithoutLinesBothOutputsAreEmpty) {
  const struct {
    const char* name;
    std::function<void()> feed;
  } cases[] = {
      {"nothing connected", [] {}},
      {"a line set without lines", [this] { setLines(mesher, 0, set); }},
      {"an element of another size",
       [this] {
         qhost::PortData value = qhost::PortData::make(65536, false, 1);
         value.blobs[0].assign(8, 0);
         value.blobSet[0] = 1;
         graph.setValue(mesher, 0, value);
       }},
  };
  // The cases share one node and no value is taken back, so the unconnected case has to run first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.feed();
    evalMesh(mesher);
    EXPECT_TRUE(graph.errors().empty());
    // An output that was never written fails here too; it must exist as an array of zero elements.
    EXPECT_TRUE(writtenWithCount(mesher, 201, 0));
    EXPECT_TRUE(writtenWithCount(mesher, 202, 0));
  }
}

// Meshes beyond 50 million vertices are refused before anything is allocated, as an error of
// the log, with empty outputs; one just below the bound is built.
TEST_F(MesherNode, MeshesBeyondTheBoundAreRefusedAsLoggedErrors) {
  // Vertices needed are lines x 3 x subdivisions: 20 x 3 x 1000000 = 60000000. The second case, 3
  // x 2147483647, no longer fits in 32 bits, and the third has no lines, so the ring size alone is
  // refused.
  const struct Case {
    int32_t subdivisions;
    uint32_t lines;   // straight lines of two points: 3 rings of S vertices each
    const char* log;  // "" when the mesh is built
  } cases[] = {
      {1000000, 20,
       "QuilloMesher: with Subdivisions 1000000 the lines need 60000000 vertices, more than "
       "50000000; outputs left empty"},
      {2147483647, 1,
       "QuilloMesher: with Subdivisions 2147483647 the lines need 6442450941 vertices, more than "
       "50000000; outputs left empty"},
      {60000000, 0,
       "QuilloMesher: with Subdivisions 60000000 a ring alone would have more than 50000000 "
       "vertices; outputs left empty"},
      {6, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subdivisions);
    quillo::QLLineSet lines;
    for (uint32_t i = 0; i < c.lines; ++i) qtest::addStraightLine(lines, 2);
    setLines(mesher, 0, lines);
    setLong(mesher, 1, c.subdivisions);
    // Marking the log first keeps messages of earlier cases out of the count.
    const size_t from = logMark();
    evalMesh(mesher);
    EXPECT_TRUE(graph.errors().empty());
    // Checks both ways: a refused mesh must have zero vertices, a built one must not.
    EXPECT_EQ(writtenWithCount(mesher, 201, 0), *c.log != 0);
    if (*c.log) {
      EXPECT_EQ(countLog(c.log, from), 1u);
      EXPECT_EQ(app.logSince(from).back().severity, 2);
    }
  }
}

// A grid's boundary from the extraction nodes, meshed and written as OBJ: one quad per
// boundary edge, every ring on the boundary.
TEST_F(MesherNode, BoundaryRibbonOfAGridAsObj) {
  qhost::LookAt camera;
  camera.position[0] = 0, camera.position[1] = 10, camera.position[2] = 0.5;
  const int scene = addScene(qhost::makeGrid(3, 2, 3, 2), camera);
  const int boundary = add("QuilloBoundary");
  graph.connect(scene, 201, boundary, 0);
  graph.connect(boundary, 201, mesher, 0);
  // With two subdivisions each boundary edge becomes a single quad, so faces can be counted as
  // edges.
  setLong(mesher, 1, 2);
  setVector(mesher, 2, 0, 10, 0.5);
  evalMesh(mesher);
  ASSERT_TRUE(graph.errors().empty());
  const std::string obj =
      qhost::objFromOutput(*graph.output(mesher, 201), *graph.output(mesher, 202), "ribbon");
  size_t faces = 0;
  for (size_t at = obj.find("\nf "); at != std::string::npos; at = obj.find("\nf ", at + 1))
    ++faces;
  EXPECT_EQ(faces, 10u);  // 3 + 2 + 3 + 2 boundary edges, one loop
  const std::vector<double> v = arrayOut(mesher, 201);
  // Six values are one ring of two vertices, and their midpoint is the ring's centre on the line.
  for (size_t i = 0; i + 2 < v.size(); i += 6) {
    const double cx = (v[i] + v[i + 3]) / 2, cz = (v[i + 2] + v[i + 5]) / 2;
    // The grid spans 1.5 in x and 1 in z either side of the origin, so the larger scaled
    // coordinate is 1 only on its border; a centre at (0.5, 0) would give 0.33.
    EXPECT_NEAR(std::max(std::fabs(cx) / 1.5, std::fabs(cz)), 1.0, 1e-5) << "ring " << i / 6;
  }
}

TEST_F(MesherNode, DeletingTheNodeFreesItsRecord) {
  qtest::addStraightLine(set, 4);
  setLines(mesher, 0, set);
  evalMesh(mesher);
  graph.removeNode(mesher);
  EXPECT_FALSE(graph.hasNode(mesher));
  const int another = add("QuilloMesher");
  graph.removeNode(another);  // never evaluated
}

}  // namespace
