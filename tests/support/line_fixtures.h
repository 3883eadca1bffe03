// Hand-made meshes and family setters for the chaining tests, and checks shared by the line tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/mesh/mesh.h"
#include "lines/line_set.h"
#include "scene/geometry.h"

namespace qtest {

// Loose segments without polygons or triangles (every edge is a boundary edge). `points` holds
// x y z per point; segment j joins segments[j].first to segments[j].second.
qhost::Mesh looseSegments(const std::vector<double>& points,
                          const std::vector<std::pair<int32_t, int32_t>>& segments);

// Points 0..n on the x axis at x = 0, spacing, 2·spacing, ... joined by segments i-(i+1) in
// order: edge i runs from point i to point i + 1.
qhost::Mesh straightChain(int32_t edges, double spacing = 1.0);

// A band of `quads` quads between radius 1 and 2 in the XZ plane, quad k spanning the angles
// k·step to (k+1)·step degrees. Inner point k is index k, outer point k is index m + k, where
// m is the number of points per ring (quads + 1 when open, quads when closed). The radial edge
// k joins inner k to outer k; consecutive radial edges share a quad, so they chain through
// polygon neighbours. Segments come from the host's topology builder (find edges by ends).
qhost::Mesh fanStrip(int32_t quads, double stepDegrees, bool closed);

// A regular hexagon of radius 1 in the XZ plane as one polygon: edge i joins points i and
// (i + 1) % 6, so each edge's point neighbours are its two ring neighbours.
qhost::Mesh hexagon();

// Index of the edge joining points a and b (either direction), or -1.
int32_t edgeBetween(const quillo::QLGeometry& geometry, int32_t a, int32_t b);

// Makes `edges` (pairs of point indices) the family of `lineType`: its flag is cleared on every
// edge, set on these (in the frame arrays and the records alike; a cluster's on the records),
// and the family list holds them in this order. Returns their edge indices.
std::vector<int32_t> setFamily(quillo::QLGeometry& geometry, int32_t lineType,
                               const std::vector<std::pair<int32_t, int32_t>>& edges);

// Midpoint of an edge's two ends.
quillo::QLVector3 edgeMidpoint(const quillo::QLGeometry& geometry, int32_t edge);

// Adds a line of `count` points to `set`: point i at (i, 0, 0) with direction (1, 0, 0), length
// 1, radius 0.5, colour (1, 1, 1, 1) and the given ids. Counts the points in pointCount.
quillo::QLLine* addStraightLine(quillo::QLLineSet& set, uint32_t count, int32_t lineId = 0,
                                int32_t sublineId = 0);

}  // namespace qtest
