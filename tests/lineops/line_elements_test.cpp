// QuilloPoints, QuilloStrands and QuilloHairs through the host graph, in batches and on threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lineops/lineops_fixture.h"

namespace qtest {
namespace {

using quillo::QLLinePoint;
using quillo::QLLineSet;

// Points of line `line` from index `from` on, out of pointsOfLines(sizes).
std::vector<PointValues> lineTail(const std::vector<int>& sizes, int line, int from) {
  const std::vector<PointValues> all = pointsOfLines(sizes);
  size_t start = 0;
  for (int l = 0; l < line; ++l) start += size_t(sizes[l]);
  return std::vector<PointValues>(all.begin() + long(start + from),
                                  all.begin() + long(start + sizes[line]));
}

class LineElements : public LineOpsGraph {
 protected:
  // Components of every element of a one-value-per-element output, flattened.
  std::vector<double> elementsOut(int node, uint32_t port) {
    std::vector<double> out;
    const qhost::PortData* d = graph.output(node, port);
    for (uint32_t i = 0; d && i < d->count; ++i)
      for (double c : d->components(i)) out.push_back(c);
    return out;
  }
  // Flattened strand arrays the four QuilloStrands outputs should hold for `points`.
  static std::vector<std::vector<double>> strandArrays(const std::vector<PointValues>& points) {
    return {asFloats(flatten(points, [](const PointValues& p) { return p.position; })),
            asFloats(flatten(points, [](const PointValues& p) { return p.direction; })),
            asFloats(flatten(points, [](const PointValues& p) { return p.normal; })),
            asFloats(flatten(points,
                             [](const PointValues& p) { return std::vector<double>{p.radius}; }))};
  }
};

TEST_F(LineElements, PointsGenerateOneElementPerLineAtItsFirstPoint) {
  // Lines of 2 and 1 points, the empty line of a set without points, a line of 3.
  int first = lineSetNode({2, 1});
  int empty = add("QuilloLineSet");
  int last = add("QuilloLineSet");
  std::vector<PointValues> lastPoints = pointsOfLines({3});
  for (PointValues& p : lastPoints) p.position = {7, 8, 9};
  setLineSetInputs(last, lastPoints);
  int merge = add("QuilloLineMerge");
  for (int source : {first, empty, last}) graph.connect(source, 200, merge, 0);
  int points = add("QuilloPoints");
  graph.connect(merge, 200, points, 0);

  eval({{points, 200}});
  EXPECT_TRUE(graph.errors().empty());
  EXPECT_EQ(graph.generatedCount(points), 4u);
  EXPECT_EQ(elementsOut(points, 200),
            asFloats({0, 0, 0.5, /**/ 0, 1, 0.5, /**/ 0, 0, 0, /**/ 7, 8, 9}));

  // Fewer lines on the next evaluation, then none at all.
  graph.disconnect(points, 0);
  graph.connect(first, 200, points, 0);
  eval({{points, 200}});
  EXPECT_EQ(graph.generatedCount(points), 2u);
  EXPECT_EQ(elementsOut(points, 200), asFloats({0, 0, 0.5, /**/ 0, 1, 0.5}));
  graph.disconnect(points, 0);
  eval({{points, 200}});
  EXPECT_EQ(graph.generatedCount(points), 0u);
}

TEST_F(LineElements, StrandsGiveEachElementTheRestOfTheLineItsPointIdNames) {
  const std::vector<int> sizes = {4, 2};
  int set = lineSetNode(sizes);
  int strands = add("QuilloStrands");
  graph.connect(set, 200, strands, 1);
  int defaults = add("QuilloStrands");
  graph.connect(set, 200, defaults, 1);
  graph.setElementCount(6);
  // Negative, one past the last line and far beyond name no line: empty arrays.
  graph.setValue(strands, 2, perElementLongs({0, 1, -1, 2, 1000, 0}));
  std::vector<std::pair<int, uint32_t>> pulls;
  for (uint32_t port = 200; port <= 203; ++port) {
    pulls.push_back({strands, port});
    pulls.push_back({defaults, port});
  }
  eval(pulls);
  EXPECT_TRUE(graph.errors().empty());

  const std::vector<std::vector<double>> line0 = strandArrays(lineTail(sizes, 0, 1));
  const std::vector<std::vector<double>> line1 = strandArrays(lineTail(sizes, 1, 1));
  const std::vector<std::vector<double>> none(4);
  const std::vector<std::vector<double>>* expected[] = {&line0, &line1, &none,
                                                        &none,  &none,  &line0};
  const char* names[] = {"Position", "Tangent", "Normal", "Size"};
  for (uint32_t e = 0; e < 6; ++e) {
    for (uint32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::string(names[k]) + " of element " + std::to_string(e));
      EXPECT_EQ(arrayOut(strands, 200 + k, e), (*expected[e])[k]);
      // PointID left at its default 0 gives every element the arrays of line 0.
      EXPECT_EQ(arrayOut(defaults, 200 + k, e), line0[k]);
    }
  }
  // Tangent is the stored direction with its length, Size the radius of point j + 1.
  EXPECT_EQ(arrayOut(strands, 201, 1), asFloats({1, 1, 1}));
}

TEST_F(LineElements, HairsMakeOneLinePerElementFromItsStrandArrays) {
  int hairs = add("QuilloHairs");
  graph.setElementCount(3);
  graph.setValue(hairs, 0,
                 perElementArrays(16, {{0, 0, 0, 0, 1, 0, 0, 2, 0}, {5, 0, 0, 5, 1, 0}, {}}));
  graph.setValue(hairs, 1, perElementArrays(4, {{0.5, 1.0, 2.0}, {3.0}, {}}));
  qhost::PortData colors = perElementArrays(512, {{1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1, 1}, {}});
  colors.subs[0].constant = true;
  graph.setValue(hairs, 2, colors);
  eval({{hairs, 200}});
  EXPECT_TRUE(graph.errors().empty());

  const QLLineSet* set = ownSet(hairs);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(lineSizes(*set), (std::vector<uint32_t>{3, 2, 0}));
  EXPECT_EQ(set->pointCount, 5);
  EXPECT_EQ(setPositions(*set), (std::vector<double>{0, 0, 0, 0, 1, 0, 0, 2, 0, 5, 0, 0, 5, 1, 0}));
  const float radii[] = {0.5f, 1.0f, 2.0f, 3.0f, 0.0f};  // a shorter HairSize gives zero
  const float reds[] = {1, 1, 1, 0, 0};                  // a constant HairColor answers every point
  const float blues[] = {0, 0, 0, 0, 1};
  uint32_t i = 0;
  for (const quillo::QLLine* line : set->lines) {
    EXPECT_FALSE(line->closed);
    for (const QLLinePoint* p : line->points) {
      EXPECT_EQ(p->radius, radii[i]) << i;
      EXPECT_EQ(p->color[0], reds[i]) << i;
      EXPECT_EQ(p->color[2], blues[i]) << i;
      EXPECT_EQ(p->color[3], 1.0f) << i;
      EXPECT_EQ(p->direction, quillo::QLVector3()) << i;
      EXPECT_EQ(p->normal, quillo::QLVector3()) << i;
      EXPECT_EQ(p->length, 0.0f);
      EXPECT_EQ(p->lineId, 0);
      EXPECT_EQ(p->sublineId, 0);
      ++i;
    }
  }

  // The next evaluation replaces every line.
  graph.setElementCount(1);
  graph.setValue(hairs, 0, perElementArrays(16, {{4, 4, 4}}));
  graph.setValue(hairs, 1, perElementArrays(4, {{1.0}}));
  graph.setValue(hairs, 2, perElementArrays(512, {{1, 1, 1, 1}}));
  eval({{hairs, 200}});
  set = ownSet(hairs);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(lineSizes(*set), (std::vector<uint32_t>{1}));
  EXPECT_EQ(set->pointCount, 1);
  EXPECT_EQ(setPositions(*set), (std::vector<double>{4, 4, 4}));
}

TEST_F(LineElements, HairsReturnStatusOneAndAnEmptySetForAnInputThatIsNotAnArray) {
  int hairs = add("QuilloHairs");
  graph.setElementCount(1);
  graph.setValue(hairs, 0, perElementArrays(16, {{1, 2, 3, 4, 5, 6}}));
  eval({{hairs, 200}});
  ASSERT_TRUE(graph.errors().empty());
  ASSERT_EQ(ownSet(hairs)->pointCount, 2);

  graph.setValue(hairs, 1, qhost::PortData::single(4, {1.0}));
  eval({{hairs, 200}});
  ASSERT_EQ(graph.errors().size(), 1u);
  EXPECT_EQ(graph.errors()[0].nodeName, "QuilloHairs");
  EXPECT_EQ(graph.errors()[0].status, 1);
  EXPECT_TRUE(ownSet(hairs)->lines.empty());
  EXPECT_EQ(ownSet(hairs)->pointCount, 0);
}

// A budget of `limit` bytes that remembers the most it ever held.
class CountingBudget : public qhost::ArrayBudget {
 public:
  explicit CountingBudget(uint64_t limit) : limit_(limit) {}
  bool take(uint64_t bytes) override {
    if (used_ + bytes > limit_) return false;
    used_ += bytes;
    most_ = std::max(most_, used_);
    return true;
  }
  void give(uint64_t bytes) override { used_ -= bytes; }
  uint64_t used() const { return used_; }
  uint64_t most() const { return most_; }

 private:
  uint64_t limit_, used_ = 0, most_ = 0;
};

// The strand arrays are the host's, sized through ResizeSubArray: the node itself sets no
// bound, and the host's budget refuses a resize beyond it before allocating, naming the node,
// the port and what was asked. Evaluated in batches of 7 on three threads. A line of 10,000
// strand points taken by 2,001 elements (240 MB of positions) passes the budget of 4 MiB only
// when most elements take the short line; what an evaluation held goes back to the budget
// when the next replaces it and when the nodes go.
TEST_F(LineElements, StrandArraysOfEveryBatchAreBoundedByTheHostsBudget) {
  const std::vector<int> sizes = {10001, 2};
  const int set = lineSetNode(sizes);
  const uint32_t n = 2001;
  std::vector<int32_t> mostlyShort(n, 1);
  mostlyShort[0] = 0;
  const uint64_t limit = 4u << 20;
  const struct Case {
    const char* label;
    std::vector<int32_t> ids;  // empty: PointID left at its default 0
    bool refused;
  } cases[] = {
      {"default PointID", {}, true},
      {"every element naming the long line", std::vector<int32_t>(n, 0), true},
      {"one element naming the long line", mostlyShort, false},
  };
  graph.setBatching(7, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CountingBudget budget(limit);
    graph.setArrayBudget(&budget);
    const int strands = add("QuilloStrands");
    graph.connect(set, 200, strands, 1);
    if (!c.ids.empty()) graph.setValue(strands, 2, perElementLongs(c.ids));
    graph.setElementCount(n);
    std::vector<std::pair<int, uint32_t>> pulls;
    for (uint32_t port = 200; port <= 203; ++port) pulls.push_back({strands, port});
    const size_t from = logMark();
    eval(pulls);
    EXPECT_TRUE(graph.errors().empty());
    EXPECT_EQ(app.logSince(from).size(), 0u);
    EXPECT_LE(budget.most(), limit);
    if (c.refused) {
      ASSERT_TRUE(graph.refusal().has_value());
      EXPECT_EQ(graph.refusal()->nodeName, "QuilloStrands");
      EXPECT_EQ(graph.refusal()->node, strands);
      EXPECT_TRUE(graph.refusal()->sub);
      EXPECT_EQ(graph.refusal()->count, 10000u);
      EXPECT_EQ(graph.refusal()->bytes, 10000u * 12);
    } else {
      EXPECT_FALSE(graph.refusal().has_value());
      uint64_t written = 0;
      for (uint32_t port = 200; port <= 203; ++port)
        for (uint32_t e = 0; e < n; ++e) written += graph.output(strands, port)->subs[e].count;
      EXPECT_EQ(written, 4u * (10000 + (n - 1)));
      EXPECT_EQ(arrayOut(strands, 203, 1), asFloats({0.2}));
      const uint64_t held = budget.used();
      graph.setValue(strands, 2, perElementLongs(std::vector<int32_t>(n, 1)));
      eval(pulls);
      graph.setValue(strands, 2, perElementLongs(mostlyShort));
      eval(pulls);
      EXPECT_EQ(budget.used(), held);
    }

    // Fewer elements on the next evaluation: written in full.
    graph.setElementCount(3);
    if (!c.ids.empty()) graph.setValue(strands, 2, perElementLongs({c.ids[0], 1, 1}));
    eval(pulls);
    EXPECT_FALSE(graph.refusal().has_value());
    EXPECT_EQ(arrayOut(strands, 200, 0),
              strandArrays(lineTail(sizes, c.ids.empty() ? 0 : c.ids[0], 1))[0]);
    graph.removeNode(strands);
    graph.setArrayBudget(nullptr);
    EXPECT_EQ(budget.used(), 0u);
  }
}

// An output whose own array (one sub-array record per element) does not fit is not allocated
// and its node is not called; nothing runs after it in that evaluation, and the next
// evaluation within the budget runs as usual.
TEST_F(LineElements, AnOutputArrayBeyondTheBudgetIsNotAllocated) {
  const int set = lineSetNode({3, 2});
  CountingBudget budget(4096);
  graph.setArrayBudget(&budget);
  const int strands = add("QuilloStrands");
  graph.connect(set, 200, strands, 1);
  const int points = add("QuilloPoints");
  graph.connect(set, 200, points, 0);
  graph.setElementCount(2001);
  eval({{strands, 200}, {points, 200}});
  ASSERT_TRUE(graph.refusal().has_value());
  EXPECT_EQ(graph.refusal()->node, strands);
  EXPECT_EQ(graph.refusal()->port, 200u);
  EXPECT_FALSE(graph.refusal()->sub);
  EXPECT_EQ(graph.refusal()->count, 2001u);
  EXPECT_EQ(graph.refusal()->bytes, 2001u * sizeof(qhost::PortData::Sub));
  EXPECT_EQ(graph.output(strands, 200)->count, 0u);
  EXPECT_EQ(graph.output(points, 200), nullptr);
  EXPECT_LE(budget.most(), 4096u);

  graph.setElementCount(3);
  eval({{strands, 200}, {points, 200}});
  EXPECT_FALSE(graph.refusal().has_value());
  EXPECT_EQ(graph.output(strands, 200)->count, 3u);
  EXPECT_NE(graph.output(points, 200), nullptr);
  for (int n : {points, strands}) graph.removeNode(n);
  graph.setArrayBudget(nullptr);
  EXPECT_EQ(budget.used(), 0u);
}

// What the three per-element nodes produced in one evaluation.
struct ElementResults {
  qhost::PortData roots;
  qhost::PortData strands[4];
  std::vector<std::vector<double>> hairLines;  // positions of each line of the hairs set
  std::vector<double> hairRadii;
};

TEST_F(LineElements, ResultsDoNotDependOnBatchSizeOrThreadCount) {
  const std::vector<int> sizes = {3, 1, 4, 2, 1, 5, 2};
  const uint32_t n = 7;
  int set = lineSetNode(sizes);
  int points = add("QuilloPoints");
  graph.connect(set, 200, points, 0);
  int strands = add("QuilloStrands");
  graph.connect(set, 200, strands, 1);
  const std::vector<int32_t> ids = {6, 5, -1, 3, 2, 7, 0};
  graph.setElementCount(n);
  graph.setValue(strands, 2, perElementLongs(ids));
  int hairs = add("QuilloHairs");
  std::vector<std::vector<double>> hairPositions(n), hairSizes(n);
  for (uint32_t e = 0; e < n; ++e)
    for (uint32_t j = 0; j < (e * 3) % 5; ++j) {
      hairPositions[e].insert(hairPositions[e].end(), {double(e), double(j), 1});
      hairSizes[e].push_back(0.5 * (j + 1));
    }
  graph.setValue(hairs, 0, perElementArrays(16, hairPositions));
  graph.setValue(hairs, 1, perElementArrays(4, hairSizes));

  auto run = [&] {
    std::vector<std::pair<int, uint32_t>> pulls = {{points, 200}, {hairs, 200}};
    for (uint32_t port = 200; port <= 203; ++port) pulls.push_back({strands, port});
    eval(pulls);
    EXPECT_TRUE(graph.errors().empty());
    ElementResults r;
    r.roots = *graph.output(points, 200);
    for (uint32_t k = 0; k < 4; ++k) r.strands[k] = *graph.output(strands, 200 + k);
    const QLLineSet& hairSet = *ownSet(hairs);
    uint32_t counted = 0;
    for (uint32_t size : lineSizes(hairSet)) counted += size;
    EXPECT_EQ(int32_t(counted), hairSet.pointCount);
    for (const quillo::QLLine* line : hairSet.lines) {
      std::vector<double> positions;
      for (const QLLinePoint* p : line->points) {
        positions.insert(positions.end(), {p->position.x, p->position.y, p->position.z});
        r.hairRadii.push_back(p->radius);
      }
      r.hairLines.push_back(positions);
    }
    return r;
  };

  graph.setBatching(1000, 1);
  const ElementResults reference = run();
  // The reference itself: root of line a, line PointID after its first point, strand of a.
  ASSERT_EQ(reference.roots.count, n);
  for (uint32_t a = 0; a < n; ++a) {
    EXPECT_EQ(reference.roots.components(a), asFloats({0, double(a), 0.5})) << a;
    const bool valid = ids[a] >= 0 && ids[a] < int32_t(sizes.size());
    const std::vector<double> tail =
        valid ? strandArrays(lineTail(sizes, ids[a], 1))[0] : std::vector<double>();
    EXPECT_EQ(arrayOut(strands, 200, a), tail) << a;
  }
  EXPECT_EQ(reference.hairLines, hairPositions);

  struct Config {
    uint32_t batch;
    unsigned threads;
  };
  const Config configs[] = {{1, 1}, {2, 1}, {3, 1}, {1, 4}, {2, 4}, {3, 8}, {1000, 4}};
  for (const Config& c : configs) {
    SCOPED_TRACE("batch " + std::to_string(c.batch) + ", threads " + std::to_string(c.threads));
    graph.setBatching(c.batch, c.threads);
    const ElementResults r = run();
    EXPECT_TRUE(r.roots == reference.roots);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(r.strands[k] == reference.strands[k]) << 200 + k;
    EXPECT_EQ(r.hairLines, reference.hairLines);
    EXPECT_EQ(r.hairRadii, reference.hairRadii);
  }
}

}  // namespace
}  // namespace qtest
