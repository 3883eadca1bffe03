// Fixture of the line-operation node tests: line sets built by QuilloLineSet from point lists,
// per-element inputs and readers of the resulting sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/runtime/values.h"
#include "lines/line_set.h"
#include "support/plugin_graph.h"

namespace qtest {

// Components as the host stores them (32-bit floats), read back as doubles.
inline std::vector<double> asFloats(std::vector<double> v) {
  for (double& c : v) c = static_cast<float>(c);
  return v;
}

// All attributes of one point, as QuilloLineSet takes them.
struct PointValues {
  std::vector<double> position{0, 0, 0};
  std::vector<double> direction{0, 0, 0};
  std::vector<double> normal{0, 0, 0};
  double length = 0;
  double radius = 0;
  int32_t lineId = 0;
  int32_t sublineId = 0;
  std::vector<double> color{0, 0, 0, 0};
};

// Points of lines with the given sizes, every attribute distinct: point k of line l sits at
// (k, l, 0.5) with direction (1, k, l), normal (0, 0, 1), length 1 + k, radius 0.1 (l + 1),
// LineID 10 + l, SublineID l and colour (l, k, 0.5, 1).
inline std::vector<PointValues> pointsOfLines(const std::vector<int>& sizes) {
  std::vector<PointValues> points;
  for (size_t l = 0; l < sizes.size(); ++l) {
    for (int k = 0; k < sizes[l]; ++k) {
      PointValues p;
      p.position = {double(k), double(l), 0.5};
      p.direction = {1, double(k), double(l)};
      p.normal = {0, 0, 1};
      p.length = 1 + k;
      p.radius = 0.1 * double(l + 1);
      p.lineId = 10 + int32_t(l);
      p.sublineId = int32_t(l);
      p.color = {double(l), double(k), 0.5, 1};
      points.push_back(p);
    }
  }
  return points;
}

// Flattened components of one attribute over a point list.
template <class Field>
std::vector<double> flatten(const std::vector<PointValues>& points, Field field) {
  std::vector<double> out;
  for (const PointValues& p : points)
    for (double c : field(p)) out.push_back(c);
  return out;
}

// Per-element data of 32-bit integers: element e holds values[e].
inline qhost::PortData perElementLongs(const std::vector<int32_t>& values) {
  qhost::PortData d = qhost::PortData::make(2, false, uint32_t(values.size()));
  std::memcpy(d.bytes.data(), values.data(), 4 * values.size());
  return d;
}
// Per-element arrays: sub-array e holds the flattened components subs[e].
inline qhost::PortData perElementArrays(uint32_t dataType,
                                        const std::vector<std::vector<double>>& subs) {
  qhost::PortData d = qhost::PortData::make(dataType, true, uint32_t(subs.size()));
  const uint32_t k = qhost::componentCount(dataType);
  for (size_t e = 0; e < subs.size(); ++e) {
    qhost::PortData one = qhost::PortData::array(dataType, subs[e]);
    d.subs[e] = one.subs[0];
    EXPECT_EQ(subs[e].size() % k, 0u);
  }
  return d;
}
// An array constant whose only sub-array the host marks constant.
inline qhost::PortData constantArray(uint32_t dataType, const std::vector<double>& components) {
  qhost::PortData d = qhost::PortData::array(dataType, components);
  d.subs[0].constant = true;
  return d;
}

// Point counts of the lines of a set, in order.
inline std::vector<uint32_t> lineSizes(const quillo::QLLineSet& set) {
  std::vector<uint32_t> sizes;
  for (const quillo::QLLine* line : set.lines) sizes.push_back(line->points.size());
  return sizes;
}
// Flattened positions of every point of a set, in set order.
inline std::vector<double> setPositions(const quillo::QLLineSet& set) {
  std::vector<double> out;
  for (const quillo::QLLine* line : set.lines)
    for (const quillo::QLLinePoint* p : line->points)
      out.insert(out.end(), {p->position.x, p->position.y, p->position.z});
  return out;
}

class LineOpsGraph : public PluginGraph {
 protected:
  // Sets the eight inputs of a QuilloLineSet node from a point list.
  void setLineSetInputs(int node, const std::vector<PointValues>& points) {
    setArray(node, 0, 16, flatten(points, [](const PointValues& p) { return p.position; }));
    setArray(node, 1, 16, flatten(points, [](const PointValues& p) { return p.direction; }));
    setArray(node, 2, 16, flatten(points, [](const PointValues& p) { return p.normal; }));
    setArray(node, 3, 4,
             flatten(points, [](const PointValues& p) { return std::vector<double>{p.length}; }));
    setArray(node, 4, 4,
             flatten(points, [](const PointValues& p) { return std::vector<double>{p.radius}; }));
    setArray(node, 5, 2, flatten(points, [](const PointValues& p) {
               return std::vector<double>{double(p.lineId)};
             }));
    setArray(node, 6, 2, flatten(points, [](const PointValues& p) {
               return std::vector<double>{double(p.sublineId)};
             }));
    setArray(node, 7, 512, flatten(points, [](const PointValues& p) { return p.color; }));
  }
  // A QuilloLineSet node holding lines of the given sizes (pointsOfLines).
  int lineSetNode(const std::vector<int>& sizes) {
    int node = add("QuilloLineSet");
    setLineSetInputs(node, pointsOfLines(sizes));
    return node;
  }
  // The set a node owns as its user data (QuilloHairs, QuilloLineMerge, QuilloLineSet).
  const quillo::QLLineSet* ownSet(int node) {
    return static_cast<const quillo::QLLineSet*>(graph.userData(node).AsPtr());
  }
};

}  // namespace qtest
