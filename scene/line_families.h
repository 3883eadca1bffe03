// The line families: what every line type code (a line's LineID) is chained from, how its lines
// go on from edge to edge, and how it is drawn. The one place the codes are decoded; the chain
// builder, the records, the nodes and the host's pictures read this table.
#pragma once

#include <cstdint>

namespace quillo {

// Line type codes: the edge family a line was chained from, carried in every line's and point's
// `lineId`. Codes 0, 1, 2, ... are silhouettes seen from view point 0, 1, 2, ...; a code below
// kLineIntersection names no family.
constexpr int32_t kLineIntersection = -4;
constexpr int32_t kLineCluster = -3;
constexpr int32_t kLineBoundary = -2;
constexpr int32_t kLineCrease = -1;
constexpr int32_t kLineSilhouette = 0;  // view point 0; view i is code i

// The edge list a family's lines start on and the per-edge flag its walk follows: the geometry's
// intersectionEdges and the frame's `intersection` entries, and so on
// (QLGeometry::familyEdges, QLFrameArrays::familyFlags).
enum class QLEdgeFamily : uint8_t { Intersection, Cluster, Boundary, Crease, Silhouette };

// The neighbours through which a line goes on from an edge.
enum class QLNeighbourRule : uint8_t {
  Continuations,      // QLGeometry::continuationsOf
  PointNeighbours,    // QLGeometry::pointNeighboursOf
  PolygonNeighbours,  // QLGeometry::polygonNeighboursOf
};

// On which edges a family's flag is the current evaluation's. Each pass leaves its flags on the
// edges it does not examine as they were:
// - the boundary flag is set by the full build from the topology and never changes afterwards;
// - the cluster flag is written on every edge by the cluster node, and the intersection flag on
//   every edge of every view by markIntersectionEdges, each just before its build;
// - the crease (markCreaseEdges) and silhouette (testSilhouettes) flags are written on the
//   visible edges only. With camera culling on, an edge outside the view keeps the flag of the
//   last evaluation that saw it, taken with another camera, other point positions, another
//   crease angle or view point: following it would bring part of an old frame's lines back. On
//   a visible edge the flag is this evaluation's (the pass runs right before the build).
enum class QLFlagCurrency : uint8_t { EveryEdge, VisibleEdges };

// Where the points of a family's lines lie on their edges.
enum class QLPointRule : uint8_t {
  Midpoints,           // at the edge's midpoint
  Crossings,           // between the feature points (`t`) of consecutive edges
  CrossingsWhenSmooth  // crossings for view 0 of a smoothed silhouette set, else midpoints
};

struct QLLineFamily {
  int32_t code;  // its line type code; the silhouette row stands for every code from 0 up
  QLEdgeFamily edges;
  QLNeighbourRule neighbours;
  QLFlagCurrency current;
  QLPointRule points;
  // Whether a start edge that has a neighbour is marked walked before the walk: a silhouette's
  // is not, so that a loop can walk back onto it and close there.
  bool marksStart;
  const char* name;   // the family's name in pictures ("crease")
  const char* color;  // its stroke colour in pictures, as an SVG colour
};

// In code order, from kLineIntersection up; the last row is every silhouette code.
constexpr QLLineFamily kLineFamilies[] = {
    {kLineIntersection, QLEdgeFamily::Intersection, QLNeighbourRule::PolygonNeighbours,
     QLFlagCurrency::EveryEdge, QLPointRule::Crossings, true, "intersection", "#2ca02c"},
    {kLineCluster, QLEdgeFamily::Cluster, QLNeighbourRule::Continuations, QLFlagCurrency::EveryEdge,
     QLPointRule::Midpoints, true, "cluster", "#9467bd"},
    {kLineBoundary, QLEdgeFamily::Boundary, QLNeighbourRule::PointNeighbours,
     QLFlagCurrency::EveryEdge, QLPointRule::Midpoints, true, "boundary", "#1f77b4"},
    {kLineCrease, QLEdgeFamily::Crease, QLNeighbourRule::Continuations,
     QLFlagCurrency::VisibleEdges, QLPointRule::Midpoints, true, "crease", "#d62728"},
    {kLineSilhouette, QLEdgeFamily::Silhouette, QLNeighbourRule::PolygonNeighbours,
     QLFlagCurrency::VisibleEdges, QLPointRule::CrossingsWhenSmooth, false, "silhouette",
     "#111111"},
};
constexpr uint32_t kLineFamilyCount = sizeof(kLineFamilies) / sizeof(kLineFamilies[0]);

// Row i is edge family i and code kLineIntersection + i: the lookups below index by both.
constexpr bool rowsInOrder() {
  for (uint32_t i = 0; i < kLineFamilyCount; ++i)
    if (static_cast<uint32_t>(kLineFamilies[i].edges) != i ||
        kLineFamilies[i].code != kLineIntersection + static_cast<int32_t>(i))
      return false;
  return true;
}
static_assert(rowsInOrder(), "the family table lists the families in code order");

// Name and colour of a code that names no family.
constexpr const char* kOtherLineName = "other";
constexpr const char* kOtherLineColor = "#7f7f7f";

// The family of a line type code; null for a code below kLineIntersection.
constexpr const QLLineFamily* lineFamilyOf(int32_t code) {
  return code < kLineIntersection ? nullptr
         : code >= kLineSilhouette
             ? &kLineFamilies[kLineFamilyCount - 1]
             : &kLineFamilies[static_cast<uint32_t>(code - kLineIntersection)];
}

// The row of an edge family.
constexpr const QLLineFamily& lineFamilyOf(QLEdgeFamily edges) {
  return kLineFamilies[static_cast<uint32_t>(edges)];
}

}  // namespace quillo
