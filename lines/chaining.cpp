// Edge chaining: walking flagged mesh edges into lines, and the per-line end extension and filter.
#include <cassert>
#include <cmath>
#include <vector>

#include "lines/line_set.h"
#include "scene/geometry.h"

namespace quillo {

std::vector<QLEdge*>& familyEdges(QLGeometry& geometry, int32_t lineType) {
  const QLLineFamily* family = lineFamilyOf(lineType);
  assert(family);
  // A code that names no family gets the silhouette list, as it always has, rather than none.
  return geometry.familyEdges(family ? family->edges : QLEdgeFamily::Silhouette);
}

namespace {

// Per-edge marks of a build (QLLineSet::edgeMarks_). A listed edge's mark follows its
// `visited` record, so that the walk reads only the mark array.
constexpr uint8_t kListedEdge = 1;
constexpr uint8_t kWalkedOffList = 2;
constexpr uint8_t kListedVisited = 3;

// The neighbour list through which a line of the family continues from `edge`.
QLRecordRange<QLEdge> familyNeighbours(QLGeometry& geometry, const QLEdge& edge,
                                       const QLLineFamily& family) {
  switch (family.neighbours) {
    case QLNeighbourRule::Continuations:
      return geometry.continuationsOf(edge);
    case QLNeighbourRule::PointNeighbours:
      return geometry.pointNeighboursOf(edge);
    case QLNeighbourRule::PolygonNeighbours:
      break;
  }
  return geometry.polygonNeighboursOf(edge);
}

// nextEdge, reading flags, visibility and (outside a build) `visited`. With `marks` (during a
// build) the marks stand for `visited`: an edge off the family list counts as visited only when
// the build walked it, the record mark it carries otherwise being left by an earlier build.
int32_t firstNeighbour(QLGeometry& geometry, int32_t edgeIndex, int32_t excludedIndex,
                       int32_t lineType, const uint8_t* marks) {
  const QLFrameArrays& frame = geometry.frame();
  const QLLineFamily& family = *lineFamilyOf(lineType);
  // The family's flags, and which of them count (QLFlagCurrency).
  const uint8_t* const flags = frame.familyFlags(family.edges).data();
  const uint8_t* const visible =
      family.current == QLFlagCurrency::VisibleEdges ? frame.edgeVisible.data() : nullptr;
  // The edge records lie in one block in index order: a neighbour's index is its place there,
  // found without reading the record.
  const QLEdge& from = *geometry.edges[edgeIndex];
  const QLEdge* const block = &from - from.index;
  for (const QLEdge* candidate : familyNeighbours(geometry, from, family)) {
    const int32_t c = static_cast<int32_t>(candidate - block);
    assert(c == candidate->index);
    const uint32_t at = static_cast<uint32_t>(c);
    // The flag first: most neighbours lack it, and it is one entry to read.
    if (c == edgeIndex || c == excludedIndex || !flags[at] || (visible && !visible[at])) continue;
    const bool unvisited =
        marks ? marks[c] == 0 || marks[c] == kListedEdge : candidate->visited == 0;
    if (unvisited) return c;
  }
  return -1;
}

// The feature point of edge `e` and the normal there, t·first + (1 − t)·second.
void crossingOf(const QLFrameArrays& frame, uint32_t e, QLVector3& position, QLVector3& normal) {
  const float t = frame.t[e];
  const uint32_t first = static_cast<uint32_t>(frame.ends[2 * e]);
  const uint32_t second = static_cast<uint32_t>(frame.ends[2 * e + 1]);
  position = t * frame.positions[first] + (1.0f - t) * frame.positions[second];
  normal = t * frame.normals[first] + (1.0f - t) * frame.normals[second];
}

// Thins `points` to the spacing `distance` (QLLine::filterPoints) and returns how many it
// removed; `moved(from, to)` is told of every kept point, in order, with its old and new index.
template <class Moved>
uint32_t thinPoints(QLHeapList<QLLinePoint*>& points, float distance, Moved moved) {
  const uint32_t n = points.size();
  if (n < 3) return 0;
  QLVector3 anchor = points[0]->position;
  uint32_t kept = 1;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    // Written as "keep when not closer" so that a NaN distance keeps no inner point.
    if (length(points[i]->position - anchor) >= distance) {
      anchor = points[i]->position;
      moved(i, kept);
      points[kept++] = points[i];
    }
  }
  moved(n - 1, kept);
  points[kept++] = points[n - 1];
  points.truncate(kept);
  return n - kept;
}

}  // namespace

void QLLineSet::build(int32_t lineType) {
  const QLLineFamily* kind = lineFamilyOf(lineType);
  if (!kind || !geometry) return;
  std::vector<QLEdge*>& family = geometry->familyEdges(kind->edges);
  if (family.empty()) return;
  const QLRecordList<QLEdge>& edges = geometry->edges;
  if (edgeMarks_.size() < edges.size()) edgeMarks_.resize(static_cast<uint32_t>(edges.size()));
  for (QLEdge* edge : family) {
    edge->visited = 0;
    edgeMarks_[static_cast<uint32_t>(edge->index)] = kListedEdge;
  }
  lastVertex = -1;
  int32_t lineCounter = 0;

  for (QLEdge* start : family) {
    if (edgeMarks_[static_cast<uint32_t>(start->index)] == kListedVisited) continue;
    const int32_t d = start->index;
    QLLine* line = newLine();
    line->firstEdge = d;
    line->lastEdge = -1;
    line->lineId = lineType;
    line->sublineId = lineCounter;
    buildPoints_.clear();

    const int32_t firstNext = walkNext(d, -1, lineType);
    // A silhouette start edge with a neighbour stays unmarked, so that a loop can walk back
    // onto it and close there (QLLineFamily::marksStart).
    if (firstNext == -1 || kind->marksStart) {
      addPoint(d, firstNext, *line);
      markWalked(d);
    }

    int32_t previous = d;
    for (int32_t e = firstNext; e != -1;) {
      line->lastEdge = e;
      markWalked(e);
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
        markWalked(h);
        const int32_t l = walkNext(h, previous, lineType);
        addPoint(h, l, *line);
        if (l == -1) break;
        previous = h;
        h = l;
      }
    }

    ++lineCounter;
    line->closed = line->lastEdge == line->firstEdge;
    closeRing(*line);
    line->extendEnds(extend, geometry->modelUnit());
    pointCount -= static_cast<int32_t>(filterBuildLine(*line));
    orientMidpointDirections(*line);
    appendLine(line);
  }
  for (QLEdge* edge : family) edgeMarks_[static_cast<uint32_t>(edge->index)] = 0;
  for (int32_t e : offList_) edgeMarks_[static_cast<uint32_t>(e)] = 0;
  offList_.clear();
}

int32_t QLLineSet::nextEdge(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const {
  return firstNeighbour(*geometry, edgeIndex, excludedIndex, lineType, nullptr);
}

int32_t QLLineSet::walkNext(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const {
  return firstNeighbour(*geometry, edgeIndex, excludedIndex, lineType, edgeMarks_.data());
}

void QLLineSet::markWalked(int32_t edgeIndex) {
  geometry->edges[edgeIndex]->visited = 1;
  uint8_t& mark = edgeMarks_[static_cast<uint32_t>(edgeIndex)];
  if (mark == 0) {
    mark = kWalkedOffList;
    offList_.push_back(edgeIndex);
  } else if (mark == kListedEdge) {
    mark = kListedVisited;
  }
}

bool QLLineSet::crossingFamily(int32_t lineId) const {
  const QLLineFamily* family = lineFamilyOf(lineId);
  if (!family) return false;
  switch (family->points) {
    case QLPointRule::Crossings:
      return true;
    case QLPointRule::CrossingsWhenSmooth:
      return smoothSilhouette && lineId == family->code;
    case QLPointRule::Midpoints:
      break;
  }
  return false;
}

void QLLineSet::addPoint(int32_t current, int32_t next, QLLine& line) {
  QLLinePoint* point = newPoint();
  const PointMode mode = fillPoint(*point, current, next, line);
  line.appendPoint(point);
  buildPoints_.push_back({current, mode});
  ++pointCount;
}

QLLineSet::PointMode QLLineSet::fillPoint(QLLinePoint& point, int32_t current, int32_t next,
                                          const QLLine& line) {
  const QLFrameArrays& frame = geometry->frame();
  const uint32_t e = static_cast<uint32_t>(current);
  const int32_t f = frame.ends[2 * e];
  const int32_t s = frame.ends[2 * e + 1];
  PointMode mode = kCrossingPoint;

  if (crossingFamily(line.lineId)) {
    QLVector3 pa, na;
    crossingOf(frame, e, pa, na);
    if (next != -1) {
      QLVector3 pb, nb;
      crossingOf(frame, static_cast<uint32_t>(next), pb, nb);
      point.position = (pa + pb) * 0.5f;
      point.direction = pb - pa;
      point.length = length(point.direction);
      point.normal = normalizeIfLong((na + nb) * 0.5f);
    } else {
      // The feature ends at this edge's crossing: a piece of no length there, so that nothing
      // drawn from the point runs past it. It faces the way the line arrives (the ribbon's last
      // ring lies square to the line); a line of this one point has no direction.
      point.position = pa;
      point.direction = line.points.empty() ? QLVector3{} : line.points.back()->direction;
      point.length = 0.0f;
      point.normal = normalizeIfLong(na);
    }
  } else {
    const QLVector3 first = frame.positions[static_cast<uint32_t>(f)];
    const QLVector3 second = frame.positions[static_cast<uint32_t>(s)];
    const QLVector3 v = first - second;
    point.position = (first + second) * 0.5f;
    point.length = length(v);
    point.normal = normalizeIfLong(
        (frame.normals[static_cast<uint32_t>(f)] + frame.normals[static_cast<uint32_t>(s)]) * 0.5f);
    // The sign is settled per line once the walks are done (orientMidpointDirections).
    point.direction = -v;
    mode = kMidpointMinusV;

    if (line.points.empty()) {
      if (next == -1) {
        lastVertex = s;
      } else {
        const int32_t onwardSecond = frame.ends[2 * static_cast<uint32_t>(next) + 1];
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

  point.radius = width;
  point.lineId = line.lineId;
  point.sublineId = line.sublineId;
  point.color[0] = point.color[1] = point.color[2] = 0.0f;
  point.color[3] = 1.0f;
  return mode;
}

void QLLineSet::reverseBuildLine(QLLine& line) {
  line.reverse();
  BuildPoint* a = buildPoints_.begin();
  BuildPoint* b = buildPoints_.end();
  while (a < b && a < --b) {
    BuildPoint t = *a;
    *a++ = *b;
    *b = t;
  }
  // The reversal negated every direction: a midpoint point now holds the other sign.
  for (BuildPoint& p : buildPoints_) {
    if (p.mode == kMidpointMinusV) {
      p.mode = kMidpointPlusV;
    } else if (p.mode == kMidpointPlusV) {
      p.mode = kMidpointMinusV;
    }
  }
}

// A crossing-mode line whose walk ended beside the edge of its first point goes round a ring
// (intersection curves around a bar, a smoothed silhouette loop): its last point, made with no
// next edge, is made again towards that edge, so that the last piece runs from the last
// crossing to the first one and the line's drawn ends meet. A first edge that is the one
// before the last would only turn the line back on itself.
void QLLineSet::closeRing(QLLine& line) {
  const uint32_t n = buildPoints_.size();
  if (n < 3 || !crossingFamily(line.lineId)) return;
  const int32_t first = buildPoints_[0].edge;
  const int32_t last = buildPoints_[n - 1].edge;
  if (first == last || first == buildPoints_[n - 2].edge) return;
  for (const QLEdge* neighbour :
       familyNeighbours(*geometry, *geometry->edges[last], *lineFamilyOf(line.lineId))) {
    if (neighbour->index == first) {
      fillPoint(*line.points[n - 1], last, first, line);
      return;
    }
  }
}

uint32_t QLLineSet::filterBuildLine(QLLine& line) {
  return thinPoints(line.points, filterDistance,
                    [this](uint32_t from, uint32_t to) { buildPoints_[to] = buildPoints_[from]; });
}

// Gives every midpoint-mode point of the line as output (ends extended, points filtered) the
// orientation of the line: its direction (v or -v) points towards the next point at another
// position, or, for the last such stretch of the line, away from the previous point at another
// position. A point with no other position on its line keeps -v. When the neighbour lies square
// across the edge (the sign says nothing), the point follows the direction of the point before
// it.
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

    const uint8_t mode = buildPoints_[i].mode;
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
  return thinPoints(points, distance, [](uint32_t, uint32_t) {});
}

void QLLine::extendEnds(float x, float unit) {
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
  first.position += normalizeIfLong(first.position - points[1]->position, unit) * half;
  QLLinePoint& last = *points[n - 1];
  last.length *= 1.0f + half;
  last.position += normalizeIfLong(last.position - points[n - 2]->position, unit) * half;
}

}  // namespace quillo
