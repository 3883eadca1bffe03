// Line set records: creation, clearing and copying of lines and points, and edge collection.
#include "lines/line_set.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "scene/geometry.h"
#include "scene/passes.h"

namespace quillo {

QLLineSet::~QLLineSet() {
  clear();
  linePool_.forEachMade([](QLLine& line) { line.points.release(); });
  linePool_.release();
  pointPool_.release();
  lines.release();
  viewPoints.release();
  viewBiases.release();
  buildPoints_.release();
  edgeMarks_.release();
  offList_.release();
}

QLLine* QLLineSet::newLine() {
  bool fresh = false;
  QLLine* slot = linePool_.take(fresh);
  if (fresh) return new (slot) QLLine();
  // A slot used before keeps the point list block of its last line, emptied.
  QLHeapList<QLLinePoint*> storage = slot->points;
  storage.clear();
  QLLine* line = new (slot) QLLine();
  line->points = storage;
  return line;
}

QLLinePoint* QLLineSet::newPoint() {
  bool fresh = false;
  return new (pointPool_.take(fresh)) QLLinePoint();
}

void QLLineSet::clear() {
  lines.clear();
  linePool_.reset();
  pointPool_.reset();
  pointCount = 0;
}

int32_t QLLineSet::countPoints() {
  int64_t total = 0;
  for (const QLLine* line : lines) total += line->points.size();
  pointCount = static_cast<int32_t>(total);
  return pointCount;
}

void QLLineSet::appendCopies(const QLLineSet& source) {
  // Indexed access: with source == *this, appending moves the block of `lines`, while the line
  // records themselves never move and the count is taken before anything is added.
  const uint32_t lineTotal = source.lines.size();
  for (uint32_t l = 0; l < lineTotal; ++l) {
    const QLLine& from = *source.lines[l];
    QLLine* copy = newLine();
    const uint32_t pointTotal = from.points.size();
    copy->points.reserve(pointTotal);
    for (uint32_t i = 0; i < pointTotal; ++i) {
      const QLLinePoint& p = *from.points[i];
      QLLinePoint* q = newPoint();
      q->position = p.position;
      q->direction = p.direction;
      q->normal = p.normal;
      q->length = p.length;
      q->radius = p.radius;
      q->lineId = p.lineId;
      q->sublineId = p.sublineId;
      copy->appendPoint(q);  // colour stays (0, 0, 0, 0)
      ++pointCount;
    }
    copy->lineId = from.lineId;
    copy->closed = from.closed;
    copy->firstEdge = from.firstEdge;
    copy->lastEdge = from.lastEdge;
    appendLine(copy);
  }
}

void QLLineSet::separateRepeatedPairs() {
  auto key = [](int32_t lineId, int32_t sublineId) {
    return static_cast<uint64_t>(static_cast<uint32_t>(lineId)) << 32 |
           static_cast<uint32_t>(sublineId);
  };
  // Every pair in the set and every one handed out, and the highest sublineId of each lineId:
  // a new number is taken above it, so it cannot be the pair of a later line.
  std::unordered_set<uint64_t> inUse;
  std::unordered_map<int32_t, int32_t> highest;
  for (const QLLine* line : lines) {
    if (line->points.empty()) continue;
    const QLLinePoint& p = *line->points[0];
    inUse.insert(key(p.lineId, p.sublineId));
    auto [entry, fresh] = highest.emplace(p.lineId, p.sublineId);
    if (!fresh && entry->second < p.sublineId) entry->second = p.sublineId;
  }
  std::unordered_set<uint64_t> kept;
  for (QLLine* line : lines) {
    if (line->points.empty()) continue;
    const int32_t lineId = line->points[0]->lineId;
    int32_t sublineId = line->points[0]->sublineId;
    if (!kept.insert(key(lineId, sublineId)).second) {
      int32_t& top = highest[lineId];
      if (top < std::numeric_limits<int32_t>::max()) {
        sublineId = ++top;
      } else {  // no number above the highest: the lowest free one from 0 up
        sublineId = 0;
        while (inUse.count(key(lineId, sublineId))) ++sublineId;
      }
      inUse.insert(key(lineId, sublineId));
      kept.insert(key(lineId, sublineId));
      for (QLLinePoint* p : line->points) p->sublineId = sublineId;
    }
    line->sublineId = sublineId;
  }
}

void QLLineSet::copyRecordTo(void* destination) const {
  std::memcpy(destination, static_cast<const void*>(this), sizeof(QLLineSet));
}

const QLLineSet* QLLineSet::fromRecord(const void* data, size_t size) {
  if (!data || size != sizeof(QLLineSet)) return nullptr;
  assert(reinterpret_cast<uintptr_t>(data) % alignof(QLLineSet) == 0);
  return static_cast<const QLLineSet*>(data);
}

QLLineSet* QLLineSet::fromRecordMutable(void* data, size_t size) {
  return const_cast<QLLineSet*>(fromRecord(data, size));
}

void QLLine::reverse() {
  QLLinePoint** a = points.begin();
  QLLinePoint** b = points.end();
  while (a < b && a < --b) {
    QLLinePoint* t = *a;
    *a++ = *b;
    *b = t;
  }
  for (QLLinePoint* p : points) p->direction = -p->direction;
  int32_t edge = firstEdge;
  firstEdge = lastEdge;
  lastEdge = edge;
}

void QLLineSet::collectSilhouetteEdges(uint32_t viewIndex) {
  if (!geometry) return;
  QLGeometry& g = *geometry;
  if (viewIndex >= viewPoints.size()) {
    clearSilhouettes(g);
    return;
  }
  const QLVector3 viewPoint = viewPoints[viewIndex];
  const float bias = viewIndex < viewBiases.size() ? viewBiases[viewIndex] : 0.0f;
  computePointFacing(g, viewPoint, bias);
  // One pass: an edge's test reads no other edge's flag, so each flag can be cleared just
  // before its own test.
  testSilhouettes(g, viewPoint, smoothSilhouette ? 1 : 0);
}

uint32_t QLLineSet::buildSilhouettes(uint64_t maxPoints) {
  clear();
  const uint32_t views = viewPoints.size();
  for (uint32_t view = 0; view < views; ++view) {
    collectSilhouetteEdges(view);
    const uint64_t most =
        geometry ? 2 * static_cast<uint64_t>(geometry->silhouetteEdges.size()) : 0;
    if (static_cast<uint64_t>(pointCount) + most > maxPoints) {
      clear();
      return view;
    }
    build(static_cast<int32_t>(view));
  }
  return views;
}

void QLLineSet::collectBoundaryEdges() {
  clear();
  if (!geometry) return;
  QLGeometry& g = *geometry;
  collectVisibleBoundaryEdges(g);
}

}  // namespace quillo
