// QuilloLineMerge through the host graph, and the line-operation nodes without a line set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lineops/lineops_fixture.h"

namespace qtest {
namespace {

using quillo::QLLinePoint;
using quillo::QLLineSet;

// Drives QuilloLineMerge by evaluating a small graph and comparing the set at port 200 with the
// set the node owns and with its sources. Two or more sets at input 0 are copied into the owned
// set, while a single value goes through as the source's own lines. That split is why the copying
// tests connect two sources. Sets reach the node by connection or, for the bound, as records
// written by hand into the input value. The last test leaves inputs unconnected and covers the
// other line nodes too.
class LineMerge : public LineOpsGraph {};

TEST_F(LineMerge, AnArrayOfSetsIsCopiedInOrderOncePerEvaluation) {
  int first = lineSetNode({2, 1});
  int second = lineSetNode({1, 3, 2});
  int merge = add("QuilloLineMerge");
  graph.connect(first, 200, merge, 0);
  graph.connect(second, 200, merge, 0);

  // The second round guards against accumulation: if the owned set were not emptied first, it
  // would report 10 lines and 18 points.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    eval({{merge, 200}});
    const QLLineSet* merged = lines(merge, 200);
    const QLLineSet* a = lines(first, 200);
    const QLLineSet* b = lines(second, 200);
    ASSERT_NE(merged, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(lineSizes(*merged), (std::vector<uint32_t>{2, 1, 1, 3, 2}));
    EXPECT_EQ(merged->pointCount, 9);
    // The output refers to the node's own line storage, so its contents are tied to that node.
    EXPECT_EQ(merged->lines.data(), ownSet(merge)->lines.data());

    // Copies of the sources' points, in order, colour zero. Both sources number their lines
    // (10, 0), (11, 1), ...: the second's first two repeat pairs of the first and take the next
    // free SublineID of their LineID, its third is unique and keeps its pair.
    const int32_t sublineIds[5] = {0, 1, 1, 2, 2};
    std::vector<const QLLinePoint*> sources;
    for (const QLLineSet* s : {a, b})
      for (const quillo::QLLine* line : s->lines)
        for (const QLLinePoint* p : line->points) sources.push_back(p);
    size_t i = 0;
    // Traced: (10, 0) of the second source becomes (10, 1), and (11, 1) becomes (11, 2), while
    // (12, 2) meets no equal pair. The new SublineID has to appear on the line and on its points
    // alike.
    for (uint32_t l = 0; l < merged->lines.size(); ++l) {
      const quillo::QLLine* line = merged->lines[l];
      EXPECT_EQ(line->sublineId, sublineIds[l]);
      for (const QLLinePoint* p : line->points) {
        ASSERT_LT(i, sources.size());
        const QLLinePoint& s = *sources[i++];
        EXPECT_NE(p, &s);
        EXPECT_EQ(p->position, s.position);
        EXPECT_EQ(p->direction, s.direction);
        EXPECT_EQ(p->radius, s.radius);
        EXPECT_EQ(p->lineId, s.lineId);
        EXPECT_EQ(p->sublineId, sublineIds[l]);
        // The sources store 0.5 as the third colour component, so a zero here shows that colour is
        // left out of the copy.
        for (float c : p->color) EXPECT_EQ(c, 0.0f);
      }
    }
    EXPECT_EQ(merged->lines[0]->points[0]->lineId, merged->lines[2]->points[0]->lineId);
  }
}

TEST_F(LineMerge, ModifyingTheMergedSetLeavesTheSourcesAlone) {
  int source = lineSetNode({2, 2});
  // The second source is needed: with one connection the merge would hand on the source's own
  // lines instead of copies.
  int other = lineSetNode({1});
  int merge = add("QuilloLineMerge");
  graph.connect(source, 200, merge, 0);
  graph.connect(other, 200, merge, 0);
  int modify = add("QuilloLineModify");
  graph.connect(merge, 200, modify, 0);
  // One radius per merged point, 2 + 2 + 1 = 5. The sources hold radii of 0.1 and 0.2, so a 9
  // found there could only come from the modifier.
  graph.setValue(modify, 2, qhost::PortData::array(4, {9, 9, 9, 9, 9}));
  eval({{modify, 200}});

  const QLLineSet* merged = lines(modify, 200);
  ASSERT_NE(merged, nullptr);
  for (const quillo::QLLine* line : merged->lines)
    for (const QLLinePoint* p : line->points) EXPECT_EQ(p->radius, 9.0f);
  for (int node : {source, other}) {
    const QLLineSet* set = lines(node, 200);
    ASSERT_NE(set, nullptr);
    for (const quillo::QLLine* line : set->lines)
      for (const QLLinePoint* p : line->points) EXPECT_NE(p->radius, 9.0f);
  }
}

TEST_F(LineMerge, AnEmptyArrayGivesAnEmptySet) {
  int merge = add("QuilloLineMerge");
  // One sub-array with no entries is still an input: the result is a set without lines, whereas an
  // unconnected input yields a null set.
  graph.setValue(merge, 0, qhost::PortData::make(65536, true, 1));
  eval({{merge, 200}});
  const QLLineSet* merged = lines(merge, 200);
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(merged->lines.empty());
  EXPECT_EQ(merged->pointCount, 0);
}

// The bound is checked on the sets' point counts before anything is copied: records that only
// claim their points stand for sets that large, beside a real set of 2 points.
TEST_F(LineMerge, SetsHoldingTooManyPointsTogetherAreRefusedAsLoggedErrors) {
  // With the 2 real points the totals are 20000000, 20000001 and 6442450943. The bound itself is
  // therefore accepted and one more is refused; the last total does not fit 32 bits, so the sum
  // needs a wider type to be logged correctly.
  const struct Case {
    std::vector<int32_t> pointCounts;
    const char* log;  // "" when merged
  } cases[] = {
      {{9999999, 9999999}, ""},
      {{10000000, 9999999},
       "QuilloLineMerge: the sets hold 20000001 points together, more than 20000000; output "
       "left empty"},
      {{2147483647, 2147483647, 2147483647},
       "QuilloLineMerge: the sets hold 6442450943 points together, more than 20000000; output "
       "left empty"},
  };
  const int source = lineSetNode({2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointCounts.size());
    int merge = add("QuilloLineMerge");
    qhost::PortData value = qhost::PortData::make(65536, true, 1);
    for (int32_t count : c.pointCounts) {
      // Has a point count but no lines, so an accepted merge finds nothing to copy from it.
      QLLineSet claimed;
      claimed.pointCount = count;
      value.subs[0].blobs.emplace_back(QLLineSet::recordSize());
      claimed.copyRecordTo(value.subs[0].blobs.back().data());
    }
    // The source must be evaluated before its record is taken, since the record is a snapshot of
    // the set at its output.
    eval({{source, 200}});
    const QLLineSet* real = lines(source, 200);
    ASSERT_NE(real, nullptr);
    value.subs[0].blobs.emplace_back(QLLineSet::recordSize());
    real->copyRecordTo(value.subs[0].blobs.back().data());
    // Blobs were appended directly, so the element count has to be brought in line: 3, 3 and 4 for
    // the cases.
    value.subs[0].count = static_cast<uint32_t>(value.subs[0].blobs.size());
    graph.setValue(merge, 0, value);

    // Marked after the source's evaluation, so that only entries from the merge are counted.
    const size_t from = logMark();
    eval({{merge, 200}});
    const QLLineSet* merged = lines(merge, 200);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->lines.size(), *c.log ? 0u : 1u);  // only the real set has lines
    if (*c.log) {
      EXPECT_EQ(countLog(c.log, from), 1u);
      EXPECT_EQ(app.logSince(from).back().severity, 2);
    } else {
      EXPECT_EQ(app.logSince(from).size(), 0u);
    }
    graph.removeNode(merge);
  }
}

TEST_F(LineMerge, ASingleValueIsPassedThroughAsTheSameSet) {
  int source = lineSetNode({3, 2});
  int merge = add("QuilloLineMerge");
  graph.connect(source, 200, merge, 0);
  eval({{merge, 200}});
  const QLLineSet* out = lines(merge, 200);
  const QLLineSet* in = lines(source, 200);
  ASSERT_TRUE(out && in);
  EXPECT_EQ(out->lines.data(), in->lines.data());
  EXPECT_EQ(out->pointCount, 5);
  ASSERT_NE(ownSet(merge), nullptr);
  // Passing through leaves the owned set unused; equal line pointers above rule out a copy.
  EXPECT_TRUE(ownSet(merge)->lines.empty());
}

TEST_F(LineMerge, TermDestroysTheSetAndRemovesNoShape) {
  int merge = add("QuilloLineMerge");
  // The set exists as soon as the node is added, before any evaluation.
  EXPECT_NE(ownSet(merge), nullptr);
  size_t mark = logMark();
  graph.removeNode(merge);
  EXPECT_EQ(app.logCount(), mark);
}

// Every node with a QuilloLine input, left unconnected: success, nothing logged, no output.
TEST_F(LineOpsGraph, NodesWithoutALineSetDoNoWork) {
  struct Case {
    const char* node;
    uint32_t port;
  };
  const Case cases[] = {{"QuilloLineGet", 200},   {"QuilloLineGet", 206}, {"QuilloLineModify", 200},
                        {"QuilloLineMerge", 200}, {"QuilloPoints", 200},  {"QuilloStrands", 200},
                        {"QuilloStrands", 203}};
  // Several elements, so that per-element outputs are checked for more than one element.
  graph.setElementCount(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + std::to_string(c.port));
    int node = add(c.node);
    size_t mark = logMark();
    eval({{node, c.port}});
    EXPECT_TRUE(graph.errors().empty());
    EXPECT_EQ(app.logCount(), mark);
    const qhost::PortData* out = graph.output(node, c.port);
    ASSERT_NE(out, nullptr);
    // Line set outputs must read as null, not as an empty set; for other outputs emptiness is
    // judged by the sub-array counts.
    if (out->isCustom()) {
      EXPECT_EQ(lines(node, c.port), nullptr);
    } else {
      for (const qhost::PortData::Sub& sub : out->subs) EXPECT_EQ(sub.count, 0u);
    }
    // This node also sets how many elements exist downstream, so that number must be zero despite
    // the 3 set above.
    if (std::string(c.node) == "QuilloPoints") {
      EXPECT_EQ(graph.generatedCount(node), 0u);
    }
  }
}

}  // namespace
}  // namespace qtest
