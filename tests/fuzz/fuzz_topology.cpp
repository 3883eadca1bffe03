// Fuzz target: topology build, refreshes, feature passes and chaining on hostile meshes.
//
// The bytes decode into a mesh that keeps the host's promises (indices in range, counts that
// add up) but is otherwise as awkward as the fuzzer likes: edges shared by three or more
// triangles, duplicate and self-loop segments, isolated points, degenerate and zero-area
// triangles, huge and tiny coordinates (never NaN), up to eight sub-geometries. The mesh is
// built, refreshed, culled with a camera, run through every pass, and chained for every line
// type; the line sets must stay consistent. One input in a few gives an inconsistent mesh
// instead, which the build must refuse, after which every pass must run on the empty geometry.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lines/line_set.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quillo;

// Coordinates: a small integer times one of these scales, so that points coincide, lie on
// lines and planes, or sit far apart in magnitude.
constexpr double kScales[] = {0.0, 1.0, 0.5, 1e-3, 1e-7, 1e-20, 1e-38, 1e3, 1e7, 1e18, 1e30};

double coordinate(FuzzedDataProvider& in) {
  const double scale = in.PickValueInArray(kScales);
  return scale * static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 4));
}

float hostileFloat(FuzzedDataProvider& in) {
  static constexpr float kValues[] = {0.0f,  1e-30f, 1e-6f, 0.1f,   0.5f, 1.0f,  3.0f,
                                      -1.0f, -0.5f,  90.0f, 179.0f, 1e6f, 1e30f, 3.4e38f};
  return in.PickValueInArray(kValues);
}

// A host mesh: positions, segments, triangles, polygons and sub-geometry counts.
struct FuzzMesh {
  std::vector<double> positions;
  std::vector<int32_t> segments, triangles, polygonCounts, polygonIndices;
  std::vector<QLSubGeometryCounts> subs;

  QLMeshArrays arrays() const {
    QLMeshArrays m;
    m.pointCount = static_cast<uint32_t>(positions.size() / 3);
    m.positions = positions.data();
    m.segmentCount = static_cast<uint32_t>(segments.size() / 2);
    m.segments = segments.data();
    m.triangleCount = static_cast<uint32_t>(triangles.size() / 3);
    m.triangles = triangles.data();
    m.polygonCount = static_cast<uint32_t>(polygonCounts.size());
    m.polygonCounts = polygonCounts.data();
    m.polygonIndexCount = static_cast<uint32_t>(polygonIndices.size());
    m.polygonIndices = polygonIndices.data();
    m.subGeometryCount = static_cast<uint32_t>(subs.size());
    m.subGeometries = subs.data();
    return m;
  }
};

// One part: points [base, base + n) and the elements that use them (or, with `crossParts`,
// any point of the mesh so far).
void decodePart(FuzzedDataProvider& in, FuzzMesh& m, bool crossParts, QLSubGeometryCounts& sub) {
  const uint32_t base = static_cast<uint32_t>(m.positions.size() / 3);
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 24);
  for (uint32_t i = 0; i < 3 * n; ++i) m.positions.push_back(coordinate(in));
  sub.pointCount = n;
  if (n == 0) return;
  const uint32_t lo = crossParts ? 0 : base;
  const uint32_t hi = base + n - 1;
  auto point = [&] { return static_cast<int32_t>(in.ConsumeIntegralInRange<uint32_t>(lo, hi)); };

  const size_t triangleStart = m.triangles.size();
  const uint32_t triangles = in.ConsumeIntegralInRange<uint32_t>(0, 32);
  for (uint32_t t = 0; t < triangles; ++t) {
    // Often reuse two corners of an earlier triangle: edges with three or more triangles.
    const size_t have = (m.triangles.size() - triangleStart) / 3;
    if (have > 0 && in.ConsumeBool()) {
      const size_t from = triangleStart + 3 * in.ConsumeIntegralInRange<size_t>(0, have - 1);
      m.triangles.push_back(m.triangles[from]);
      m.triangles.push_back(m.triangles[from + 1]);
    } else {
      m.triangles.push_back(point());
      m.triangles.push_back(point());
    }
    m.triangles.push_back(point());
  }
  sub.triangleCount = triangles;

  // Segments: the triangles' edges, some twice, and random ones (self-loops included).
  uint32_t segments = 0;
  for (size_t t = triangleStart; t < m.triangles.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const uint8_t mode = in.ConsumeIntegralInRange<uint8_t>(0, 3);
      for (int copy = 0; copy < (mode == 3 ? 2 : mode == 0 ? 0 : 1); ++copy) {
        m.segments.push_back(m.triangles[t + k]);
        m.segments.push_back(m.triangles[t + (k + 1) % 3]);
        ++segments;
      }
    }
  }
  const uint32_t loose = in.ConsumeIntegralInRange<uint32_t>(0, 8);
  for (uint32_t s = 0; s < loose; ++s) {
    m.segments.push_back(point());
    m.segments.push_back(point());
    ++segments;
  }
  sub.segmentCount = segments;

  // Polygons: the triangles, or random polygons of 0 to 6 points.
  if (in.ConsumeBool()) {
    for (size_t t = triangleStart; t < m.triangles.size(); t += 3) {
      m.polygonCounts.push_back(3);
      for (int k = 0; k < 3; ++k) m.polygonIndices.push_back(m.triangles[t + k]);
    }
  } else {
    const uint32_t polygons = in.ConsumeIntegralInRange<uint32_t>(0, 12);
    for (uint32_t p = 0; p < polygons; ++p) {
      const int32_t corners = in.ConsumeIntegralInRange<int32_t>(0, 6);
      m.polygonCounts.push_back(corners);
      for (int32_t k = 0; k < corners; ++k) m.polygonIndices.push_back(point());
    }
  }
}

FuzzMesh decodeMesh(FuzzedDataProvider& in) {
  FuzzMesh m;
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(0, 8);
  const bool crossParts = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
  for (uint32_t p = 0; p < (parts == 0 ? 1 : parts); ++p) {
    QLSubGeometryCounts sub;
    decodePart(in, m, crossParts, sub);
    m.subs.push_back(sub);
  }
  if (parts == 0) m.subs.clear();  // one piece
  // Spare polygon indices beyond what the counts use.
  for (uint32_t i = in.ConsumeIntegralInRange<uint32_t>(0, 2); i > 0 && !m.positions.empty(); --i)
    m.polygonIndices.push_back(0);
  return m;
}

// Breaks one promise: an index out of range, counts beyond the index list, or sub-geometry
// counts that do not add up.
void breakMesh(FuzzedDataProvider& in, FuzzMesh& m) {
  const int32_t points = static_cast<int32_t>(m.positions.size() / 3);
  const int32_t outside = in.ConsumeBool() ? -1 - in.ConsumeIntegral<uint8_t>() : points;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      m.segments.push_back(0);
      m.segments.push_back(outside);
      break;
    case 1:
      m.triangles.insert(m.triangles.end(), {0, 0, outside});
      break;
    case 2: {
      // The new polygon's indices follow those the counts use, before any spare ones.
      size_t used = 0;
      for (int32_t c : m.polygonCounts) used += static_cast<size_t>(c);
      m.polygonCounts.push_back(3);
      m.polygonIndices.insert(m.polygonIndices.begin() + used, {0, outside, 0});
      break;
    }
    case 3:
      m.polygonCounts.push_back(static_cast<int32_t>(m.polygonIndices.size()) + 1);
      break;
    default:
      // One point more than the mesh has.
      m.subs.push_back({static_cast<uint32_t>(points) + 1, 0, 0});
      return;
  }
  // Keep the sub-geometry counts adding up: only the index is out of range.
  if (!m.subs.empty()) {
    uint32_t segments = 0, triangles = 0;
    for (const QLSubGeometryCounts& s : m.subs)
      segments += s.segmentCount, triangles += s.triangleCount;
    m.subs.back().segmentCount += static_cast<uint32_t>(m.segments.size() / 2) - segments;
    m.subs.back().triangleCount += static_cast<uint32_t>(m.triangles.size() / 3) - triangles;
  }
}

void setCamera(FuzzedDataProvider& in, QLCamera& camera) {
  // Rotation rows from a quaternion of small integers (possibly zero), then a position.
  float q[4];
  for (float& c : q) c = static_cast<float>(in.ConsumeIntegralInRange<int>(-2, 2));
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  float m[16] = {1 - 2 * (y * y + z * z),
                 2 * (x * y + w * z),
                 2 * (x * z - w * y),
                 0,
                 2 * (x * y - w * z),
                 1 - 2 * (x * x + z * z),
                 2 * (y * z + w * x),
                 0,
                 2 * (x * z + w * y),
                 2 * (y * z - w * x),
                 1 - 2 * (x * x + y * y),
                 0,
                 static_cast<float>(coordinate(in)),
                 static_cast<float>(coordinate(in)),
                 static_cast<float>(coordinate(in)),
                 1};
  camera.set(m, hostileFloat(in), hostileFloat(in), hostileFloat(in), hostileFloat(in));
}

// Sum of the lines' point counts, and the per-line promises of a build of `type`.
void checkBuild(QLLineSet& set, int32_t type, size_t linesBefore, int32_t pointsBefore,
                size_t listed, size_t flagged) {
  int64_t total = 0;
  for (const QLLine* line : set.lines) total += line->points.size();
  QUILLO_FUZZ_CHECK(total == set.pointCount, "pointCount differs from the lines' points");
  QUILLO_FUZZ_CHECK(set.pointCount >= pointsBefore, "a build removed points of earlier lines");
  // A walk gives one point per flagged edge it takes (listed or not), and a listed start edge
  // inside a chain one more.
  QUILLO_FUZZ_CHECK(set.pointCount - pointsBefore <= static_cast<int64_t>(listed + flagged),
                    "more points than the family's edges can give");
  int32_t subline = 0;
  for (size_t i = linesBefore; i < set.lines.size(); ++i, ++subline) {
    const QLLine& line = *set.lines[i];
    QUILLO_FUZZ_CHECK(!line.points.empty(), "a built line has no point");
    QUILLO_FUZZ_CHECK(line.lineId == type && line.sublineId == subline,
                      "line ids are not the build's");
    QUILLO_FUZZ_CHECK(type >= 0 || !line.closed, "a line of a negative type is closed");
    for (const QLLinePoint* p : line.points) {
      QUILLO_FUZZ_CHECK(p->lineId == type && p->sublineId == subline,
                        "point ids are not the line's");
      QUILLO_FUZZ_CHECK(p->radius == set.width, "point radius is not the set's width");
    }
  }
}

// Edges whose flag for the family of `type` is set, on the family list or off it.
size_t flaggedEdges(const QLGeometry& g, int32_t type) {
  size_t n = 0;
  for (const QLEdge* e : g.edges) {
    const uint8_t flag = type == kLineIntersection ? e->isIntersection
                         : type == kLineCluster    ? e->inCluster
                         : type == kLineBoundary   ? e->isBoundary
                         : type == kLineCrease     ? e->isCrease
                                                   : e->isSilhouette;
    n += flag != 0;
  }
  return n;
}

void buildFamily(QLLineSet& set, int32_t type) {
  const size_t lines = set.lines.size();
  const int32_t points = set.pointCount;
  const size_t listed = set.geometry ? familyEdges(*set.geometry, type).size() : 0;
  const size_t flagged = set.geometry && type >= kLineIntersection ? flaggedEdges(*set.geometry, type) : 0;
  set.build(type);
  checkBuild(set, type, lines, points, listed, flagged);
}

void runPasses(FuzzedDataProvider& in, QLGeometry& g, const FuzzMesh& mesh) {
  const QLMeshArrays arrays = mesh.arrays();
  g.updateNormals(arrays, nullptr);

  QLCamera camera;
  setCamera(in, camera);
  g.viewPosition = camera.position;
  if (in.ConsumeBool()) g.cull(camera);
  QUILLO_FUZZ_CHECK(g.visibleEdges.size() <= g.edges.size(), "more visible edges than edges");
  QUILLO_FUZZ_CHECK(g.visiblePoints.size() <= g.points.size(), "more visible points than points");
  g.updateNormals(arrays, nullptr);

  QLLineSet set;
  set.geometry = &g;
  set.width = hostileFloat(in);
  set.extend = in.ConsumeBool() ? hostileFloat(in) : 0.0f;
  set.filterDistance = in.ConsumeBool() ? hostileFloat(in) : 0.0f;
  set.smoothSilhouette = in.ConsumeBool();

  // Silhouettes of up to three view points, through the node's own collection, and once by
  // hand over the visible edges.
  const uint32_t views = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  for (uint32_t v = 0; v < views; ++v) {
    QLVector3 p{static_cast<float>(coordinate(in)), static_cast<float>(coordinate(in)),
                static_cast<float>(coordinate(in))};
    set.viewPoints.push_back(p);
    if (in.ConsumeBool()) set.viewBiases.push_back(hostileFloat(in));
  }
  for (uint32_t v = 0; v < views + 1; ++v) {
    set.collectSilhouetteEdges(v);
    buildFamily(set, static_cast<int32_t>(v));
  }
  {
    const QLVector3 viewPoint = camera.position;
    g.computePointFacing(viewPoint, hostileFloat(in));
    g.silhouetteEdges.clear();
    for (QLEdge* e : g.visibleEdges) {
      e->isSilhouette = 0;
      if (g.testSilhouette(*e, viewPoint, set.smoothSilhouette ? 1 : 0)) {
        QUILLO_FUZZ_CHECK(!(e->t < 0.0f || e->t > 1.0f), "silhouette point off its edge");
        g.silhouetteEdges.push_back(e);
      }
    }
    buildFamily(set, 0);
  }

  g.markCreaseEdges(hostileFloat(in));
  buildFamily(set, kLineCrease);
  buildFamily(set, kLineBoundary);
  g.clusterEdges.clear();
  for (QLEdge* e : g.edges) {
    e->inCluster = in.ConsumeBool();
    if (e->inCluster) g.clusterEdges.push_back(e);
  }
  buildFamily(set, kLineCluster);
  g.markIntersectionEdges();
  buildFamily(set, kLineIntersection);
  buildFamily(set, kLineIntersection - 1);

  // Copies of the set, as line operations make them.
  QLLineSet copy;
  copy.appendCopies(set);
  QUILLO_FUZZ_CHECK(copy.pointCount == set.pointCount, "a copy lost points");
  copy.appendCopies(copy);
  QUILLO_FUZZ_CHECK(copy.pointCount == 2 * set.pointCount, "a copy into itself lost points");
  set.collectBoundaryEdges();
  QUILLO_FUZZ_CHECK(set.lines.empty() && set.pointCount == 0, "collectBoundaryEdges kept lines");
  g.resetLighterMarks();
  g.resetVisibility();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzMesh mesh = decodeMesh(in);
  const bool broken = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
  if (broken) breakMesh(in, mesh);

  QLGeometry g;
  const bool built = g.rebuild(mesh.arrays());
  QUILLO_FUZZ_CHECK(built != broken,
                    broken ? "an inconsistent mesh was built" : "a consistent mesh was refused");
  if (!built) {
    QUILLO_FUZZ_CHECK(g.built == 0 && g.points.empty() && g.edges.empty() && g.triangles.empty(),
                      "a refused build left records");
  } else {
    QUILLO_FUZZ_CHECK(g.matchesTopology(mesh.arrays()), "a built mesh does not match itself");
    QUILLO_FUZZ_CHECK(g.subGeometries.size() == mesh.subs.size(), "views are not the parts");
  }
  runPasses(in, g, mesh);

  // Moved points refresh in place; a changed topology rebuilds.
  for (double& c : mesh.positions)
    if (in.ConsumeBool()) c = coordinate(in);
  g.updatePoints(mesh.arrays());
  if (in.ConsumeBool() && !broken) {
    mesh.positions.insert(mesh.positions.end(), {1.0, 2.0, 3.0});
    if (!mesh.subs.empty()) ++mesh.subs.back().pointCount;
    g.updatePoints(mesh.arrays());
    QUILLO_FUZZ_CHECK(g.matchesTopology(mesh.arrays()) && g.points.size() == g.pointCount &&
                          g.pointCount == mesh.positions.size() / 3,
                      "a changed point count was refreshed, not rebuilt");
  }
  runPasses(in, g, mesh);
  return 0;
}
