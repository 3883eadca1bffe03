// Edge chaining: walking flagged mesh edges into lines, and the per-line end extension and filter.
#include <cmath>
#include <vector>

#include "lines/line_set.h"
#include "scene/geometry.h"

namespace quillo {

std::vector<QLEdge*>& familyEdges(QLGeometry& geometry, int32_t lineType) {
  switch (lineType) {
    case kLineIntersection:
      return geometry.intersectionEdges;
    case kLineCluster:
      return geometry.clusterEdges;
    case kLineBoundary:
      return geometry.boundaryEdges;
    case kLineCrease:
      return geometry.creaseEdges;
    default:
      return geometry.silhouetteEdges;
  }
}

namespace {

// The neighbour list through which a line of the family continues from `edge`.
QLSpan<QLEdge*> familyNeighbours(const QLEdge& edge, int32_t lineType) {
  switch (lineType) {
    case kLineCluster:
    case kLineCrease:
      return edge.continuations;
    case kLineBoundary:
      return edge.pointNeighbours;
    default:  // intersections and silhouettes
      return edge.polygonNeighbours;
  }
}

// nextEdge, restricted to the edges whose entry in `listed` is set when `listed` is not null.
int32_t firstNeighbour(const QLGeometry& geometry, int32_t edgeIndex, int32_t excludedIndex,
                       int32_t lineType, const uint8_t* listed) {
  for (const QLEdge* candidate : familyNeighbours(*geometry.edges[edgeIndex], lineType)) {
    if (candidate->index != edgeIndex && candidate->index != excludedIndex &&
        (!listed || listed[candidate->index]) && candidate->lineTypeFlag(lineType)) {
      return candidate->index;
    }
  }
  return -1;
}

}  // namespace

void QLLineSet::build(int32_t lineType) {
  if (lineType < kLineIntersection || !geometry) return;
  std::vector<QLEdge*>& family = familyEdges(*geometry, lineType);
  if (family.empty()) return;
  const std::vector<QLEdge*>& edges = geometry->edges;
  // Walks stay on the listed edges: an edge whose flag is left over from an earlier pass (one
  // outside the view keeps its flag and its mark) must not join the lines of this build.
  if (listed_.size() < edges.size()) listed_.resize(static_cast<uint32_t>(edges.size()));
  for (QLEdge* edge : family) {
    edge->visited = 0;
    listed_[static_cast<uint32_t>(edge->index)] = 1;
  }
  lastVertex = -1;
  int32_t lineCounter = 0;

  for (QLEdge* start : family) {
    if (start->visited) continue;
    const int32_t d = start->index;
    QLLine* line = newLine();
    line->firstEdge = d;
    line->lastEdge = -1;
    line->lineId = lineType;
    line->sublineId = lineCounter;
    pointModes_.clear();

    const int32_t firstNext = walkNext(d, -1, lineType);
    // A silhouette start edge with a neighbour stays unmarked, so that a loop can walk back
    // onto it and close there.
    if (firstNext == -1 || lineType < 0) {
      addPoint(d, firstNext, *line);
      start->visited = 1;
    }

    int32_t previous = d;
    for (int32_t e = firstNext; e != -1;) {
      line->lastEdge = e;
      edges[e]->visited = 1;
      const int32_t h = walkNext(e, previous, lineType);
      addPoint(e, h, *line);
      previous = e;
      e = h;
    }

    int32_t h = walkNext(d, -1, lineType);
    if (h != -1) {
      reverseBuildLine(*line);
      addPoint(d, h, *line);
      previous = d;
      for (;;) {
        line->lastEdge = h;
        edges[h]->visited = 1;
        const int32_t l = walkNext(h, previous, lineType);
        addPoint(h, l, *line);
        if (l == -1) break;
        previous = h;
        h = l;
      }
    }

    ++lineCounter;
    line->closed = line->lastEdge == line->firstEdge;
    orientMidpointDirections(*line);
    line->extendEnds(extend);
    pointCount -= static_cast<int32_t>(line->filterPoints(filterDistance));
    appendLine(line);
  }
  for (QLEdge* edge : family) listed_[static_cast<uint32_t>(edge->index)] = 0;
}

int32_t QLLineSet::nextEdge(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const {
  return firstNeighbour(*geometry, edgeIndex, excludedIndex, lineType, nullptr);
}

int32_t QLLineSet::walkNext(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const {
  return firstNeighbour(*geometry, edgeIndex, excludedIndex, lineType, listed_.data());
}

void QLLineSet::addPoint(int32_t current, int32_t next, QLLine& line) {
  PointMode mode = kCrossingPoint;
  QLLinePoint* point = makePoint(current, next, line, mode);
  line.appendPoint(point);
  pointModes_.push_back(mode);
  ++pointCount;
}

QLLinePoint* QLLineSet::makePoint(int32_t current, int32_t next, const QLLine& line,
                                  PointMode& mode) {
  const QLEdge& edge = *geometry->edges[current];
  const QLPoint& first = *edge.first;
  const QLPoint& second = *edge.second;
  QLLinePoint* point = newPoint();

  const bool crossing = next != -1 && ((smoothSilhouette && line.lineId == kLineSilhouette) ||
                                       line.lineId == kLineIntersection);
  if (crossing) {
    const QLEdge& onward = *geometry->edges[next];
    const float a = edge.t;
    const float b = onward.t;
    const QLVector3 pa = a * first.position + (1.0f - a) * second.position;
    const QLVector3 pb = b * onward.first->position + (1.0f - b) * onward.second->position;
    const QLVector3 na = a * first.normal + (1.0f - a) * second.normal;
    const QLVector3 nb = b * onward.first->normal + (1.0f - b) * onward.second->normal;
    point->position = (pa + pb) * 0.5f;
    point->direction = pb - pa;
    point->length = length(point->direction);
    point->normal = normalizeIfLong((na + nb) * 0.5f);
    mode = kCrossingPoint;
  } else {
    const QLVector3 v = first.position - second.position;
    point->position = (first.position + second.position) * 0.5f;
    point->length = length(v);
    point->normal = normalizeIfLong((first.normal + second.normal) * 0.5f);
    // The sign is settled per line once the walks are done (orientMidpointDirections).
    point->direction = -v;
    mode = kMidpointMinusV;

    const int32_t f = edge.pointIndices[0];
    const int32_t s = edge.pointIndices[1];
    if (line.points.empty()) {
      if (next == -1) {
        lastVertex = s;
      } else {
        const int32_t onwardSecond = geometry->edges[next]->pointIndices[1];
        if (onwardSecond == f) {
          lastVertex = s;
        } else if (onwardSecond == s) {
          lastVertex = f;
        }
      }
    } else {
      lastVertex = f != lastVertex ? f : s;
    }
  }

  point->radius = width;
  point->lineId = line.lineId;
  point->sublineId = line.sublineId;
  point->color[0] = point->color[1] = point->color[2] = 0.0f;
  point->color[3] = 1.0f;
  return point;
}

void QLLineSet::reverseBuildLine(QLLine& line) {
  line.reverse();
  uint8_t* a = pointModes_.begin();
  uint8_t* b = pointModes_.end();
  while (a < b && a < --b) {
    uint8_t t = *a;
    *a++ = *b;
    *b = t;
  }
  // The reversal negated every direction: a midpoint point now holds the other sign.
  for (uint8_t& mode : pointModes_) {
    if (mode == kMidpointMinusV) {
      mode = kMidpointPlusV;
    } else if (mode == kMidpointPlusV) {
      mode = kMidpointMinusV;
    }
  }
}

// Gives every midpoint-mode point of the line just walked the orientation of the line: its
// direction (v or -v) points towards the next point at another position, or, for the last such
// stretch of the line, away from the previous point at another position. A point with no other
// position on its line keeps -v. When the neighbour lies square across the edge (the sign says
// nothing), the point follows the direction of the point before it.
void QLLineSet::orientMidpointDirections(QLLine& line) {
  const uint32_t n = line.points.size();
  QLLinePoint* const* p = line.points.data();
  uint32_t nextOther = 0;  // first index after i at another position than point i (n: none)
  uint32_t prevOther = n;  // last index before i at another position than point i (n: none)
  for (uint32_t i = 0; i < n; ++i) {
    const QLVector3 at = p[i]->position;
    if (i > 0 && p[i - 1]->position != at) prevOther = i - 1;
    // A point at the position of the one before it has the same answers, so each run of
    // equal positions is scanned once.
    if (i == 0 || p[i - 1]->position != at) nextOther = i + 1;
    while (nextOther < n && p[nextOther]->position == at) ++nextOther;

    const uint8_t mode = pointModes_[i];
    if (mode == kCrossingPoint) continue;
    const QLVector3 minusV = mode == kMidpointMinusV ? p[i]->direction : -p[i]->direction;
    QLVector3 along;
    bool hasNeighbour = true;
    if (nextOther < n) {
      along = p[nextOther]->position - at;
    } else if (prevOther < n) {
      along = at - p[prevOther]->position;
    } else {
      hasNeighbour = false;
    }
    QLVector3 direction = minusV;
    if (hasNeighbour) {
      const float side = dot(minusV, along);
      if (std::fabs(side) > 1e-6f * length(minusV) * length(along)) {
        if (side < 0.0f) direction = -minusV;
      } else if (i > 0 && dot(minusV, p[i - 1]->direction) < 0.0f) {
        direction = -minusV;
      }
    }
    p[i]->direction = direction;
  }
}

uint32_t QLLine::filterPoints(float distance) {
  const uint32_t n = points.size();
  if (n < 3) return 0;
  QLVector3 anchor = points[0]->position;
  uint32_t kept = 1;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    // Written as "keep when not closer" so that a NaN distance keeps no inner point.
    if (length(points[i]->position - anchor) >= distance) {
      anchor = points[i]->position;
      points[kept++] = points[i];
    }
  }
  points[kept++] = points[n - 1];
  points.truncate(kept);
  return n - kept;
}

void QLLine::extendEnds(float x) {
  if (x == 0.0f || std::isnan(x)) return;
  const uint32_t n = points.size();
  if (n == 0) return;
  if (n == 1) {
    points[0]->length *= 1.0f + x;
    return;
  }
  const float half = x / 2.0f;
  QLLinePoint& first = *points[0];
  first.length *= 1.0f + half;
  first.position += normalizeIfLong(first.position - points[1]->position) * half;
  QLLinePoint& last = *points[n - 1];
  last.length *= 1.0f + half;
  last.position += normalizeIfLong(last.position - points[n - 2]->position) * half;
}

}  // namespace quillo
