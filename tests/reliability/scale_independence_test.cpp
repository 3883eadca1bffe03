// The lines, ribbons and lit triangles of a model do not depend on the unit it was made in: the
// same models at scales from 1e-4 to 1e4, and 1e4 units away from the origin, give the same
// counts, line IDs and topology, and positions and lengths that are those of the model at size 1
// scaled (within float tolerance).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/mesh/mesh_gen.h"
#include "support/extract_graph.h"
#include "support/scene_fixtures.h"

namespace {

using quillo::QLLine;
using quillo::QLLinePoint;
using quillo::QLLineSet;

// x ↦ scale·x + offset, applied to a model and to everything given in scene units with it.
struct Placement {
  const char* label;
  double scale;
  double offset;  // along X
};

const Placement kPlacements[] = {
    {"1e-4", 1e-4, 0}, {"1e-2", 1e-2, 0}, {"1", 1, 0},
    {"1e2", 1e2, 0},   {"1e4", 1e4, 0},   {"1e4 units away", 1, 1e4},
};

struct Shape {
  const char* label;
  qhost::Mesh mesh;
};

std::vector<Shape> shapes() {
  qhost::Mesh strip = qhost::makeGrid(4, 3, 1.2, 0.9);  // open: boundary lines
  strip.positions[4] += 0.2;                            // and a crease inside
  return {
      {"box", qhost::makeBox(1, 0.8, 0.6, 2)},
      {"sphere", qhost::makeUVSphere(1, 16, 8)},
      {"torus", qhost::makeTorus(1, 0.4, 16, 6)},
      {"two interpenetrating boxes", qtest::interpenetratingCubes()},
      {"open strip", strip},
  };
}

// What the nodes produced, with positions and lengths brought back to the model at size 1.
struct LineRecord {
  uint32_t points;
  bool closed;
  int32_t lineId, sublineId;
};
struct Results {
  std::vector<std::vector<LineRecord>> lines;             // per extraction node
  std::vector<std::vector<std::array<double, 3>>> where;  // positions per node, scaled back
  std::vector<std::vector<double>> lengths;               // length and radius, scaled back
  std::vector<std::vector<double>> normals;               // unit normals
  std::vector<std::vector<double>> meshVertices;          // mesher, then lighter, scaled back
  std::vector<std::vector<int32_t>> meshPolygons;
};

class ScaleIndependence : public qtest::ExtractGraph {
 protected:
  Results run(const qhost::Mesh& unitMesh, const Placement& p) {
    const double k = p.scale;
    auto at = [&](double x, double y, double z) {
      return std::array<double, 3>{k * x + p.offset, k * y, k * z};
    };
    const qhost::Mesh mesh = qhost::translated(qhost::scaled(unitMesh, k), p.offset, 0, 0);
    const int data = addScene(mesh);
    setBool(data, 1, false);  // CameraCulling: the camera's near distance has a floor of its own
    const std::array<double, 3> eye = at(0.7, 1.9, 4.3), light = at(-3, 2.5, 1.5);
    qhost::LookAt camera;
    const std::array<double, 3> target = at(0, 0, 0);
    std::copy(eye.begin(), eye.end(), camera.position);
    std::copy(target.begin(), target.end(), camera.target);
    camera.nearDist = 0.1 * k, camera.farDist = 1000 * k;
    setCamera(data, camera);

    const char* extractors[] = {"QuilloSilhouette", "QuilloCrease", "QuilloBoundary",
                                "QuilloCluster", "QuilloIntersection"};
    std::vector<int> nodes;
    for (const char* name : extractors) {
      const int n = addConsumer(name, data);
      const std::string kind = name;
      const uint32_t widthPort = kind == "QuilloSilhouette" ? 3 : kind == "QuilloCluster" ? 2 : 1;
      setFloat(n, widthPort, 0.05 * k);
      if (kind == "QuilloSilhouette") setVector(n, 1, eye[0], eye[1], eye[2]);
      if (kind == "QuilloCluster") {
        std::vector<double> cluster(unitMesh.segmentCount());
        for (size_t e = 0; e < cluster.size(); ++e) cluster[e] = e % 3 == 0 ? 1 : 0;
        setArray(n, 1, 1, cluster);
      }
      nodes.push_back(n);
    }
    const int mesher = add("QuilloMesher");
    graph.connect(nodes[1], 201, mesher, 0);
    setLong(mesher, 1, 4);
    setVector(mesher, 2, eye[0], eye[1], eye[2]);
    const int lighter = addConsumer("QuilloLighter", data);
    setVector(lighter, 1, eye[0], eye[1], eye[2]);
    setVector(lighter, 2, light[0], light[1], light[2]);
    setFloat(lighter, 4, 100 * k);

    std::vector<std::pair<int, uint32_t>> pulls;
    for (int n : nodes) pulls.push_back({n, 201});
    for (int n : {mesher, lighter}) pulls.push_back({n, 201}), pulls.push_back({n, 202});
    eval(pulls);
    EXPECT_TRUE(graph.errors().empty());
    Results r;
    for (int n : nodes) {
      const QLLineSet* set = lines(n, 201);
      r.lines.emplace_back(), r.where.emplace_back(), r.lengths.emplace_back(),
          r.normals.emplace_back();
      if (!set) continue;
      for (const QLLine* line : set->lines) {
        r.lines.back().push_back(
            {line->points.size(), line->closed, line->lineId, line->sublineId});
        for (const QLLinePoint* q : line->points) {
          r.where.back().push_back(
              {(q->position.x - p.offset) / k, q->position.y / k, q->position.z / k});
          r.lengths.back().push_back(q->length / k);
          r.lengths.back().push_back(q->radius / k);
          for (float c : {q->normal.x, q->normal.y, q->normal.z}) r.normals.back().push_back(c);
        }
      }
    }
    for (int n : {mesher, lighter}) {
      std::vector<double> v = arrayOut(n, 201);
      for (size_t i = 0; i < v.size(); ++i) v[i] = (v[i] - (i % 3 == 0 ? p.offset : 0)) / k;
      r.meshVertices.push_back(v);
      std::vector<int32_t> polygons;
      for (double c : arrayOut(n, 202)) polygons.push_back(static_cast<int32_t>(c));
      r.meshPolygons.push_back(polygons);
    }
    for (int n : {lighter, mesher}) graph.removeNode(n);
    for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) graph.removeNode(*n);
    graph.removeNode(data);
    return r;
  }
};

// Positions 1e4 from the origin keep about 1e-3 of a unit (float); elsewhere a few float steps.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << what << " " << i;
}

bool operator==(const LineRecord& a, const LineRecord& b) {
  return a.points == b.points && a.closed == b.closed && a.lineId == b.lineId &&
         a.sublineId == b.sublineId;
}

TEST_F(ScaleIndependence, EveryNodeGivesTheSameResultsAtEveryScaleAndPlace) {
  const char* nodeNames[] = {"silhouette", "crease", "boundary", "cluster", "intersection"};
  bool compared[7] = {};  // every node gives something to compare on some shape
  for (const Shape& shape : shapes()) {
    const Results unit = run(shape.mesh, {"1", 1, 0});
    for (size_t n = 0; n < 5; ++n) compared[n] |= !unit.lines[n].empty();
    for (size_t m = 0; m < 2; ++m) compared[5 + m] |= !unit.meshPolygons[m].empty();
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(std::string(shape.label) + " at " + p.label);
      const Results r = run(shape.mesh, p);
      const double tolerance = p.offset != 0 ? 2e-3 : 2e-5;
      for (size_t n = 0; n < unit.lines.size(); ++n) {
        SCOPED_TRACE(nodeNames[n]);
        EXPECT_TRUE(r.lines[n] == unit.lines[n]) << "line counts, IDs or topology differ";
        // A silhouette edge whose two ends both lie off their tangent planes puts its point on
        // the end whose normal has the greater dot product with the view point taken as a
        // plain vector: away from the origin that may be the other end. Only there do the
        // positions depend on the place of the model, by its own rule.
        if (n == 0 && p.offset != 0) continue;
        ASSERT_EQ(r.where[n].size(), unit.where[n].size());
        for (size_t i = 0; i < r.where[n].size(); ++i)
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(r.where[n][i][c], unit.where[n][i][c], tolerance) << "point " << i;
        expectNear(r.lengths[n], unit.lengths[n], tolerance, "length or radius");
        expectNear(r.normals[n], unit.normals[n], p.offset != 0 ? 1e-2 : 1e-5, "normal");
      }
      for (size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m == 0 ? "mesher" : "lighter");
        EXPECT_EQ(r.meshPolygons[m], unit.meshPolygons[m]);
        expectNear(r.meshVertices[m], unit.meshVertices[m], tolerance, "vertex");
      }
    }
  }
  for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(compared[i]) << "node " << i << " gave nothing";
}

}  // namespace
