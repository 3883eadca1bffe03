// Hidden lines: the rule, the occluders' corners, and the splitting of lines into runs.
#include "host/render/visibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/thread_setting.h"
#include "base/vector.h"
#include "host/mesh/mesh.h"
#include "host/render/occluder_search.h"
#include "host/render/render_threads.h"
#include "host/render/svg_writer.h"

namespace qhost {

namespace {

using quillo::QLVector3d;
using quillo::vector3d;

// Squared distance from p to the triangle (a, b, c), by the region of the closest point.
double squaredDistance(const double p[3], const double a[3], const double b[3], const double c[3]) {
  const QLVector3d pv = vector3d(p), av = vector3d(a);
  const QLVector3d ab = vector3d(b) - av, ac = vector3d(c) - av, ap = pv - av;
  auto at = [&](double v, double w) {
    const QLVector3d d = pv - (av + v * ab + w * ac);
    return dot(d, d);
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return at(0, 0);
  const QLVector3d bp = pv - vector3d(b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(1, 0);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  const QLVector3d cp = pv - vector3d(c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(0, 1);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(1 - w, w);
  }
  const double denom = 1.0 / (va + vb + vc);
  return at(vb * denom, vc * denom);
}

double squaredDistance(const double p[3], const float* c) {
  const double a[3] = {c[0], c[1], c[2]}, b[3] = {c[3], c[4], c[5]}, d[3] = {c[6], c[7], c[8]};
  return squaredDistance(p, a, b, d);
}

// Triangles found by OccluderIndex::near that lie within `radius` of a point (at most kMost:
// enough for any vertex of a mesh a line is drawn on; more are left out).
struct Touching {
  static constexpr size_t kMost = 64;
  const OccluderIndex* index = nullptr;
  const double* point = nullptr;
  double radius = 0;
  uint32_t found[kMost];
  size_t count = 0;

  void find(const OccluderIndex& i, const double* p, double r) {
    index = &i, point = p, radius = r, count = 0;
    index->near(point, radius, visit, this);
  }
  static bool visit(const void* context, uint32_t triangle) {
    Touching& t = *const_cast<Touching*>(static_cast<const Touching*>(context));
    float c[9];
    t.index->corners(triangle, c);
    if (squaredDistance(t.point, c) <= t.radius * t.radius) t.found[t.count++] = triangle;
    return t.count == kMost;
  }
};

// One sight line: from the eye to a point of a line.
struct Sight {
  const OccluderIndex* index;
  double eye[3], point[3];
  double delta[3], end[3];  // the segment searched: from the eye to `end`, ε before the point
  double tolerance;
  LineSurface surface;
  mutable Touching on;  // the triangles the point lies on, once onFound
  mutable bool onFound = false;
  mutable double band = 0;              // b at the point, once onFound
  mutable uint32_t hider = UINT32_MAX;  // the triangle found to hide the point
  // For a point between two points of an intersection line: the triangles those lie on, and
  // how near to one of them the point must be for it not to hide the point.
  const Touching* ends[2] = {nullptr, nullptr};
  const Touching* middle = nullptr;  // the triangles the segment's midpoint lies on
  double endReach = 0;

  void findOn() const {
    if (onFound) return;
    on.find(*index, point, tolerance);
    band = tolerance;
    if (surface == LineSurface::Smooth)
      for (size_t k = 0; k < on.count; ++k) band = std::max(band, index->band(on.found[k]));
    onFound = true;
  }
};

// Whether the segment from a to a + d meets the box of a triangle's corners widened by r.
bool segmentNearBox(const double a[3], const double d[3], const float* c, double r) {
  double t0 = 0, t1 = 1;
  for (int k = 0; k < 3; ++k) {
    const double lo = std::min({double(c[k]), double(c[3 + k]), double(c[6 + k])}) - r;
    const double hi = std::max({double(c[k]), double(c[3 + k]), double(c[6 + k])}) + r;
    if (d[k] == 0) {
      if (a[k] < lo || a[k] > hi) return false;
      continue;
    }
    double u = (lo - a[k]) / d[k], v = (hi - a[k]) / d[k];
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (t0 > t1) return false;
  }
  return true;
}

// A sheet of surface: triangles reached across edges from some seeds while their boxes stay
// within `reach` of the segment from `from` to from + delta (at most kSheetTriangles).
struct Sheet {
  uint32_t triangles[kSheetTriangles];
  size_t count = 0;

  bool has(uint32_t t) const {
    for (size_t k = 0; k < count; ++k)
      if (triangles[k] == t) return true;
    return false;
  }
  void seed(const Touching& on) {
    for (size_t k = 0; k < on.count && count < kSheetTriangles; ++k)
      if (!has(on.found[k])) triangles[count++] = on.found[k];
  }
  void grow(const OccluderIndex& index, const double from[3], const double delta[3], double reach) {
    for (size_t next = 0; next < count && count < kSheetTriangles; ++next)
      for (int e = 0; e < 3 && count < kSheetTriangles; ++e) {
        const uint32_t t = index.neighbour(triangles[next], e);
        if (t == UINT32_MAX || has(t)) continue;
        float c[9];
        index.corners(t, c);
        if (segmentNearBox(from, delta, c, reach)) triangles[count++] = t;
      }
  }
};

// Whether the chord from x, where the sight line crosses `triangle`, to the sight's point stays
// within the band of the sheet the point lies on, and `triangle` is of that sheet (the rule of
// visibility.h).
bool chordInBand(const Sight& sight, uint32_t triangle, const double x[3]) {
  const double b = sight.band;
  double d[3];
  quillo::store(vector3d(sight.point) - vector3d(x), d);
  const double chord = quillo::length(vector3d(d));
  if (chord > kLongestChord * b) return false;
  // The sheet: from the triangles the point lies on across edges, while within b of the chord.
  Sheet sheet;
  sheet.seed(sight.on);
  sheet.grow(*sight.index, x, d, b);
  if (!sheet.has(triangle)) return false;
  if (chord <= b) return true;
  // The chord's points b apart (at most 16 between its ends, which lie on the surface).
  const size_t steps = std::min<size_t>(16, size_t(std::ceil(chord / b)));
  for (size_t i = 1; i < steps; ++i) {
    const double f = double(i) / double(steps);
    const double q[3] = {x[0] + f * d[0], x[1] + f * d[1], x[2] + f * d[2]};
    bool within = false;
    for (size_t k = 0; k < sheet.count && !within; ++k) {
      float c[9];
      sight.index->corners(sheet.triangles[k], c);
      within = squaredDistance(q, c) <= b * b;
    }
    if (!within) return false;
  }
  return true;
}

// The rule of visibility.h for one crossing: true when the triangle hides the point.
bool hides(const void* context, uint32_t triangle, double s) {
  const Sight& sight = *static_cast<const Sight*>(context);
  const double eps = sight.tolerance;
  const double x[3] = {sight.eye[0] + s * sight.delta[0], sight.eye[1] + s * sight.delta[1],
                       sight.eye[2] + s * sight.delta[2]};
  const QLVector3d back = vector3d(sight.point) - vector3d(x);
  if (dot(back, back) <= eps * eps) return false;
  float c[9];
  sight.index->corners(triangle, c);
  if (squaredDistance(sight.point, c) <= eps * eps) return false;
  if (sight.surface == LineSurface::Intersection) {
    if (!sight.ends[0] || squaredDistance(sight.point, c) > sight.endReach * sight.endReach)
      return true;
    // A part of a mesh that both ends lie on and the segment's midpoint does not: the segment
    // is a chord across its faces, which do not hide it.
    const uint32_t part = sight.index->part(triangle);
    auto on = [&](const Touching& t) {
      for (size_t k = 0; k < t.count; ++k)
        if (sight.index->part(t.found[k]) == part) return true;
      return false;
    };
    return !(on(*sight.ends[0]) && on(*sight.ends[1]) && !on(*sight.middle));
  }
  if (sight.surface == LineSurface::Facets) return true;
  // The triangles the point lies on and its band, found once for all the crossings of its
  // sight line.
  sight.findOn();
  return !chordInBand(sight, triangle, x);
}

// hides, noting the triangle that does.
bool hidesNoted(const void* context, uint32_t triangle, double s) {
  if (!hides(context, triangle, s)) return false;
  static_cast<const Sight*>(context)->hider = triangle;
  return true;
}

// Whether some crossing hides the sight's point: first the triangle `hint` names (the one that
// hid the point sampled before, which mostly hides this one too), then the search. The answer
// does not depend on the hint; the hint becomes the triangle found.
bool searchHidden(const OccluderIndex& index, const Sight& sight, uint32_t* hint) {
  if (hint && *hint != UINT32_MAX) {
    float c[9];
    index.corners(*hint, c);
    double s;
    if (segmentCrossing(sight.eye, sight.delta, c, s) && hides(&sight, *hint, s)) return true;
  }
  if (!index.crossed(sight.eye, sight.end, hint ? hidesNoted : hides, &sight)) return false;
  if (hint) *hint = sight.hider;
  return true;
}

Sight sightOf(const OccluderIndex& index, const double eye[3], const double point[3],
              LineSurface surface) {
  Sight s;
  s.index = &index;
  s.tolerance = index.tolerance();
  double full[3];
  quillo::store(vector3d(point) - vector3d(eye), full);
  // The sight line is searched up to ε before the point: a crossing nearer never hides it, and
  // the triangles through the point (however many overlap there) are not crossed at all.
  const double l = quillo::length(vector3d(full));
  const double keep = l > s.tolerance ? (l - s.tolerance) / l : 0.0;
  for (int k = 0; k < 3; ++k) {
    s.eye[k] = eye[k];
    s.point[k] = point[k];
    s.delta[k] = keep * full[k];
    s.end[k] = eye[k] + s.delta[k];
  }
  s.surface = surface;
  return s;
}

}  // namespace

bool segmentCrossing(const double o[3], const double d[3], const float* c, double& s) {
  const QLVector3d a = {c[0], c[1], c[2]};
  const QLVector3d e1 = QLVector3d{c[3], c[4], c[5]} - a;
  const QLVector3d e2 = QLVector3d{c[6], c[7], c[8]} - a;
  const QLVector3d dv = vector3d(d);
  const QLVector3d p = cross(dv, e2);
  const double det = dot(e1, p);
  if (det == 0) return false;
  const double inv = 1.0 / det;
  const QLVector3d t = vector3d(o) - a;
  const double u = dot(t, p) * inv;
  if (u < 0 || u > 1) return false;
  const QLVector3d q = cross(t, e1);
  const double v = dot(dv, q) * inv;
  if (v < 0 || u + v > 1) return false;
  s = dot(e2, q) * inv;
  return s >= 0 && s <= 1;
}

unsigned visibilityThreads() {
  static const unsigned threads = quillo::threadSetting();
  return threads;
}

const char* hiddenLinesName(HiddenLines h) {
  switch (h) {
    case HiddenLines::Remove:
      return "remove";
    case HiddenLines::Dashed:
      return "dashed";
    case HiddenLines::Show:
      break;
  }
  return "show";
}

OccluderMesh occluderOf(const Mesh& mesh) {
  OccluderMesh m;
  m.positions = mesh.positions.data();
  m.triangles = mesh.triangles.data();
  m.pointCount = mesh.pointCount();
  m.triangleCount = mesh.triangleCount();
  return m;
}

void OccluderIndex::startGather(const std::vector<OccluderMesh>& meshes) {
  meshes_ = meshes;
  corners_.clear();
  count_ = 0;
  tolerance_ = 0;
  meshFirst_.assign(1, 0);
  for (const OccluderMesh& m : meshes) meshFirst_.push_back(meshFirst_.back() + m.triangleCount);
}

void OccluderIndex::corners(uint32_t k, float out[9]) const {
  if (corners_.size() >= 9 * size_t(k) + 9) {
    std::copy_n(&corners_[9 * size_t(k)], 9, out);
    return;
  }
  copyCorners(k, out);
}

bool OccluderIndex::copyCorners(uint32_t triangle, float* out) const {
  size_t mi = 0;
  while (triangle >= meshFirst_[mi + 1]) ++mi;
  const OccluderMesh& m = meshes_[mi];
  const int32_t* corners = &m.triangles[3 * size_t(triangle - meshFirst_[mi])];
  for (int c = 0; c < 3; ++c)
    if (corners[c] < 0 || uint32_t(corners[c]) >= m.pointCount) return false;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      out[3 * c + k] = static_cast<float>(m.positions[3 * size_t(corners[c]) + k]);
  return true;
}

void OccluderIndex::finishGather(const float lo[3], const float hi[3], size_t firstBad,
                                 unsigned threads) {
  if (firstBad != SIZE_MAX) {
    const size_t mi = size_t(std::upper_bound(meshFirst_.begin(), meshFirst_.end(), firstBad) -
                             meshFirst_.begin()) -
                      1;
    const std::string message = "occluder " + std::to_string(mi) + ": triangle " +
                                std::to_string(firstBad - meshFirst_[mi]) +
                                " names a point out of range (" +
                                std::to_string(meshes_[mi].pointCount) + " points)";
    startGather({});
    throw std::invalid_argument(message);
  }
  count_ = meshFirst_.back();
  if (count_ == 0) return;
  double diagonal2 = 0, largest = 0;
  for (int k = 0; k < 3; ++k) {
    lo_[k] = lo[k];
    hi_[k] = hi[k];
    diagonal2 += (double(hi[k]) - lo[k]) * (double(hi[k]) - lo[k]);
    largest = std::max({largest, std::fabs(double(lo[k])), std::fabs(double(hi[k]))});
  }
  tolerance_ = kToleranceScale * std::max(std::sqrt(diagonal2), largest);
  findSurface(threads);
}

double OccluderIndex::band(uint32_t k) const {
  const uint32_t* p = &trianglePoints_[3 * size_t(k)];
  return std::max({double(bands_[p[0]]), double(bands_[p[1]]), double(bands_[p[2]])});
}

void OccluderIndex::findSurface(unsigned threads) {
  const size_t n = count_;
  pointFirst_.assign(1, 0);
  for (const OccluderMesh& m : meshes_) pointFirst_.push_back(pointFirst_.back() + m.pointCount);
  const uint32_t points = pointFirst_.back();
  // The triangles' points through the meshes; their neighbours stay when these are the last
  // build's.
  bool same = trianglePoints_.size() == 3 * n && pointStart_.size() == size_t(points) + 1;
  trianglePoints_.resize(3 * n);
  std::vector<uint8_t> changed(size_t(threads) * 4 + 1, 0);
  forChunks(meshFirst_.size() - 1, 1, 1, [&](size_t, size_t begin, size_t end) {
    for (size_t mi = begin; mi < end; ++mi) {
      const OccluderMesh& m = meshes_[mi];
      const uint32_t first = meshFirst_[mi], offset = pointFirst_[mi];
      forChunks(m.triangleCount, threads, 16384, [&](size_t chunk, size_t b, size_t e) {
        bool differs = false;
        for (size_t t = b; t < e; ++t)
          for (int c = 0; c < 3; ++c) {
            const uint32_t p = offset + uint32_t(m.triangles[3 * t + size_t(c)]);
            uint32_t& to = trianglePoints_[3 * (first + t) + size_t(c)];
            differs |= to != p;
            to = p;
          }
        if (differs) changed[chunk] = 1;
      });
    }
  });
  for (uint8_t c : changed) same = same && !c;
  if (!same) {
    pointStart_.assign(size_t(points) + 1, 0);
    for (uint32_t p : trianglePoints_) ++pointStart_[p + 1];
    for (size_t p = 0; p < points; ++p) pointStart_[p + 1] += pointStart_[p];
    pointTriangles_.resize(3 * n);
    std::vector<uint32_t> fill(pointStart_.begin(), pointStart_.end() - 1);
    for (size_t i = 0; i < 3 * n; ++i)
      pointTriangles_[fill[trianglePoints_[i]]++] = uint32_t(i / 3);
    neighbours_.resize(3 * n);
    parts_.resize(n);
    forChunks(n, threads, 16384, [&](size_t, size_t begin, size_t end) {
      for (size_t t = begin; t < end; ++t)
        for (int e = 0; e < 3; ++e) {
          const uint32_t a = trianglePoints_[3 * t + size_t(e)];
          const uint32_t b = trianglePoints_[3 * t + size_t((e + 1) % 3)];
          // The triangles on edge a-b, from the shorter list of its ends, in index order: the
          // next after t names its neighbour, round the edge.
          const uint32_t from =
              pointStart_[a + 1] - pointStart_[a] <= pointStart_[b + 1] - pointStart_[b] ? a : b;
          const uint32_t other = from == a ? b : a;
          uint32_t after = UINT32_MAX, lowest = UINT32_MAX;
          for (uint32_t i = pointStart_[from]; i < pointStart_[from + 1]; ++i) {
            const uint32_t u = pointTriangles_[i];
            if (u == t) continue;
            const uint32_t* q = &trianglePoints_[3 * size_t(u)];
            if (q[0] != other && q[1] != other && q[2] != other) continue;
            if (u > t && u < after) after = u;
            lowest = std::min(lowest, u);
          }
          neighbours_[3 * t + size_t(e)] = after != UINT32_MAX ? after : lowest;
        }
    });
  }
  // The parts: triangles joined through edges, each labelled by its lowest triangle.
  if (!same) {
    for (size_t t = 0; t < n; ++t) parts_[t] = uint32_t(t);
    auto root = [&](uint32_t t) {
      while (parts_[t] != t) t = parts_[t] = parts_[parts_[t]];
      return t;
    };
    for (size_t t = 0; t < n; ++t)
      for (int e = 0; e < 3; ++e) {
        const uint32_t u = neighbours_[3 * t + size_t(e)];
        if (u == UINT32_MAX) continue;
        const uint32_t a = root(uint32_t(t)), b = root(u);
        if (a != b) parts_[std::max(a, b)] = std::min(a, b);
      }
    for (size_t t = 0; t < n; ++t) parts_[t] = root(uint32_t(t));
  }
  // The point normals (the sum of the area-weighted normals of their triangles) and the band of
  // each point: four times the largest sagitta of its edges.
  auto position = [&](uint32_t p, double out[3]) {
    size_t mi =
        size_t(std::upper_bound(pointFirst_.begin(), pointFirst_.end(), p) - pointFirst_.begin()) -
        1;
    const double* q = &meshes_[mi].positions[3 * size_t(p - pointFirst_[mi])];
    for (int k = 0; k < 3; ++k) out[k] = q[k];
  };
  std::vector<float> normals(3 * size_t(points));
  forChunks(points, threads, 16384, [&](size_t, size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      double sum[3] = {0, 0, 0};
      for (uint32_t i = pointStart_[p]; i < pointStart_[p + 1]; ++i) {
        const uint32_t* q = &trianglePoints_[3 * size_t(pointTriangles_[i])];
        double a[3], b[3], c[3];
        position(q[0], a), position(q[1], b), position(q[2], c);
        const QLVector3d av = vector3d(a);
        const QLVector3d f = cross(vector3d(b) - av, vector3d(c) - av);
        sum[0] += f.x, sum[1] += f.y, sum[2] += f.z;
      }
      const double l = quillo::length(vector3d(sum));
      for (int k = 0; k < 3; ++k) normals[3 * p + size_t(k)] = l > 0 ? float(sum[k] / l) : 0.0f;
    }
  });
  bands_.resize(points);
  forChunks(points, threads, 16384, [&](size_t, size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      double here[3], largest = 0;
      position(uint32_t(p), here);
      // The normals in double, exactly: each product is the float's times the double's.
      auto normal = [&normals](size_t at) {
        const float* f = &normals[3 * at];
        return QLVector3d{f[0], f[1], f[2]};
      };
      const QLVector3d np = normal(p);
      for (uint32_t i = pointStart_[p]; i < pointStart_[p + 1]; ++i) {
        const uint32_t* q = &trianglePoints_[3 * size_t(pointTriangles_[i])];
        for (int c = 0; c < 3; ++c) {
          if (q[c] == p) continue;
          double there[3];
          position(q[c], there);
          const QLVector3d d = vector3d(there) - vector3d(here);
          const double sagitta =
              (std::fabs(dot(np, d)) + std::fabs(dot(normal(size_t(q[c])), d))) / 8;
          largest = std::max(largest, sagitta);
        }
      }
      bands_[p] = float(kBandSagittas * largest);
    }
  });
}

void OccluderIndex::gather(const std::vector<OccluderMesh>& meshes, unsigned threads) {
  startGather(meshes);
  const size_t n = meshFirst_.back();
  corners_.resize(9 * n);
  std::vector<GatherExtent> extents(size_t(threads) * 4 + 1);
  forChunks(n, threads, 16384, [&](size_t chunk, size_t begin, size_t end) {
    GatherExtent e;  // stored once: the chunks' extents share cache lines
    for (size_t t = begin; t < end; ++t) {
      float* c = &corners_[9 * t];
      if (!copyCorners(uint32_t(t), c)) {
        e.bad = std::min(e.bad, t);
        continue;
      }
      e.add(c);
    }
    extents[chunk] = e;
  });
  GatherExtent all;
  for (const GatherExtent& e : extents) all.add(e);
  finishGather(all.lo, all.hi, all.bad, threads);
}

std::unique_ptr<OccluderIndex> makeOccluderIndex(OccluderSearch search) {
  return search == OccluderSearch::Embree ? makeEmbreeIndex() : makeTreeIndex();
}

std::unique_ptr<OccluderIndex> buildOccluderIndex(const std::vector<OccluderMesh>& meshes,
                                                  OccluderSearch search, unsigned threads) {
  std::unique_ptr<OccluderIndex> index = makeOccluderIndex(search);
  index->build(meshes, threads);
  return index;
}

bool pointHidden(const OccluderIndex& index, const double eye[3], const double point[3],
                 LineSurface surface) {
  const Sight sight = sightOf(index, eye, point, surface);
  return index.crossed(eye, sight.end, hides, &sight);
}

namespace {

// pointHidden for a point of the segment between line points a and b of an intersection line,
// given the triangles they lie on.
bool segmentPointHidden(const OccluderIndex& index, const double eye[3], const double point[3],
                        const Touching* a, const Touching* b, const Touching* middle,
                        uint32_t* hint) {
  Sight sight = sightOf(index, eye, point, LineSurface::Intersection);
  sight.ends[0] = a, sight.ends[1] = b;
  sight.middle = middle;
  sight.endReach = quillo::length(vector3d(a->point) - vector3d(b->point));
  return searchHidden(index, sight, hint);
}

}  // namespace

size_t Polyline3::segmentCount() const {
  const size_t n = pointCount();
  if (n < 2) return n;  // a dot is one segment of no length
  return closed ? n : n - 1;
}

std::vector<double> runPoints(const Polyline3& line, const LineRun& run) {
  std::vector<double> out;
  const size_t n = line.pointCount();
  if (n == 0) return out;
  auto place = [&](const LinePlace& at) {
    const size_t a = at.segment % n, b = (at.segment + 1) % n;
    for (int k = 0; k < 3; ++k)
      out.push_back(line.points[3 * a + k] +
                    at.t * (line.points[3 * b + k] - line.points[3 * a + k]));
  };
  auto vertex = [&](size_t i) {
    for (int k = 0; k < 3; ++k) out.push_back(line.points[3 * (i % n) + k]);
  };
  if (run.loop) {
    for (size_t i = 0; i <= n; ++i) vertex(i);
    return out;
  }
  place(run.from);
  const size_t segments = std::max<size_t>(1, line.segmentCount());
  // The points after `from` up to `to`: the ends of the segments from from.segment on.
  size_t segment = run.from.segment;
  size_t steps = (run.to.segment + segments - run.from.segment) % segments;
  if (steps == 0 && run.to.t < run.from.t) steps = segments;  // once round a closed line
  for (size_t k = 0; k < steps; ++k) vertex(++segment);
  place(run.to);
  return out;
}

namespace {

enum State : uint8_t { kVisible = 0, kHidden = 1, kClipped = 2 };

// The camera as the SVG projects through it (CameraProjection), whose depths and near-plane
// rule make the exact cut at the near plane, and the eye the sight lines start from.
struct View {
  View(const LookAt& camera, int width, int height) : projection(camera, width, height) {
    for (int k = 0; k < 3; ++k) eye[k] = camera.position[k];
  }
  double depth(const double p[3]) const { return projection.depth(p); }
  bool inFront(const double p[3]) const { return projection.inFront(depth(p)); }
  CameraProjection projection;
  double eye[3];
};

// A change along a segment: from fraction t on, the segment is in `state`.
struct Change {
  double t;
  uint8_t state;
};

const double* pointOf(const Polyline3& line, size_t i) {
  return &line.points[3 * (i % line.pointCount())];
}

// The state of a point; `hint` as searchHidden's.
uint8_t stateAt(const OccluderIndex& index, const View& view, const double p[3],
                LineSurface surface, uint32_t* hint, const Touching* ends = nullptr) {
  if (!view.inFront(p)) return kClipped;
  if (ends)
    return segmentPointHidden(index, view.eye, p, &ends[0], &ends[1], &ends[2], hint) ? kHidden
                                                                                      : kVisible;
  return searchHidden(index, sightOf(index, view.eye, p, surface), hint) ? kHidden : kVisible;
}

// The changes along segment [a, b] whose ends are in states sa and sb: the first at t = 0.
void segmentChanges(const OccluderIndex& index, const View& view, LineSurface surface,
                    const double a[3], const double b[3], uint8_t sa, uint8_t sb,
                    std::vector<Change>& out) {
  const double da = view.depth(a), db = view.depth(b);
  auto at = [&](double t, double p[3]) {
    for (int k = 0; k < 3; ++k) p[k] = a[k] + t * (b[k] - a[k]);
  };
  // The part in front of the near plane, [t0, t1]; its ends exactly on the plane where it is cut.
  double t0 = 0, t1 = 1;
  if (sa == kClipped || sb == kClipped) {
    if (sa == kClipped && sb == kClipped) {
      out.push_back({0, kClipped});
      return;
    }
    double cut = (view.projection.nearDistance() - da) / (db - da), p[3];
    // Step inwards until the cut point is in front for certain (a few ulps at most).
    const double inward = sa == kClipped ? 1.0 : 0.0;
    for (at(cut, p); !view.inFront(p); at(cut, p)) cut = std::nextafter(cut, inward);
    (sa == kClipped ? t0 : t1) = cut;
  }
  double pa[3], pb[3];
  at(t0, pa);
  at(t1, pb);
  const double dA = view.depth(pa), dB = view.depth(pb);
  double xa, ya, xb, yb, unused;
  view.projection.project(pa, xa, ya, unused);
  view.projection.project(pb, xb, yb, unused);
  const double pixels = std::hypot(xb - xa, yb - ya);
  // u runs evenly across the picture from pa to pb; t is where it lands on the segment.
  auto tOf = [&](double u) {
    const double w = u * dA / (u * dA + (1 - u) * dB);
    return t0 + (t1 - t0) * w;
  };
  // An intersection line between two of its points runs where two surfaces cross, cutting the
  // corners of their facets: the triangles its ends lie on do not hide it where it runs along
  // them.
  Touching ends[3];  // a, b and the midpoint
  const double middle[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
  if (surface == LineSurface::Intersection) {
    ends[0].find(index, a, index.tolerance());
    ends[1].find(index, b, index.tolerance());
    ends[2].find(index, middle, index.tolerance());
  }
  uint32_t hint = UINT32_MAX;
  auto stateOf = [&](double u) {
    double p[3];
    at(tOf(u), p);
    return stateAt(index, view, p, surface, &hint,
                   surface == LineSurface::Intersection ? ends : nullptr);
  };
  if (t0 > 0) out.push_back({0, kClipped});
  const size_t samples = std::max<size_t>(1, size_t(std::ceil(pixels / kSampleSpacing)));
  uint8_t previous = t0 > 0 ? stateOf(0) : sa;
  out.push_back({t0, previous});
  for (size_t i = 1; i <= samples; ++i) {
    const double u = double(i) / double(samples);
    const uint8_t here = i == samples && t1 == 1 ? sb : stateOf(u);
    if (here != previous) {
      double lo = double(i - 1) / double(samples), hi = u;
      while ((hi - lo) * pixels > kPlacement) {
        const double mid = 0.5 * (lo + hi);
        (stateOf(mid) == previous ? lo : hi) = mid;
      }
      out.push_back({tOf(0.5 * (lo + hi)), here});
      previous = here;
    }
  }
  if (t1 < 1) out.push_back({t1, kClipped});
}

// Length of a run in the picture.
double pixelLength(const Polyline3& line, const View& view, const LineRun& run) {
  const std::vector<double> points = runPoints(line, run);
  double total = 0, x0 = 0, y0 = 0;
  for (size_t i = 0; i < points.size() / 3; ++i) {
    double x, y, depth;
    if (!view.projection.project(&points[3 * i], x, y, depth)) return INFINITY;  // not short
    if (i > 0) total += std::hypot(x - x0, y - y0);
    x0 = x, y0 = y;
  }
  return total;
}

// A run shorter than kPlacement in the picture cannot be told from the change that starts it:
// it joins the runs it touches (it does not reach the other state of the line for certain).
// Where it would join two runs, they become one.
void joinShortRuns(const Polyline3& line, const View& view, std::vector<LineRun>& runs) {
  for (size_t k = 0; k < runs.size() && runs.size() > 1;) {
    if (pixelLength(line, view, runs[k]) >= kPlacement) {
      ++k;
      continue;
    }
    const bool before = k > 0 && runs[k - 1].to == runs[k].from;
    const bool after = k + 1 < runs.size() && runs[k].to == runs[k + 1].from;
    if (before && after) {
      runs[k - 1].to = runs[k + 1].to;
      runs.erase(runs.begin() + long(k), runs.begin() + long(k) + 2);
    } else if (before) {
      runs[k - 1].to = runs[k].to;
      runs.erase(runs.begin() + long(k));
    } else if (after) {
      runs[k + 1].from = runs[k].from;
      runs.erase(runs.begin() + long(k));
    } else {
      ++k;
    }
  }
}

}  // namespace

std::vector<std::vector<LineRun>> lineRuns(const OccluderIndex& index,
                                           const std::vector<Polyline3>& lines,
                                           const LookAt& camera, int width, int height,
                                           unsigned threads) {
  if (threads == 0) threads = visibilityThreads();
  const View view(camera, width, height);
  // Every point of every line, then every segment, numbered through the lines.
  std::vector<size_t> firstPoint(lines.size() + 1, 0), firstSegment(lines.size() + 1, 0);
  for (size_t l = 0; l < lines.size(); ++l) {
    firstPoint[l + 1] = firstPoint[l] + lines[l].pointCount();
    firstSegment[l + 1] = firstSegment[l] + lines[l].segmentCount();
  }
  auto lineOf = [](const std::vector<size_t>& first, size_t i) {
    return size_t(std::upper_bound(first.begin(), first.end(), i) - first.begin() - 1);
  };
  std::vector<uint8_t> pointStates(firstPoint.back());
  forChunks(pointStates.size(), threads, 64, [&](size_t, size_t begin, size_t end) {
    uint32_t hint = UINT32_MAX;
    for (size_t i = begin; i < end; ++i) {
      const size_t l = lineOf(firstPoint, i);
      pointStates[i] =
          stateAt(index, view, pointOf(lines[l], i - firstPoint[l]), lines[l].surface, &hint);
    }
  });
  const size_t segmentTotal = firstSegment.back();
  std::vector<std::vector<Change>> chunkChanges(size_t(threads) * 4 + 1);
  std::vector<uint32_t> changeCounts(segmentTotal);
  forChunks(segmentTotal, threads, 16, [&](size_t chunk, size_t begin, size_t end) {
    std::vector<Change>& out = chunkChanges[chunk];
    for (size_t g = begin; g < end; ++g) {
      const size_t l = lineOf(firstSegment, g), k = g - firstSegment[l];
      const Polyline3& line = lines[l];
      const size_t n = line.pointCount();
      const size_t before = out.size();
      const uint8_t sa = pointStates[firstPoint[l] + k % n];
      const uint8_t sb = pointStates[firstPoint[l] + (k + 1) % n];
      if (n == 1)
        out.push_back({0, sa});
      else
        segmentChanges(index, view, line.surface, pointOf(line, k), pointOf(line, k + 1), sa, sb,
                       out);
      changeCounts[g] = static_cast<uint32_t>(out.size() - before);
    }
  });
  std::vector<Change> changes;
  for (const std::vector<Change>& c : chunkChanges)
    changes.insert(changes.end(), c.begin(), c.end());

  std::vector<std::vector<LineRun>> result(lines.size());
  size_t next = 0;  // the next change of `changes`
  for (size_t l = 0; l < lines.size(); ++l) {
    std::vector<LineRun>& runs = result[l];
    const size_t segments = lines[l].segmentCount();
    uint8_t current = kClipped;
    LineRun run;
    for (size_t k = 0; k < segments; ++k) {
      const uint32_t count = changeCounts[firstSegment[l] + k];
      for (uint32_t j = 0; j < count; ++j, ++next) {
        const Change& c = changes[next];
        if (c.state == current) continue;
        const LinePlace place{static_cast<uint32_t>(k), c.t};
        if (current != kClipped) {
          run.to = place;
          runs.push_back(run);
        }
        current = c.state;
        run = LineRun{};
        run.from = place;
        run.hidden = current == kHidden;
      }
    }
    if (current != kClipped) {
      run.to = {static_cast<uint32_t>(segments == 0 ? 0 : segments - 1),
                lines[l].pointCount() == 1 ? 0.0 : 1.0};
      runs.push_back(run);
    }
    joinShortRuns(lines[l], view, runs);
    if (!lines[l].closed || lines[l].pointCount() < 2 || runs.empty()) continue;
    const LineRun& first = runs.front();
    const bool startsAtStart = first.from.segment == 0 && first.from.t == 0;
    const bool endsAtEnd = runs.back().to.segment + 1 == segments && runs.back().to.t == 1;
    if (!startsAtStart || !endsAtEnd || first.hidden != runs.back().hidden) continue;
    if (runs.size() == 1) {
      runs.front().loop = true;
    } else {
      runs.back().to = first.to;
      runs.erase(runs.begin());
    }
  }
  return result;
}

}  // namespace qhost
