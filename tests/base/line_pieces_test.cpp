// The polyline drawn through the pieces of a line's points: joined end to end in point order,
// oriented by neighbours whatever the sign of a direction, never turning back on itself, and
// closed when the line says so or its ends meet.
#include "base/line_pieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qtest {
namespace {

struct V {
  double x, y, z;
};

// A point given as position, direction and length.
struct Point {
  V position, direction;
  double length;
};

// A point standing for the piece from a to b (direction b - a, length |b - a|).
Point piece(V a, V b) {
  const V d = {b.x - a.x, b.y - a.y, b.z - a.z};
  return {{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2},
          d,
          std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

struct Case {
  const char* name;
  std::vector<Point> points;
  bool closedFlag;
  std::vector<V> vertices;  // the polyline expected
  bool closed;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Case> cases() {
  const V x0 = {0, 0, 0}, x1 = {1, 0, 0}, x2 = {2, 0, 0}, x3 = {3, 0, 0};
  // Crossings on four consecutive edges of a ring, as a smooth silhouette passes them.
  const V c1 = {0.3, 0, 0}, c2 = {1, 0.6, 0}, c3 = {0.8, 1, 0}, c4 = {0, 0.45, 0};
  return {
      {"no points", {}, false, {}, false},
      {"one isolated edge", {{{1, 0, 0}, {2, 0, 0}, 2}}, false, {x0, x2}, false},
      {"one edge lengthened by Extend",
       {{{1, 0, 0}, {-2, 0, 0}, 4}},
       false,
       {{3, 0, 0}, {-1, 0, 0}},
       false},
      {"a dot", {{{1, 2, 3}, {0, 0, 0}, 0}}, false, {{1, 2, 3}}, false},
      {"edges around a corner",
       {piece(x0, x1), piece(x1, {1, 1, 0}), piece({1, 1, 0}, {2, 1, 0})},
       false,
       {x0, x1, {1, 1, 0}, {2, 1, 0}},
       false},
      {"crossings through off-centre points",
       {piece({0.1, 0.3, 0}, {0.7, 0.2, 0.1}), piece({0.7, 0.2, 0.1}, {1.3, 0.9, -0.2})},
       false,
       {{0.1, 0.3, 0}, {0.7, 0.2, 0.1}, {1.3, 0.9, -0.2}},
       false},
      // A start edge inside a chain gets a point twice, one after the other.
      {"a repeated piece",
       {piece(x0, x1), piece(x1, x2), piece(x2, x1), piece(x2, x3)},
       false,
       {x0, x1, x2, x3},
       false},
      // A crossing-mode line whose last point stands for its whole last edge, which holds the
      // previous crossing (0, 0.5, 0): the polyline goes on from there, not out and back.
      {"a last piece around the crossing before it",
       {piece({-1, 0.3, 0}, {0, 0.5, 0}), {{0, 1, 0}, {0, 2, 0}, 2}},
       false,
       {{-1, 0.3, 0}, {0, 0.5, 0}, {0, 2, 0}},
       false},
      {"a first piece around the crossing after it",
       {{{0, 1, 0}, {0, -2, 0}, 2}, piece({0, 0.5, 0}, {-1, 0.3, 0})},
       false,
       {{0, 2, 0}, {0, 0.5, 0}, {-1, 0.3, 0}},
       false},
      {"a thinned line",
       {piece(x0, x1), piece(x2, x3), piece({4, 0, 0}, {5, 0, 0})},
       false,
       {x0, x1, x2, x3, {4, 0, 0}, {5, 0, 0}},
       false},
      // Pieces 4 long, Extend 1: the end pieces are 6 long, moved out by 0.5, and reach 0.5 into
      // their neighbours.
      {"extended ends overlapping their neighbours",
       {{{1.5, 0, 0}, {4, 0, 0}, 6}, piece({4, 0, 0}, {8, 0, 0}), {{10.5, 0, 0}, {4, 0, 0}, 6}},
       false,
       {{-1.5, 0, 0}, {4, 0, 0}, {7.5, 0, 0}, {13.5, 0, 0}},
       false},
      {"a ring of edges whose ends meet",
       {piece(x0, x1), piece(x1, {1, 1, 0}), piece({1, 1, 0}, {0, 1, 0}), piece({0, 1, 0}, x0)},
       false,
       {x0, x1, {1, 1, 0}, {0, 1, 0}},
       true},
      // A closed silhouette through crossings ends with a dot at the last crossing.
      {"a closed line whose ends do not meet",
       {piece(c1, c2), piece(c2, c3), piece(c3, c4), {c4, {0, 1, 0}, 0}},
       true,
       {c1, c2, c3, c4},
       true},
      {"the same line not closed",
       {piece(c1, c2), piece(c2, c3), piece(c3, c4), {c4, {0, 1, 0}, 0}},
       false,
       {c1, c2, c3, c4},
       false},
      {"a closed line of one piece", {piece(x0, x1)}, true, {x0, x1}, false},
      // Midpoint-mode pieces lie across the contour (the edges it crosses): not pieces of it.
      {"pieces across the line",
       {{x0, {0, 1, 0}, 0.4}, {x1, {0.2, 1, 0}, 0.4}, {x2, {-0.1, 1, 0}, 0.4}},
       false,
       {x0, x1, x2},
       false},
      // Edges whose positions QuilloLineModify moved: the old pieces no longer meet.
      {"a line whose positions were moved",
       {{{0.5, 0.3, 0}, {1, 0, 0}, 1},
        {{1.5, -0.3, 0}, {1, 0, 0}, 1},
        {{2.5, 0.3, 0}, {1, 0, 0}, 1}},
       false,
       {{0.5, 0.3, 0}, {1.5, -0.3, 0}, {2.5, 0.3, 0}},
       false},
      {"a point that is not a number",
       {piece(x0, x1), {{kNaN, 0, 0}, {1, 0, 0}, 1}, piece(x1, x2)},
       false,
       {x0, x1, x2},
       false},
  };
}

// `flip` says per point whether its direction is negated.
quillo::JoinedLine join(const Case& c, const std::vector<bool>& flip) {
  std::vector<float> positions, directions, lengths;
  for (size_t i = 0; i < c.points.size(); ++i) {
    const Point& p = c.points[i];
    const double s = flip[i] ? -1 : 1;
    for (double v : {p.position.x, p.position.y, p.position.z}) positions.push_back(float(v));
    for (double v : {p.direction.x, p.direction.y, p.direction.z})
      directions.push_back(float(s * v));
    lengths.push_back(static_cast<float>(p.length));
  }
  return quillo::joinLine(positions.data(), directions.data(), lengths.data(), c.points.size(),
                          c.closedFlag);
}

std::string text(const quillo::JoinedLine& line) {
  std::string s;
  for (size_t i = 0; i < line.vertexCount(); ++i)
    s += " (" + std::to_string(line.xyz[3 * i]) + ", " + std::to_string(line.xyz[3 * i + 1]) +
         ", " + std::to_string(line.xyz[3 * i + 2]) + ")";
  return s + (line.closed ? " closed" : " open");
}

// The polyline holds `expected` in this order or in the reverse order (the same picture).
bool sameVertices(const quillo::JoinedLine& line, const std::vector<V>& expected) {
  const size_t n = expected.size();
  if (line.vertexCount() != n) return false;
  auto near = [&](size_t i, const V& v) {
    return std::fabs(line.xyz[3 * i] - v.x) < 1e-5 && std::fabs(line.xyz[3 * i + 1] - v.y) < 1e-5 &&
           std::fabs(line.xyz[3 * i + 2] - v.z) < 1e-5;
  };
  bool forward = true, backward = true;
  for (size_t i = 0; i < n; ++i) {
    forward = forward && near(i, expected[i]);
    backward = backward && near(n - 1 - i, expected[i]);
  }
  return forward || backward;
}

TEST(JoinedLine, PiecesJoinEndToEndWhateverTheSignOfTheirDirections) {
  for (const Case& c : cases()) {
    const size_t n = c.points.size();
    std::vector<bool> none(n, false), all(n, true), alternate(n);
    for (size_t i = 0; i < n; ++i) alternate[i] = i % 2 == 1;
    for (const std::vector<bool>& flip : {none, all, alternate}) {
      const quillo::JoinedLine line = join(c, flip);
      SCOPED_TRACE(std::string(c.name) + ":" + text(line));
      EXPECT_EQ(line.closed, c.closed);
      EXPECT_TRUE(sameVertices(line, c.vertices));
    }
  }
}

// A smoothed silhouette of a later view point round a sphere's equator: its points are the
// midpoints of the edges it crosses, whose pieces lie across it. It is drawn along the contour,
// as long as the polyline through its positions to within 2%, not as a zigzag.
TEST(JoinedLine, PiecesAcrossTheContourAreNotDrawn) {
  constexpr double kPi = 3.14159265358979323846;
  const int n = 48;
  Case c{"view 1 silhouette", {}, true, {}, true};
  double through = 0;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
    // The crossed edge runs from the ring above to the ring below, a little slanted.
    c.points.push_back(
        {{std::cos(a), 0, std::sin(a)}, {0.05 * std::cos(a), 1, 0.05 * std::sin(a)}, 0.26});
    through += std::hypot(std::cos(b) - std::cos(a), std::sin(b) - std::sin(a));
  }
  const quillo::JoinedLine line = join(c, std::vector<bool>(n, false));
  ASSERT_TRUE(line.closed);
  double drawn = 0;
  for (size_t i = 0; i < line.vertexCount(); ++i) {
    const size_t j = (i + 1) % line.vertexCount();
    drawn +=
        std::hypot(line.xyz[3 * j] - line.xyz[3 * i], line.xyz[3 * j + 1] - line.xyz[3 * i + 1],
                   line.xyz[3 * j + 2] - line.xyz[3 * i + 2]);
  }
  EXPECT_NEAR(drawn, through, 0.02 * through);
}

// The lines of a set go one after the other into one array, as the viewport uploads them.
TEST(JoinedLine, AppendsAfterWhatTheArrayHolds) {
  const float positions[] = {1, 0, 0}, directions[] = {1, 0, 0}, lengths[] = {2};
  std::vector<float> xyz = {7, 7, 7};
  EXPECT_FALSE(quillo::appendJoinedLine(positions, directions, lengths, 1, false, xyz));
  EXPECT_EQ(xyz, (std::vector<float>{7, 7, 7, 0, 0, 0, 2, 0, 0}));
}

}  // namespace
}  // namespace qtest
