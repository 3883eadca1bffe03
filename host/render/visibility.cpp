// Hidden lines: the rule, the occluders' corners, and the splitting of lines into runs.
#include "host/render/visibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/mesh/mesh.h"
#include "host/render/occluder_search.h"
#include "host/render/render_threads.h"
#include "host/render/svg_writer.h"
#include "base/thread_setting.h"

namespace qhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

double dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void sub(const double a[3], const double b[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
double length(const double a[3]) { return std::sqrt(dot(a, a)); }

// Squared distance from p to the triangle (a, b, c), by the region of the closest point.
double squaredDistance(const double p[3], const double a[3], const double b[3],
                       const double c[3]) {
  double ab[3], ac[3], ap[3], q[3];
  sub(b, a, ab);
  sub(c, a, ac);
  sub(p, a, ap);
  auto at = [&](double v, double w) {
    for (int k = 0; k < 3; ++k) q[k] = a[k] + v * ab[k] + w * ac[k];
    double d[3];
    sub(p, q, d);
    return dot(d, d);
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return at(0, 0);
  double bp[3];
  sub(p, b, bp);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(1, 0);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  double cp[3];
  sub(p, c, cp);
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

// The unit normal of a triangle of float corners (zero for a triangle without area).
void unitNormal(const float* c, double n[3]) {
  const double e1[3] = {double(c[3]) - c[0], double(c[4]) - c[1], double(c[5]) - c[2]};
  const double e2[3] = {double(c[6]) - c[0], double(c[7]) - c[1], double(c[8]) - c[2]};
  cross(e1, e2, n);
  const double l = length(n);
  for (int k = 0; k < 3; ++k) n[k] = l > 0 ? n[k] / l : 0.0;
}

double squaredDistance(const double p[3], const float* c) {
  const double a[3] = {c[0], c[1], c[2]}, b[3] = {c[3], c[4], c[5]}, d[3] = {c[6], c[7], c[8]};
  return squaredDistance(p, a, b, d);
}

// Whether a corner of triangle a lies within eps of one of the first `corners` corners of b.
bool sharesCorner(const float* a, const float* b, double eps, int corners = 3) {
  for (int i = 0; i < 9; i += 3)
    for (int j = 0; j < 3 * corners; j += 3) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) d2 += (double(a[i + k]) - b[j + k]) * (double(a[i + k]) - b[j + k]);
      if (d2 <= eps * eps) return true;
    }
  return false;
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
  double eye[3], point[3], delta[3];
  double tolerance, cosSmooth;
  mutable Touching on;  // the triangles the point lies on, once onFound
  mutable bool onFound = false;
};

// Whether the surface continues smoothly from `on`, a triangle the point lies on, to
// `neighbour`: their normals less than kSmoothDegrees apart, and `neighbour` sharing a corner
// with `on` or with a triangle that has a corner of `on` for its own.
bool continuesSmoothly(const Sight& sight, const float* on, const float* neighbour,
                       const double neighbourNormal[3]) {
  const double eps = sight.tolerance;
  double m[3];
  unitNormal(on, m);
  if (dot(m, neighbourNormal) < sight.cosSmooth) return false;
  if (sharesCorner(on, neighbour, eps)) return true;
  // The triangles around each corner of `on`: those with a corner there (not those that only
  // touch it, which may belong to another part).
  for (int c = 0; c < 9; c += 3) {
    const double corner[3] = {on[c], on[c + 1], on[c + 2]};
    Touching ring;
    ring.find(*sight.index, corner, eps);
    for (size_t k = 0; k < ring.count; ++k) {
      float around[9];
      sight.index->corners(ring.found[k], around);
      if (sharesCorner(around, on + c, eps, 1) && sharesCorner(around, neighbour, eps)) return true;
    }
  }
  return false;
}

// The rule of visibility.h for one crossing: true when the triangle hides the point.
bool hides(const void* context, uint32_t triangle, double s) {
  const Sight& sight = *static_cast<const Sight*>(context);
  const double eps = sight.tolerance;
  // The crossing lies (1 - s) of the sight line before the point.
  if ((1.0 - s) * length(sight.delta) <= eps) return false;
  float c[9];
  sight.index->corners(triangle, c);
  if (squaredDistance(sight.point, c) <= eps * eps) return false;
  double normal[3];
  unitNormal(c, normal);
  // The triangles the point lies on, found once for all the crossings of its sight line.
  if (!sight.onFound) {
    sight.on.find(*sight.index, sight.point, eps);
    sight.onFound = true;
  }
  for (size_t k = 0; k < sight.on.count; ++k) {
    float on[9];
    sight.index->corners(sight.on.found[k], on);
    if (continuesSmoothly(sight, on, c, normal)) return false;
  }
  return true;
}

Sight sightOf(const OccluderIndex& index, const double eye[3], const double point[3]) {
  Sight s;
  s.index = &index;
  for (int k = 0; k < 3; ++k) {
    s.eye[k] = eye[k];
    s.point[k] = point[k];
    s.delta[k] = point[k] - eye[k];
  }
  s.tolerance = index.tolerance();
  s.cosSmooth = std::cos(kSmoothDegrees * kPi / 180.0);
  return s;
}

}  // namespace

bool segmentCrossing(const double o[3], const double d[3], const float* c, double& s) {
  const double a[3] = {c[0], c[1], c[2]};
  const double e1[3] = {c[3] - a[0], c[4] - a[1], c[5] - a[2]};
  const double e2[3] = {c[6] - a[0], c[7] - a[1], c[8] - a[2]};
  double p[3];
  cross(d, e2, p);
  const double det = dot(e1, p);
  if (det == 0) return false;
  const double inv = 1.0 / det;
  double t[3];
  sub(o, a, t);
  const double u = dot(t, p) * inv;
  if (u < 0 || u > 1) return false;
  double q[3];
  cross(t, e1, q);
  const double v = dot(d, q) * inv;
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

void OccluderIndex::finishGather(const float lo[3], const float hi[3], size_t firstBad) {
  if (firstBad != SIZE_MAX) {
    const size_t mi = size_t(std::upper_bound(meshFirst_.begin(), meshFirst_.end(), firstBad) -
                             meshFirst_.begin()) - 1;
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
  finishGather(all.lo, all.hi, all.bad);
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

bool pointHidden(const OccluderIndex& index, const double eye[3], const double point[3]) {
  const Sight sight = sightOf(index, eye, point);
  return index.crossed(eye, point, hides, &sight);
}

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
      out.push_back(line.points[3 * a + k] + at.t * (line.points[3 * b + k] - line.points[3 * a + k]));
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

// The camera as the SVG projects through it (CameraProjection), with depths of its own for
// the exact cut at the near plane.
struct View {
  View(const LookAt& camera, int width, int height) : projection(camera, width, height) {
    const std::array<float, 16> m = cameraMatrix(camera);
    for (int k = 0; k < 3; ++k) {
      eye[k] = camera.position[k];
      back[k] = m[8 + k];
    }
    nearDist = camera.nearDist;
  }
  double depth(const double p[3]) const {
    const double d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    return -(d[0] * back[0] + d[1] * back[1] + d[2] * back[2]);
  }
  CameraProjection projection;
  double eye[3], back[3], nearDist;
};

// A change along a segment: from fraction t on, the segment is in `state`.
struct Change {
  double t;
  uint8_t state;
};

const double* pointOf(const Polyline3& line, size_t i) { return &line.points[3 * (i % line.pointCount())]; }

uint8_t stateAt(const OccluderIndex& index, const View& view, const double p[3]) {
  if (!(view.depth(p) >= view.nearDist)) return kClipped;
  return pointHidden(index, view.eye, p) ? kHidden : kVisible;
}

// The changes along segment [a, b] whose ends are in states sa and sb: the first at t = 0.
void segmentChanges(const OccluderIndex& index, const View& view, const double a[3],
                    const double b[3], uint8_t sa, uint8_t sb, std::vector<Change>& out) {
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
    double cut = (view.nearDist - da) / (db - da), p[3];
    // Step inwards until the cut point is in front for certain (a few ulps at most).
    const double inward = sa == kClipped ? 1.0 : 0.0;
    for (at(cut, p); !(view.depth(p) >= view.nearDist); at(cut, p))
      cut = std::nextafter(cut, inward);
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
  auto stateOf = [&](double u) {
    double p[3];
    at(tOf(u), p);
    return stateAt(index, view, p);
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
    for (size_t i = begin; i < end; ++i) {
      const size_t l = lineOf(firstPoint, i);
      pointStates[i] = stateAt(index, view, pointOf(lines[l], i - firstPoint[l]));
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
        segmentChanges(index, view, pointOf(line, k), pointOf(line, k + 1), sa, sb, out);
      changeCounts[g] = static_cast<uint32_t>(out.size() - before);
    }
  });
  std::vector<Change> changes;
  for (const std::vector<Change>& c : chunkChanges) changes.insert(changes.end(), c.begin(), c.end());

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
