// Plane-sweep triangulation of large polygons: exact cover of simple polygons of every shape
// the sweep must order (horizontal edges, split and merge corners, spirals), refusal of polygons
// that cross themselves, and its use for faces of many corners.
#include "host/mesh/sweep_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/mesh/mesh_build.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Outline {
  std::vector<double> u, v;
  void add(double x, double y) {
    u.push_back(x);
    v.push_back(y);
  }
  int32_t size() const { return static_cast<int32_t>(u.size()); }
};

double cross(const Outline& o, int32_t a, int32_t b, int32_t c) {
  return (o.u[b] - o.u[a]) * (o.v[c] - o.v[a]) - (o.v[b] - o.v[a]) * (o.u[c] - o.u[a]);
}

bool inside(const Outline& o, double x, double y) {
  bool in = false;
  for (int32_t k = 0, j = o.size() - 1; k < o.size(); j = k++) {
    if ((o.v[k] > y) != (o.v[j] > y) &&
        x < (o.u[j] - o.u[k]) * (y - o.v[k]) / (o.v[j] - o.v[k]) + o.u[k]) {
      in = !in;
    }
  }
  return in;
}

Outline circle(int32_t n) {
  Outline o;
  for (int32_t k = 0; k < n; ++k) o.add(std::cos(2 * kPi * k / n), std::sin(2 * kPi * k / n));
  return o;
}

// A comb: teeth pointing up from a bar, all tips and gaps at the same heights (many equal v,
// many split... merge corners at the gaps), counter-clockwise.
Outline comb(int32_t teeth) {
  Outline o;
  o.add(0, 0);
  o.add(2 * teeth, 0);
  for (int32_t t = teeth - 1; t >= 0; --t) {
    o.add(2 * t + 1.5, 3);
    o.add(2 * t + 1, 1);
    o.add(2 * t + 0.5, 3);
    if (t > 0) o.add(2 * t, 1);
  }
  return o;
}

// Teeth pointing both up and down: split corners at the bottom gaps as well.
Outline doubleComb(int32_t teeth) {
  Outline o;
  for (int32_t t = 0; t < teeth; ++t) {
    o.add(2 * t, -1);
    o.add(2 * t + 1, -3);
  }
  o.add(2 * teeth, -1);
  for (int32_t t = teeth; t > 0; --t) {
    o.add(2 * t, 1);
    o.add(2 * t - 1, 3);
  }
  o.add(0, 1);
  return o;
}

// A star of alternating radii.
Outline star(int32_t tips) {
  Outline o;
  for (int32_t k = 0; k < 2 * tips; ++k) {
    const double r = k % 2 ? 0.3 : 1.0, a = kPi * k / tips;
    o.add(r * std::cos(a), r * std::sin(a));
  }
  return o;
}

// A band wound as a spiral: deep nesting of the sweep status.
Outline spiral(int32_t steps) {
  Outline o;
  for (int32_t k = 0; k < steps; ++k) {
    const double a = 6 * kPi * k / steps, r = 1.6 + a;
    o.add(r * std::cos(a), r * std::sin(a));
  }
  for (int32_t k = steps - 1; k >= 0; --k) {
    const double a = 6 * kPi * k / steps, r = 1 + a;
    o.add(r * std::cos(a), r * std::sin(a));
  }
  return o;
}

// A staircase: horizontal and vertical edges only.
Outline staircase(int32_t steps) {
  Outline o;
  o.add(0, 0);
  for (int32_t s = 0; s < steps; ++s) {
    o.add(s + 1, s);
    o.add(s + 1, s + 1);
  }
  o.add(0, steps);
  return o;
}

struct Case {
  std::string name;
  std::function<Outline()> make;
};

class SweepCover : public ::testing::TestWithParam<Case> {};

TEST_P(SweepCover, TrianglesCoverThePolygonExactly) {
  const Outline o = GetParam().make();
  std::vector<int32_t> tri = {7, 7, 7};  // kept in front of what is appended
  ASSERT_TRUE(qhost::sweepTriangulate(o.u.data(), o.v.data(), o.size(), tri));
  ASSERT_EQ(tri.size(), 3 + 3 * static_cast<size_t>(o.size() - 2));
  EXPECT_EQ(tri[0], 7);
  double area = 0, polygon = 0;
  for (int32_t k = 0; k < o.size(); ++k) polygon += cross(o, 0, k, (k + 1) % o.size());
  for (size_t t = 3; t < tri.size(); t += 3) {
    for (size_t c = 0; c < 3; ++c) ASSERT_TRUE(tri[t + c] >= 0 && tri[t + c] < o.size());
    const double a = cross(o, tri[t], tri[t + 1], tri[t + 2]);
    ASSERT_GE(a, 0) << "triangle " << t / 3 << " is wound clockwise";
    area += a;
    if (a > 1e-9 * std::fabs(polygon) && t % 97 == 3) {
      const double x = (o.u[tri[t]] + o.u[tri[t + 1]] + o.u[tri[t + 2]]) / 3;
      const double y = (o.v[tri[t]] + o.v[tri[t + 1]] + o.v[tri[t + 2]]) / 3;
      EXPECT_TRUE(inside(o, x, y)) << "triangle " << t / 3 << " lies outside";
    }
  }
  EXPECT_NEAR(area, polygon, 1e-9 * polygon);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SweepCover,
                         ::testing::Values(Case{"Triangle", [] { return circle(3); }},
                                           Case{"Circle100k", [] { return circle(100000); }},
                                           Case{"Comb", [] { return comb(50); }},
                                           Case{"DoubleComb", [] { return doubleComb(400); }},
                                           Case{"Star", [] { return star(500); }},
                                           Case{"Spiral", [] { return spiral(3000); }},
                                           Case{"Staircase", [] { return staircase(300); }}),
                         [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

TEST(SweepTriangulation, RefusesPolygonsThatCrossThemselves) {
  Outline bowTie;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 2.0}, {2.0, 0.0}, {0.0, 2.0}}) bowTie.add(x, y);
  Outline clockwise = circle(100);
  std::reverse(clockwise.u.begin(), clockwise.u.end());
  std::reverse(clockwise.v.begin(), clockwise.v.end());
  for (const Outline* o : {&bowTie, &clockwise}) {
    std::vector<int32_t> tri = {1, 2, 3};
    EXPECT_FALSE(qhost::sweepTriangulate(o->u.data(), o->v.data(), o->size(), tri));
    EXPECT_EQ(tri, (std::vector<int32_t>{1, 2, 3}));
  }
}

// A face of 200 000 corners is triangulated by the sweep, and a large face that crosses itself
// still gets its n - 2 triangles (fanned).
TEST(SweepTriangulation, LargeFacesOfAMesh) {
  for (bool crossing : {false, true}) {
    qhost::Mesh mesh;
    const int32_t n = 200000;
    Outline o = doubleComb(n / 4);
    if (crossing) std::swap(o.u[5], o.u[n / 2]);
    for (int32_t k = 0; k < o.size(); ++k) {
      mesh.positions.insert(mesh.positions.end(), {o.u[k], 0.0, -o.v[k]});
      mesh.polygonIndices.push_back(k);
    }
    mesh.polygonCounts = {o.size()};
    qhost::triangulatePolygons(mesh);
    EXPECT_EQ(mesh.triangleCount(), static_cast<uint32_t>(o.size() - 2)) << crossing;
  }
}

}  // namespace
