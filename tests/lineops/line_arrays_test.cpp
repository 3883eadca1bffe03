// QuilloLineGet, QuilloLineSet and QuilloLineModify through the host graph.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "support/scene_fixtures.h"
#include "tests/lineops/lineops_fixture.h"

namespace qtest {
namespace {

using quillo::QLLinePoint;
using quillo::QLLineSet;

// The QuilloLineGet outputs with the attribute each carries.
struct GetPort {
  // Id of the output port. The seven run from 200 to 206 without a gap, which the round trip
  // relies on to count through them.
  uint32_t port;
  const char* name;
  // Gives the attribute of one point as a list of numbers, one or several, so that flatten can
  // join vectors and single values in the same way.
  std::vector<double> (*field)(const PointValues&);
};
// The order matters: the LineModify tests take Position and Radius from this table by index, as
// entries 0 and 4.
const GetPort kGetPorts[] = {
    {200, "Position", [](const PointValues& p) { return p.position; }},
    {201, "Direction", [](const PointValues& p) { return p.direction; }},
    {202, "Normal", [](const PointValues& p) { return p.normal; }},
    {203, "Length", [](const PointValues& p) { return std::vector<double>{p.length}; }},
    {204, "Radius", [](const PointValues& p) { return std::vector<double>{p.radius}; }},
    {205, "LineID", [](const PointValues& p) { return std::vector<double>{double(p.lineId)}; }},
    {206, "SublineID",
     [](const PointValues& p) { return std::vector<double>{double(p.sublineId)}; }},
};

// Lists all seven outputs of a node as pairs of node and port, the form in which eval takes what
// it has to compute.
std::vector<std::pair<int, uint32_t>> allGetPorts(int node) {
  std::vector<std::pair<int, uint32_t>> pulls;
  for (const GetPort& p : kGetPorts) pulls.push_back({node, p.port});
  return pulls;
}

class LineArrays : public LineOpsGraph {
 protected:
  // `port` is the output of `source` that carries the line set: 200 on QuilloLineSet and
  // QuilloLineMerge, 201 on QuilloBoundary.
  void expectRoundTrip(int source, uint32_t port, const std::vector<uint32_t>& sizes);
};

TEST_F(LineArrays, GetWritesEveryPointOfEveryLineInSetOrder) {
  // Two lines with five points in all, so each output must hold the three points of the first line
  // followed by the two of the second.
  const std::vector<PointValues> points = pointsOfLines({3, 2});
  int source = add("QuilloLineSet");
  setLineSetInputs(source, points);
  int get = add("QuilloLineGet");
  graph.connect(source, 200, get, 0);
  eval(allGetPorts(get));
  EXPECT_TRUE(graph.errors().empty());
  for (const GetPort& p : kGetPorts)
    EXPECT_EQ(arrayOut(get, p.port), asFloats(flatten(points, p.field))) << p.name;
}

// LineGet on the set of `source`, LineSet from those arrays, LineGet again: both LineGet nodes
// give the same arrays, and the rebuilt set holds lines of `sizes`.
void LineArrays::expectRoundTrip(int source, uint32_t port, const std::vector<uint32_t>& sizes) {
  int firstGet = add("QuilloLineGet");
  graph.connect(source, port, firstGet, 0);
  int rebuilt = add("QuilloLineSet");
  // Output 200 + k carries the attribute that input k takes: 200 to 0 for Position, up to 206 to 6
  // for SublineID. Input 7, the colour, stays unconnected, so the round trip says nothing about
  // colours.
  for (uint32_t k = 0; k < 7; ++k) graph.connect(firstGet, 200 + k, rebuilt, k);
  int secondGet = add("QuilloLineGet");
  graph.connect(rebuilt, 200, secondGet, 0);

  // Both QuilloLineGet nodes are pulled in a single evaluation, so the arrays compared below come
  // from the same state of the graph.
  std::vector<std::pair<int, uint32_t>> pulls = allGetPorts(firstGet);
  for (const auto& pull : allGetPorts(secondGet)) pulls.push_back(pull);
  eval(pulls);
  EXPECT_TRUE(graph.errors().empty());
  for (const GetPort& p : kGetPorts) {
    // Two empty arrays would compare equal, so the first one must be shown to hold something.
    EXPECT_FALSE(arrayOut(firstGet, p.port).empty()) << p.name;
    EXPECT_EQ(arrayOut(secondGet, p.port), arrayOut(firstGet, p.port)) << p.name;
  }
  const QLLineSet* set = lines(rebuilt, 200);
  ASSERT_NE(set, nullptr);
  // The arrays are flat and do not mark where a line ends, so the split is checked on its own:
  // eight points must come back as 3, 1 and 4, not just as eight.
  EXPECT_EQ(lineSizes(*set), sizes);
  uint32_t total = 0;
  for (uint32_t size : sizes) total += size;
  // pointCount covers the whole set, so it must equal the sum of the line sizes.
  EXPECT_EQ(set->pointCount, int32_t(total));
}

TEST_F(LineArrays, GetSetGetRoundTripGivesTheSameArrays) {
  expectRoundTrip(lineSetNode({3, 1, 4}), 200, {3, 1, 4});
}

TEST_F(LineArrays, GetSetGetRoundTripOfExtractedBoundaryLinesGivesTheSameArrays) {
  // The open band's boundary: two loops of six edges, told apart by SublineID.
  int scene = add("QuilloGetData");
  setMesh(scene, 0, ring(6));
  int boundary = add("QuilloBoundary");
  graph.connect(scene, 201, boundary, 0);
  // Evaluated once in advance, because the expected line sizes are taken from the extracted set
  // itself.
  eval({{boundary, 201}});
  const QLLineSet* extracted = lines(boundary, 201);
  ASSERT_NE(extracted, nullptr);
  ASSERT_EQ(extracted->lines.size(), 2u);
  // lineSizes is worked out before the call, so `extracted` is not read again after the graph is
  // evaluated anew.
  expectRoundTrip(boundary, 201, lineSizes(*extracted));
}

// Two quads' boundaries, each line (LineID -2, SublineID 0) in its own set, merged: the merge
// renumbers the second, so the arrays still hold two lines.
TEST_F(LineArrays, MergedBoundariesOfTwoQuadsComeBackAsTwoLines) {
  int merge = add("QuilloLineMerge");
  // The first quad stays in place and the second is moved by 2 along x. Both boundaries are then
  // connected to the same input 0 of the merge node.
  for (int k = 0; k < 2; ++k) {
    int scene = add("QuilloGetData");
    setMesh(scene, 0, qhost::translated(quad(), 2.0 * k, 0, 0));
    int boundary = add("QuilloBoundary");
    graph.connect(scene, 201, boundary, 0);
    graph.connect(boundary, 201, merge, 0);
  }
  expectRoundTrip(merge, 200, {4, 4});
  // Fetched after the round trip, since it is the evaluation in there that produces the merged
  // set.
  const QLLineSet* merged = lines(merge, 200);
  ASSERT_NE(merged, nullptr);
  for (uint32_t l = 0; l < 2; ++l)
    for (const quillo::QLLinePoint* p : merged->lines[l]->points) {
      EXPECT_EQ(p->lineId, quillo::kLineBoundary);
      EXPECT_EQ(p->sublineId, int32_t(l));
    }
}

struct GroupingCase {
  const char* name;
  // One id per point; the length of this list also sets how many points the case has.
  std::vector<int32_t> lineIds;
  std::vector<int32_t> sublineIds;  // one value marked constant when `constantSubline`
  bool constantSubline;
  std::vector<uint32_t> sizes;
};

TEST_F(LineArrays, SetStartsALineWhereEitherIdChanges) {
  // A line ends where an id differs from that of the point before: SublineIDs 0, 0, 0, 1, 1 give
  // lines of 3 and 2. Only neighbours are compared, so in 1, 1, 2, 2, 1, 1 the last two points
  // start a third line and do not go back to the first. Without points the set still holds one
  // line, an empty one.
  const GroupingCase cases[] = {
      {"SublineID change", {0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}, false, {3, 2}},
      {"LineID change", {5, 5, 7, 7}, {0, 0, 0, 0}, false, {2, 2}},
      {"equal ids apart do not join", {1, 1, 2, 2, 1, 1}, {3}, true, {2, 2, 2}},
      {"no points", {}, {}, false, {0}},
  };
  for (const GroupingCase& c : cases) {
    SCOPED_TRACE(c.name);
    int node = add("QuilloLineSet");
    std::vector<double> positions, lineIds, sublineIds;
    for (size_t i = 0; i < c.lineIds.size(); ++i) {
      // The x coordinate is the index of the point, so the comparison of positions below also
      // shows a changed order.
      positions.insert(positions.end(), {double(i), 0, 0});
      lineIds.push_back(c.lineIds[i]);
    }
    for (int32_t id : c.sublineIds) sublineIds.push_back(id);
    setArray(node, 0, 16, positions);
    setArray(node, 5, 2, lineIds);
    // The constant array stores one value, 3, that stands for all six points; as an ordinary array
    // it would cover only the first.
    if (c.constantSubline)
      graph.setValue(node, 6, constantArray(2, sublineIds));
    else
      setArray(node, 6, 2, sublineIds);
    eval({{node, 200}});

    const QLLineSet* set = lines(node, 200);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(lineSizes(*set), c.sizes);
    EXPECT_EQ(set->pointCount, int32_t(c.lineIds.size()));
    EXPECT_EQ(setPositions(*set), asFloats(positions));
    // Runs on across the lines, because the expected ids are flat lists over all points.
    uint32_t i = 0;
    for (const quillo::QLLine* line : set->lines) {
      EXPECT_FALSE(line->closed);
      for (const QLLinePoint* p : line->points) {
        EXPECT_EQ(p->lineId, c.lineIds[i]);
        // With a constant SublineID the list has a single entry, so indexing it by point would run
        // past its end.
        EXPECT_EQ(p->sublineId, c.constantSubline ? c.sublineIds[0] : c.sublineIds[i]);
        ++i;
      }
    }
  }
}

TEST_F(LineArrays, SetAnswersEveryPointFromAConstantArrayAndZeroBeyondAShortOne) {
  int node = add("QuilloLineSet");
  setArray(node, 0, 16, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  // The four numbers are a single colour, and being constant it reaches all four points.
  graph.setValue(node, 7, constantArray(512, {0.25, 0.5, 0.75, 1}));
  // Two radii for four points: the last two points get 0, not a repeat of 2.5.
  setArray(node, 4, 4, {1.5, 2.5});
  eval({{node, 200}});

  const QLLineSet* set = lines(node, 200);
  ASSERT_NE(set, nullptr);
  // No ids are set on the node, so nothing separates the points and they form one line.
  ASSERT_EQ(lineSizes(*set), (std::vector<uint32_t>{4}));
  const float radii[] = {1.5f, 2.5f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < 4; ++i) {
    const QLLinePoint& p = *set->lines[0]->points[i];
    EXPECT_EQ(p.color[0], 0.25f);
    EXPECT_EQ(p.color[1], 0.5f);
    EXPECT_EQ(p.color[2], 0.75f);
    EXPECT_EQ(p.color[3], 1.0f);
    EXPECT_EQ(p.radius, radii[i]) << i;
    EXPECT_EQ(p.direction, quillo::QLVector3()) << i;
  }
  // These belong to the set and not to its points: the radii given above do not become a width,
  // and lines built from arrays refer to no geometry or shape.
  EXPECT_EQ(set->width, 0.0f);
  EXPECT_EQ(set->geometry, nullptr);
  EXPECT_EQ(set->shapeId, quillo::kNoShape);
}

TEST_F(LineArrays, SetReplacesEveryLineOnTheNextEvaluation) {
  int node = lineSetNode({3, 2});
  eval({{node, 200}});
  ASSERT_NE(lines(node, 200), nullptr);
  EXPECT_EQ(lineSizes(*lines(node, 200)), (std::vector<uint32_t>{3, 2}));

  const std::vector<PointValues> one = pointsOfLines({1});
  setLineSetInputs(node, one);
  eval({{node, 200}});
  // The set is fetched again after the evaluation instead of keeping the earlier pointer. A count
  // of 1 shows that none of the five earlier points is left.
  const QLLineSet* set = lines(node, 200);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(lineSizes(*set), (std::vector<uint32_t>{1}));
  EXPECT_EQ(set->pointCount, 1);
  EXPECT_EQ(setPositions(*set), asFloats(one[0].position));
}

// A set of two lines with 3 and 2 points (pointsOfLines) modified, read back through LineGet.
class LineModify : public LineOpsGraph {
 protected:
  void SetUp() override {
    source = lineSetNode({3, 2});
    modify = add("QuilloLineModify");
    graph.connect(source, 200, modify, 0);
    get = add("QuilloLineGet");
    graph.connect(modify, 200, get, 0);
  }
  // Texts of the lines logged since `from`; each must have severity 8.
  std::vector<std::string> loggedSince(size_t from) {
    std::vector<std::string> texts;
    // The severity is checked here, so the cases need to list only the texts.
    for (const qhost::LogLine& line : app.logSince(from)) {
      EXPECT_EQ(line.severity, 8) << line.text;
      texts.push_back(line.text);
    }
    return texts;
  }
  // The same values that lineSetNode({3, 2}) puts into the source node. Tests copy them and edit
  // the copy to get what they expect.
  const std::vector<PointValues> points = pointsOfLines({3, 2});
  int source = 0, modify = 0, get = 0;
};

struct ModifyCase {
  const char* name;
  uint32_t port;
  qhost::PortData value;
  std::function<void(std::vector<PointValues>&)> expect;  // edits the expected points
  // Holds one text per port in the order Color, Radius, Position, that is ports 3, 2, 1, also for
  // ports without a value.
  std::vector<std::string> log;
};

TEST_F(LineModify, OverwritesTheLeadingPointsOfEachGivenArrayAndLogsEachPort) {
  const std::string color0 = "Input Color IS 2D, Max : 0";
  const std::string position0 = "Input Position IS 2D, Max : 0";
  const std::string radius0 = "Input Radius IS 2D, Max : 0";
  // Array elements are counted across lines: five radii give 1, 2, 3 to the first line and 4, 5 to
  // the second, and six numbers for Position are two points. A constant array gets no special
  // treatment here, unlike in QuilloLineSet: its length is 1, so only the first point changes. A
  // single value is not an array and changes nothing.
  const ModifyCase cases[] = {
      {"Radius of five elements over lines of 3 and 2",
       2,
       qhost::PortData::array(4, {1, 2, 3, 4, 5}),
       [](std::vector<PointValues>& p) {
         for (size_t i = 0; i < p.size(); ++i) p[i].radius = double(i + 1);
       },
       {color0, "Input Radius IS 2D, Max : 5", position0}},
      {"Position of two elements moves only the first two points",
       1,
       qhost::PortData::array(16, {9, 8, 7, 6, 5, 4}),
       [](std::vector<PointValues>& p) {
         p[0].position = {9, 8, 7};
         p[1].position = {6, 5, 4};
       },
       {color0, radius0, "Input Position IS 2D, Max : 2"}},
      {"constant Radius of one element still stops at its length",
       2,
       constantArray(4, {7}),
       [](std::vector<PointValues>& p) { p[0].radius = 7; },
       {color0, "Input Radius IS 2D, Max : 1", position0}},
      {"Radius given as one value is not applied",
       2,
       qhost::PortData::single(4, {7}),
       [](std::vector<PointValues>&) {},
       {color0, "Input Radius NOT 2D", position0}},
      {"Color given as one value is not applied",
       3,
       qhost::PortData::single(512, {1, 1, 1, 1}),
       [](std::vector<PointValues>&) {},
       {"Input Color NOT 2D", radius0, position0}},
  };
  for (const ModifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one graph, so the values of the case before must be cleared first; the
    // expected log relies on the other two ports being empty.
    for (uint32_t port = 1; port <= 3; ++port) graph.resetValue(modify, port);
    graph.setValue(modify, c.port, c.value);
    // Taken right before the evaluation, so that only the texts it logs are compared.
    size_t mark = logMark();
    // QuilloLineGet is read for Position and Radius only, so the Color case checks the log and
    // that these two stay as they were.
    eval({{get, 200}, {get, 204}});
    EXPECT_TRUE(graph.errors().empty());

    // Each case starts from the original points although QuilloLineModify writes into the points
    // of the source node. This holds because the source makes them afresh for every evaluation;
    // otherwise the second case would still find the radii 1 to 5 of the first.
    std::vector<PointValues> expected = points;
    c.expect(expected);
    EXPECT_EQ(arrayOut(get, 200), asFloats(flatten(expected, kGetPorts[0].field)));
    EXPECT_EQ(arrayOut(get, 204), asFloats(flatten(expected, kGetPorts[4].field)));
    EXPECT_EQ(loggedSince(mark), c.log);
  }
}

TEST_F(LineModify, ChangesTheUpstreamPointsAndOutputsTheSameSet) {
  eval({{modify, 200}});
  const QLLineSet* upstream = lines(source, 200);
  const QLLineSet* output = lines(modify, 200);
  ASSERT_NE(upstream, nullptr);
  ASSERT_NE(output, nullptr);
  // Equal addresses mean that the output shares the list of lines with the upstream set and is no
  // copy of it.
  EXPECT_EQ(output->lines.data(), upstream->lines.data());
  // The empty Color array leaves every colour as the upstream node made it.
  for (uint32_t i = 0; i < 5; ++i) {
    // Turns the flat index into line and point: 0 to 2 lie in the first line, while 3 and 4 are
    // points 0 and 1 of the second.
    const QLLinePoint& p = *upstream->lines[i < 3 ? 0 : 1]->points[i < 3 ? i : i - 3];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.color[k], float(points[i].color[k])) << i;
  }

  // Eight numbers are two colours for five points, so the third point must keep its own colour,
  // while the five radii set next reach every point.
  graph.setValue(modify, 3, qhost::PortData::array(512, {0.5, 0.5, 0.5, 0.5, 1, 0, 0, 1}));
  graph.setValue(modify, 2, qhost::PortData::array(4, {4, 4, 4, 4, 4}));
  eval({{modify, 200}});
  // Read from the source node and not from the modifying one, to show that the change is made in
  // the upstream points themselves.
  upstream = lines(source, 200);
  ASSERT_NE(upstream, nullptr);
  const QLLinePoint& first = *upstream->lines[0]->points[0];
  const QLLinePoint& second = *upstream->lines[0]->points[1];
  const QLLinePoint& third = *upstream->lines[0]->points[2];
  EXPECT_EQ(first.color[0], 0.5f);
  EXPECT_EQ(second.color[0], 1.0f);
  EXPECT_EQ(second.color[1], 0.0f);
  EXPECT_EQ(third.color[0], float(points[2].color[0]));
  EXPECT_EQ(third.color[1], float(points[2].color[1]));
  for (const quillo::QLLine* line : upstream->lines)
    for (const QLLinePoint* p : line->points) EXPECT_EQ(p->radius, 4.0f);
}

}  // namespace
}  // namespace qtest
