// Hand-made chaining meshes of line_fixtures.h.
#include "support/line_fixtures.h"

#include <cmath>
#include <stdexcept>

#include "host/mesh/mesh_build.h"

namespace qtest {

using quillo::QLEdge;
using quillo::QLGeometry;
using quillo::QLLine;
using quillo::QLLinePoint;
using quillo::QLLineSet;
using quillo::QLVector3;

qhost::Mesh looseSegments(const std::vector<double>& points,
                          const std::vector<std::pair<int32_t, int32_t>>& segments) {
  // Only positions and segments are filled, and the topology builder is not run, so the edges stay
  // exactly as listed. Point indices are not checked against the points given.
  qhost::Mesh m;
  m.positions = points;
  for (const auto& s : segments) m.segments.insert(m.segments.end(), {s.first, s.second});
  return m;
}

qhost::Mesh straightChain(int32_t edges, double spacing) {
  std::vector<double> points;
  std::vector<std::pair<int32_t, int32_t>> segments;
  // The bound is inclusive because n edges need n + 1 points: 3 edges at spacing 2 give x = 0, 2,
  // 4, 6 and segments 0-1, 1-2, 2-3.
  for (int32_t i = 0; i <= edges; ++i) points.insert(points.end(), {i * spacing, 0.0, 0.0});
  for (int32_t i = 0; i < edges; ++i) segments.emplace_back(i, i + 1);
  return looseSegments(points, segments);
}

qhost::Mesh fanStrip(int32_t quads, double stepDegrees, bool closed) {
  const double toRadians = std::acos(-1.0) / 180.0;
  // A closed band reuses its first radial edge as its last. With 4 quads, m is 4 and quad 3 wraps
  // to points {3, 0, 4, 7}; open, m is 5 and the modulo never wraps. A closed band spans the full
  // circle evenly only when quads times stepDegrees is 360.
  const int32_t m = closed ? quads : quads + 1;
  qhost::Mesh mesh;
  for (double radius : {1.0, 2.0}) {
    for (int32_t k = 0; k < m; ++k) {
      const double a = k * stepDegrees * toRadians;
      mesh.positions.insert(mesh.positions.end(),
                            {radius * std::cos(a), 0.0, radius * std::sin(a)});
    }
  }
  for (int32_t k = 0; k < quads; ++k) {
    const int32_t next = (k + 1) % m;
    mesh.polygonCounts.push_back(4);
    mesh.polygonIndices.insert(mesh.polygonIndices.end(), {k, next, m + next, m + k});
  }
  // Runs last because it derives the segments from the polygon arrays filled above.
  qhost::buildTopology(mesh);
  return mesh;
}

qhost::Mesh hexagon() {
  const double pi = std::acos(-1.0);
  qhost::Mesh mesh;
  for (int32_t i = 0; i < 6; ++i) {
    mesh.positions.insert(mesh.positions.end(), {std::cos(i * pi / 3), 0.0, std::sin(i * pi / 3)});
  }
  mesh.polygonCounts = {6};
  mesh.polygonIndices = {0, 1, 2, 3, 4, 5};
  qhost::buildTopology(mesh);
  return mesh;
}

int32_t edgeBetween(const QLGeometry& geometry, int32_t a, int32_t b) {
  for (const QLEdge* e : geometry.edges) {
    if ((e->pointIndices[0] == a && e->pointIndices[1] == b) ||
        (e->pointIndices[0] == b && e->pointIndices[1] == a)) {
      return e->index;
    }
  }
  return -1;
}

namespace {

void setFamilyFlag(QLGeometry& geometry, QLEdge& e, int32_t lineType, uint8_t value) {
  geometry.setFamilyFlag(static_cast<uint32_t>(e.index), quillo::lineFamilyOf(lineType)->edges,
                         value);
}

}  // namespace

std::vector<int32_t> setFamily(QLGeometry& geometry, int32_t lineType,
                               const std::vector<std::pair<int32_t, int32_t>>& edges) {
  // Clears the flag on every edge, not just those in the old list, so flag and list agree
  // afterwards.
  for (QLEdge* e : geometry.edges) setFamilyFlag(geometry, *e, lineType, 0);
  std::vector<QLEdge*>& list = quillo::familyEdges(geometry, lineType);
  list.clear();
  std::vector<int32_t> indices;
  for (const auto& ends : edges) {
    const int32_t index = edgeBetween(geometry, ends.first, ends.second);
    // By now the old family is gone, so a throw leaves only the pairs handled before the bad one.
    // A pair given twice is listed twice.
    if (index < 0) throw std::invalid_argument("setFamily: no edge between the given points");
    QLEdge* e = geometry.edges[index];
    setFamilyFlag(geometry, *e, lineType, 1);
    list.push_back(e);
    indices.push_back(index);
  }
  return indices;
}

// The index is used unchecked, so a -1 from edgeBetween must be caught by the caller.
QLVector3 edgeMidpoint(const QLGeometry& geometry, int32_t edge) {
  const QLEdge& e = *geometry.edges[edge];
  return (e.first->position + e.second->position) * 0.5f;
}

QLLine* addStraightLine(QLLineSet& set, uint32_t count, int32_t lineId, int32_t sublineId) {
  QLLine* line = set.newLine();
  line->lineId = lineId;
  line->sublineId = sublineId;
  for (uint32_t i = 0; i < count; ++i) {
    QLLinePoint* p = set.newPoint();
    p->position = {static_cast<float>(i), 0.0f, 0.0f};
    p->direction = {1.0f, 0.0f, 0.0f};
    p->length = 1.0f;
    p->radius = 0.5f;
    p->lineId = lineId;
    p->sublineId = sublineId;
    for (float& c : p->color) c = 1.0f;
    line->appendPoint(p);
    // Raised once per point, so a set with several lines holds their total. A count of 0 still
    // appends an empty line.
    ++set.pointCount;
  }
  set.appendLine(line);
  return line;
}

}  // namespace qtest
