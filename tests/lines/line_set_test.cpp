// Line set records: construction, clear, countPoints, appendCopies, renumbered repeats, reverse
// and byte copies.
#include "lines/line_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "support/line_fixtures.h"

namespace {

using quillo::QLLine;
using quillo::QLLinePoint;
using quillo::QLLineSet;
using quillo::QLVector3;

// Each component is compared with EXPECT_FLOAT_EQ, which accepts a few units in the last place; a
// mismatch is reported but does not stop the test.
void expectVector(const QLVector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(LineSet, NewSetHoldsTheInitialValues) {
  QLLineSet set;
  EXPECT_EQ(set.geometry, nullptr);
  EXPECT_TRUE(set.lines.empty());
  EXPECT_TRUE(set.viewPoints.empty());
  EXPECT_EQ(set.viewBiases.size(), 0u);
  EXPECT_EQ(set.width, 0.0f);
  EXPECT_EQ(set.breakAngle, 0.0f);
  EXPECT_EQ(set.filterDistance, 0.0f);
  EXPECT_EQ(set.creaseAngle, 0.0f);
  EXPECT_EQ(set.extend, 0.0f);
  EXPECT_EQ(set.viewCount, 0u);
  EXPECT_EQ(set.pointCount, 0);
  EXPECT_FALSE(set.smoothSilhouette);
  EXPECT_FALSE(set.oglDraw);
  EXPECT_EQ(set.lastVertex, -1);
  EXPECT_EQ(set.shapeId, quillo::kNoShape);

  // newLine hands out a record without listing it in the set, which is why other tests pass its
  // result to appendLine.
  const QLLine* line = set.newLine();
  EXPECT_TRUE(line->points.empty());
  EXPECT_EQ(line->firstEdge, -1);
  EXPECT_EQ(line->lastEdge, -1);
  EXPECT_EQ(line->lineId, 0);
  EXPECT_EQ(line->sublineId, 0);
  EXPECT_FALSE(line->closed);

  // Only the vectors and the colour of a fresh point are pinned down here. Its length, radius and
  // ids are not checked, so a caller should set them before reading them.
  const QLLinePoint* p = set.newPoint();
  expectVector(p->position, 0, 0, 0);
  expectVector(p->direction, 0, 0, 0);
  expectVector(p->normal, 0, 0, 0);
  for (float c : p->color) EXPECT_EQ(c, 0.0f);
}

TEST(LineSet, ClearEmptiesTheSetAndCanBeRepeated) {
  QLLineSet set;
  // Clearing must also work on a set that never held a line, and twice in a row.
  set.clear();
  set.clear();
  EXPECT_TRUE(set.lines.empty());
  EXPECT_EQ(set.pointCount, 0);

  // These fields get values other than their initial ones, so that a clear that reset the whole
  // record would show in the last three checks.
  set.width = 0.25f;
  set.lastVertex = 7;
  set.viewPoints.push_back({1, 2, 3});
  qtest::addStraightLine(set, 3);
  qtest::addStraightLine(set, 2);
  set.clear();
  EXPECT_TRUE(set.lines.empty());
  EXPECT_EQ(set.pointCount, 0);
  set.clear();
  EXPECT_TRUE(set.lines.empty());
  // Only the lines go.
  EXPECT_EQ(set.width, 0.25f);
  EXPECT_EQ(set.lastVertex, 7);
  EXPECT_EQ(set.viewPoints.size(), 1u);
}

TEST(LineSet, CountPointsSumsTheLinesAndStoresTheSum) {
  QLLineSet set;
  for (int i = 0; i < 3; ++i) set.appendLine(set.newLine());
  // A wrong count is planted first, so the test fails if countPoints returns the sum without
  // storing it. Three lines without points must sum to 0.
  set.pointCount = 99;
  EXPECT_EQ(set.countPoints(), 0);
  EXPECT_EQ(set.pointCount, 0);

  set.clear();
  for (uint32_t n : {3u, 1u, 4u}) qtest::addStraightLine(set, n);
  // A negative start shows that the old count is replaced and not added to: the result is 3 + 1 +
  // 4 = 8, not 3.
  set.pointCount = -5;
  EXPECT_EQ(set.countPoints(), 8);
  EXPECT_EQ(set.pointCount, 8);
}

TEST(LineSet, AppendCopiesCopiesEveryLineWithBlackTransparentPoints) {
  QLLineSet source;
  QLLine* a = qtest::addStraightLine(source, 2, -2, 0);
  QLLine* b = qtest::addStraightLine(source, 3, -2, 1);
  // The edges differ between the lines and only the second is closed, so a field that is skipped,
  // or copied from the wrong line, shows in the comparison below.
  a->firstEdge = 4, a->lastEdge = 9;
  b->firstEdge = 1, b->lastEdge = 1, b->closed = true;
  b->points[1]->normal = {0, 1, 0};

  QLLineSet target;
  target.appendCopies(QLLineSet());  // an empty source changes nothing
  EXPECT_TRUE(target.lines.empty());
  EXPECT_EQ(target.pointCount, 0);

  // The target already holds one line, so the copies must go behind it: source line l becomes
  // target line l + 1, and the count becomes 1 + 2 + 3 = 6.
  qtest::addStraightLine(target, 1, 7, 0);
  target.appendCopies(source);
  ASSERT_EQ(target.lines.size(), 3u);
  EXPECT_EQ(target.pointCount, 6);
  for (uint32_t l = 0; l < 2; ++l) {
    const QLLine& from = *source.lines[l];
    const QLLine& copy = *target.lines[l + 1];
    SCOPED_TRACE(l);
    EXPECT_NE(&from, &copy);
    EXPECT_EQ(copy.lineId, from.lineId);
    EXPECT_EQ(copy.closed, from.closed);
    EXPECT_EQ(copy.firstEdge, from.firstEdge);
    EXPECT_EQ(copy.lastEdge, from.lastEdge);
    ASSERT_EQ(copy.points.size(), from.points.size());
    for (uint32_t i = 0; i < from.points.size(); ++i) {
      const QLLinePoint& p = *from.points[i];
      const QLLinePoint& q = *copy.points[i];
      // Equal values at different addresses: the points are duplicated too, not just the lines
      // that list them.
      EXPECT_NE(&p, &q);
      EXPECT_EQ(q.position, p.position);
      EXPECT_EQ(q.direction, p.direction);
      EXPECT_EQ(q.normal, p.normal);
      EXPECT_EQ(q.length, p.length);
      EXPECT_EQ(q.radius, p.radius);
      EXPECT_EQ(q.lineId, p.lineId);
      EXPECT_EQ(q.sublineId, p.sublineId);
      // Colour is the one checked field that is not carried over. The source points have 1 in
      // their first channel, as the last check confirms, so a plain copy of the whole point would
      // fail here.
      for (float c : q.color) EXPECT_EQ(c, 0.0f);
    }
  }
  // The source is unchanged, and changing a copy leaves it alone.
  target.lines[1]->points[0]->position = {5, 5, 5};
  expectVector(source.lines[0]->points[0]->position, 0, 0, 0);
  EXPECT_EQ(source.pointCount, 5);
  EXPECT_EQ(source.lines[0]->points[0]->color[0], 1.0f);
}

TEST(LineSet, CopiesOutliveTheirSource) {
  auto source = std::make_unique<QLLineSet>();
  qtest::addStraightLine(*source, 3, quillo::kLineCrease, 0);
  QLLineSet target;
  target.appendCopies(*source);
  // The source goes away with the records it owns, so target passes only if its lines and points
  // live in its own storage.
  source.reset();
  // Build something else in freshly allocated memory first, so that freed storage is reused.
  QLLineSet other;
  qtest::addStraightLine(other, 64);
  ASSERT_EQ(target.lines.size(), 1u);
  ASSERT_EQ(target.lines[0]->points.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    expectVector(target.lines[0]->points[i]->position, static_cast<float>(i), 0, 0);
    EXPECT_EQ(target.lines[0]->points[i]->lineId, quillo::kLineCrease);
  }
}

TEST(LineSet, AppendCopiesOfItselfDoublesTheLines) {
  QLLineSet set;
  for (uint32_t n = 1; n <= 5; ++n) qtest::addStraightLine(set, n, 0, static_cast<int32_t>(n));
  // Source and target are the same set, so the array being read grows during the call. The lines
  // to copy must be limited to the five present at the start, or the loop would go on to copy its
  // own copies. They hold 1 + 2 + 3 + 4 + 5 = 15 points, doubled to 30.
  set.appendCopies(set);
  ASSERT_EQ(set.lines.size(), 10u);
  EXPECT_EQ(set.pointCount, 30);
  EXPECT_EQ(set.countPoints(), 30);
  for (uint32_t l = 0; l < 5; ++l) {
    // Line l has l + 1 points, so points[l] below is the last point of its copy.
    ASSERT_EQ(set.lines[l + 5]->points.size(), l + 1);
    EXPECT_EQ(set.lines[l + 5]->points[l]->sublineId, static_cast<int32_t>(l + 1));
    EXPECT_NE(set.lines[l + 5]->points[0], set.lines[l]->points[0]);
  }
}

// Lines given as (lineId, sublineId) of their points, with -1 points for a line without
// points; the sublineIds they end up with.
TEST(LineSet, SeparateRepeatedPairsRenumbersOnlyRepeats) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<int32_t> expected;
    std::vector<uint32_t> sizes = {};  // points per line (default 2)
  };
  // A repeat gets the highest sublineId of its lineId plus one, and the first holder keeps its
  // number. In the fourth case the highest is 5, found on a later line, so the second line becomes
  // 6; the whole set must be looked at before anything is renumbered. With kMax that sum would
  // overflow, so the repeat gets 1, since 0 belongs to the third line. Negative numbers follow the
  // same rule: -4 gives -3.
  const Case cases[] = {
      {"unique pairs stay", {{-2, 0}, {-2, 1}, {-1, 0}}, {0, 1, 0}},
      {"two sets of one line", {{-2, 0}, {-2, 0}}, {0, 1}},
      {"two sets of two lines", {{-1, 0}, {-1, 1}, {-1, 0}, {-1, 1}}, {0, 1, 2, 3}},
      {"a repeat goes above a later unique pair", {{-2, 0}, {-2, 0}, {-2, 5}}, {0, 6, 5}},
      {"repeats within one line type only", {{0, 0}, {1, 0}, {0, 0}, {1, 0}}, {0, 0, 1, 1}},
      {"negative sublineIds", {{3, -4}, {3, -4}}, {-4, -3}},
      {"no number above the highest", {{0, kMax}, {0, kMax}, {0, 0}}, {kMax, 1, 0}},
      {"a line without points is left alone", {{-2, 0}, {-2, 0}, {-2, 0}}, {0, 7, 1}, {2, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLLineSet set;
    for (size_t l = 0; l < c.pairs.size(); ++l) {
      // A listed size of 0 makes a line without points. It has no pair to compare, so in the last
      // case the third line counts as the first repeat and gets 1.
      const uint32_t size = c.sizes.empty() ? 2 : c.sizes[l];
      QLLine* line = qtest::addStraightLine(set, size, c.pairs[l].first, c.pairs[l].second);
      line->sublineId = 7;  // the points' pair counts
    }
    set.separateRepeatedPairs();
    ASSERT_EQ(set.lines.size(), c.expected.size());
    for (size_t l = 0; l < c.expected.size(); ++l) {
      SCOPED_TRACE(l);
      const QLLine& line = *set.lines[static_cast<uint32_t>(l)];
      // Line and points must agree afterwards. Even a line with a unique pair has its 7 replaced
      // by the number of its points; only the line without points keeps it.
      EXPECT_EQ(line.sublineId, c.expected[l]);
      for (const QLLinePoint* p : line.points) {
        EXPECT_EQ(p->lineId, c.pairs[l].first);
        EXPECT_EQ(p->sublineId, c.expected[l]);
      }
    }
  }
}

TEST(LineSet, ReverseFlipsOrderAndDirectionsAndSwapsEdges) {
  QLLineSet set;
  QLLine* line = qtest::addStraightLine(set, 3);
  // Three different axes and lengths make each direction recognisable after the reversal.
  const QLVector3 d[3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  QLLinePoint* original[3];
  for (int i = 0; i < 3; ++i) {
    line->points[i]->direction = d[i];
    original[i] = line->points[i];
  }
  line->firstEdge = 10;
  line->lastEdge = 20;
  line->reverse();
  for (int i = 0; i < 3; ++i) {
    // The same point records must come back in the opposite order, so the test compares pointers.
    // Slot 0 now holds the former point 2, with direction (0, 0, -3). The middle point stays in
    // place but must still be negated exactly once.
    EXPECT_EQ(line->points[i], original[2 - i]);
    EXPECT_EQ(line->points[i]->direction, -d[2 - i]);
  }
  EXPECT_EQ(line->firstEdge, 20);
  EXPECT_EQ(line->lastEdge, 10);

  // A single point has no partner to swap with, yet its direction must flip from (1, 0, 0) to (-1,
  // 0, 0).
  QLLine* single = qtest::addStraightLine(set, 1);
  QLLinePoint* only = single->points[0];
  single->reverse();
  ASSERT_EQ(single->points.size(), 1u);
  EXPECT_EQ(single->points[0], only);
  expectVector(only->direction, -1, 0, 0);

  // With no points, an index counted back from the last point has nowhere to start, so this length
  // needs its own check.
  QLLine* empty = set.newLine();
  empty->reverse();
  EXPECT_TRUE(empty->points.empty());
}

TEST(LineSet, ByteCopyOfTheRecordReadsTheSameLines) {
  QLLineSet set;
  qtest::addStraightLine(set, 2, -3, 0);
  qtest::addStraightLine(set, 4, -3, 1);
  set.viewPoints.push_back({1, 2, 3});
  set.viewBiases.push_back(0.5f);
  set.width = 0.1f;
  set.shapeId = 12;

  // The buffer is aligned so that its bytes can be read as a QLLineSet. It is a plain byte array,
  // so no destructor runs on it and set stays the owner of what it points to.
  alignas(QLLineSet) unsigned char element[sizeof(QLLineSet)];
  set.copyRecordTo(element);
  const QLLineSet* copy = QLLineSet::fromRecord(element, sizeof element);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pointCount, 6);
  EXPECT_EQ(copy->width, 0.1f);
  EXPECT_EQ(copy->shapeId, 12u);
  ASSERT_EQ(copy->lines.size(), 2u);
  for (uint32_t l = 0; l < 2; ++l) {
    // Unlike appendCopies, the byte copy shares the producer's line and point records. It is
    // therefore usable only while set is alive and keeps those lines.
    EXPECT_EQ(copy->lines[l], set.lines[l]);
    ASSERT_EQ(copy->lines[l]->points.size(), set.lines[l]->points.size());
    EXPECT_EQ(copy->lines[l]->points[1], set.lines[l]->points[1]);
  }
  expectVector(copy->viewPoints[0], 1, 2, 3);
  EXPECT_EQ(copy->viewBiases[0], 0.5f);

  // A consumer that changes point attributes does so in the producer's points.
  QLLineSet* writable = QLLineSet::fromRecordMutable(element, sizeof element);
  writable->lines[1]->points[3]->radius = 2.0f;
  EXPECT_EQ(set.lines[1]->points[3]->radius, 2.0f);

  // An element even one byte too small is refused, and so is a null pointer with the right size.
  // Callers must test the result before using it.
  EXPECT_EQ(QLLineSet::fromRecord(element, sizeof element - 1), nullptr);
  EXPECT_EQ(QLLineSet::fromRecord(nullptr, sizeof element), nullptr);
  EXPECT_EQ(QLLineSet::recordSize(), sizeof(QLLineSet));
}

// Clearing keeps the storage for the next build: records must come back whole and distinct
// over several chunks of the pools.
TEST(LineSet, RebuildAfterClearGivesDistinctIntactRecords) {
  QLLineSet set;
  for (int round = 0; round < 3; ++round) {
    set.clear();
    // The rounds build 5 lines of 150 points, 2 of 700 and 5 of 170. The changing shape makes
    // reused storage serve different lines and positions than in the round before.
    const uint32_t lineCount = round == 1 ? 2 : 5;
    const uint32_t perLine = round == 1 ? 700 : 150 + 10 * round;
    for (uint32_t l = 0; l < lineCount; ++l) {
      QLLine* line = qtest::addStraightLine(set, perLine, round, static_cast<int32_t>(l));
      EXPECT_EQ(line->firstEdge, -1);
      EXPECT_FALSE(line->closed);
    }
    SCOPED_TRACE(round);
    // Checking starts once the whole round is built, so a record handed out twice shows both as a
    // failed insert and as values overwritten by its later use.
    std::set<const QLLinePoint*> seen;
    ASSERT_EQ(set.lines.size(), lineCount);
    for (uint32_t l = 0; l < lineCount; ++l) {
      const QLLine& line = *set.lines[l];
      ASSERT_EQ(line.points.size(), perLine);
      for (uint32_t i = 0; i < perLine; ++i) {
        const QLLinePoint* p = line.points[i];
        EXPECT_TRUE(seen.insert(p).second);
        EXPECT_EQ(p->position.x, static_cast<float>(i));
        // The round number serves as lineId, so a point left over from an earlier round is
        // recognised.
        EXPECT_EQ(p->lineId, round);
        EXPECT_EQ(p->sublineId, static_cast<int32_t>(l));
      }
    }
    EXPECT_EQ(set.pointCount, static_cast<int32_t>(lineCount * perLine));
  }
}

TEST(LineSet, ClearPointsEmptiesALine) {
  QLLineSet set;
  QLLine* line = qtest::addStraightLine(set, 4);
  line->clearPoints();
  // The caller takes the four points off the set's count here. countPoints sums the lines afresh,
  // so its 0 shows that the line is empty whatever the stored count was.
  set.pointCount -= 4;
  EXPECT_TRUE(line->points.empty());
  EXPECT_EQ(set.countPoints(), 0);
}

}  // namespace
