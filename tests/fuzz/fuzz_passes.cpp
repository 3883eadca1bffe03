// Fuzz target: the per-frame passes and chaining on a geometry built once from a hostile mesh
// (tests/fuzz/fuzz_mesh.h): normals, a camera of hostile values, frustum cull, silhouettes of
// up to four view points (node collection and by hand), creases, boundaries, a random cluster,
// intersections, a build for every line type and -5, deep copies; then the same after the
// points moved. Line sets stay consistent. An inconsistent mesh is refused by the build, and
// every pass must then run on the empty geometry.
#include "lines/line_set.h"
#include "scene/passes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_mesh.h"

namespace {

using namespace qfuzz;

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
  const auto& flags = g.frame().familyFlags(lineFamilyOf(type)->edges);
  for (const QLEdge* e : g.edges) n += flags[static_cast<size_t>(e->index)] != 0;
  return n;
}

void buildFamily(QLLineSet& set, int32_t type) {
  const size_t lines = set.lines.size();
  const int32_t points = set.pointCount;
  const bool family = set.geometry && lineFamilyOf(type);
  const size_t listed = family ? familyEdges(*set.geometry, type).size() : 0;
  const size_t flagged = family ? flaggedEdges(*set.geometry, type) : 0;
  set.build(type);
  checkBuild(set, type, lines, points, listed, flagged);
}

void runPasses(FuzzedDataProvider& in, QLGeometry& g, const FuzzMesh& mesh) {
  const QLMeshArrays arrays = mesh.arrays();
  g.updateNormals(arrays);

  QLCamera camera;
  setCamera(in, camera);
  g.viewPosition = camera.position;
  if (in.ConsumeBool()) cull(g, camera);
  QUILLO_FUZZ_CHECK(g.visibleEdges.size() <= g.edges.size(), "more visible edges than edges");
  QUILLO_FUZZ_CHECK(g.visiblePoints.size() <= g.points.size(), "more visible points than points");
  g.updateNormals(arrays);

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
    computePointFacing(g, viewPoint, hostileFloat(in));
    g.silhouetteEdges.clear();
    for (QLEdge* e : g.visibleEdges) {
      e->isSilhouette = 0;
      if (testSilhouette(g, *e, viewPoint, set.smoothSilhouette ? 1 : 0)) {
        QUILLO_FUZZ_CHECK(!(e->t < 0.0f || e->t > 1.0f), "silhouette point off its edge");
        g.silhouetteEdges.push_back(e);
      }
    }
    buildFamily(set, 0);
  }

  markCreaseEdges(g, hostileFloat(in));
  buildFamily(set, kLineCrease);
  buildFamily(set, kLineBoundary);
  g.selectClusterEdges([&](int32_t) { return in.ConsumeBool(); });
  buildFamily(set, kLineCluster);
  markIntersectionEdges(g);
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
  resetLighterMarks(g);
  resetVisibility(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  bool broken = false;
  FuzzMesh mesh = decodeInput(in, broken);
  QLGeometry g;
  g.rebuild(mesh.arrays());
  runPasses(in, g, mesh);
  for (double& c : mesh.positions)
    if (in.ConsumeBool()) c = coordinate(in);
  g.updatePoints(mesh.arrays());
  runPasses(in, g, mesh);
  return 0;
}
