// The continuations pass: for every edge, the straightest onward edge at each end that leaves
// the edge's own polygons.
#include "scene/continuations.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"

namespace quillo {

namespace {

// A point's edge that has no winner and wins nowhere (see find) has this place among the
// reaching edges.
constexpr uint32_t kUnreached = ~0u;
// The cosine of two reaching edges is clamped to [−1, 1]; it is kShort where the lengths'
// product is below 1e-6 and for an edge against itself (the two ends of a loop have length
// 0, or NaN, which never wins), never a winner: it exceeds every best cosine by more than
// the tie margin, as no cosine exceeds 1.
constexpr float kShort = 2.0f;
// acos falls as the cosine rises, so a cosine clearly above the best one's cannot give a
// greater angle and one clearly below always does; only near a tie are the two angles
// computed and compared (equal angles keep the earlier edge, and an equal cosine gives an
// equal angle).
constexpr float kTie = 1e-6f;
// Most points have few edges: their tables stay on the stack, the others' in the chunk's
// scratch.
constexpr uint32_t kSmall = 8;
// A point of at most kSmall edges whose reaching edges have at most kFewPolygons polygons
// each (nearly every point of a mesh) takes the quick way (selectSmall).
constexpr uint32_t kFewPolygons = 2;

}  // namespace

// The tables of one chunk of points: those on the stack for points of few edges, and the
// polygon marks, taken when one of the chunk's edges first needs them.
struct QLContinuations::Chunk {
  explicit Chunk(Scratch& s) : scratch(s) {}
  Scratch& scratch;
  uint32_t* marked = nullptr;
  QLVector3 smallDirections[kSmall];
  float smallLengths[kSmall], smallXs[kSmall], smallYs[kSmall], smallZs[kSmall], smallRow[kSmall];
  uint32_t smallReachingEdges[kSmall], smallRank[kSmall];
};

// The point at hand: `at`, its n edges from pointEdges[first], and its m reaching edges (their
// edge indices, and their directions and lengths moved up to their places among them), and
// each edge's place among them (kUnreached for the others).
struct QLContinuations::Point {
  uint32_t at, m, n, first;
  const uint32_t* rank;
  const uint32_t* reachingEdges;
  const QLVector3* directions;
  const float* lengths;
  bool small;
};

const uint32_t* QLContinuations::require(const QLContinuationInput& in, uint64_t topologyVersion) {
  if (!made_.current(topologyVersion)) {
    QLContinuationInput from = in;
    if (!buildPositions_.empty()) from.positions = buildPositions_.data();
    find(from);
    made_.made(topologyVersion);
  }
  return winners_.data();
}

void QLContinuations::keepBuildPositions(const QLVector3* positions, uint32_t count) {
  if (buildPositions_.empty()) buildPositions_.assign(positions, positions + count);
}

void QLContinuations::clear() {
  winners_.clear();
  made_.forget();
  QLPool<QLVector3>().swap(buildPositions_);
}

// The straightest onward edge at each end that leaves the edge's own polygons, into winners_.
// The edges' neighbour lists are not stored: they are made from the point and polygon lists
// when read (QLGeometry::pointNeighboursOf, polygonNeighboursOf).
void QLContinuations::find(const QLContinuationInput& in) {
  // The winners beyond the second and beyond the first point of each edge.
  winners_.resize(2 * static_cast<size_t>(in.edgeCount));
  // Edge f lies in one of e's polygons exactly when the two edges share a polygon (an edge's
  // polygons are those whose `edges` list it). A few polygons of e are compared with f's
  // directly; for more, a chunk's mark array, taken when one of its edges first needs it, marks
  // the polygons of the edge at hand (edge index + 1), so that each of f's polygons takes one
  // look.
  //
  // The winners are found point by point: at point `at`, each edge e's winner among the point's
  // other edges, in the point's edge order. The angle between e and a candidate f is acos of
  // the clamped cosine dot(d1, d2) / (|d1|·|d2|) of the directions from `at` to their far ends,
  // 0 when the lengths' product is below 1e-6. That cosine is the same for e against f as for f
  // against e (the products and sums are the same, bit for bit), so a point of few edges
  // computes it once per pair, and a point of many may compute it from either side. An edge
  // whose length times the point's longest one's is below 1e-6 has that below 1e-6 with every
  // edge at the point (rounded products do not decrease as a factor grows): it has no winner
  // and wins nowhere, so the pairs are those of the others, the reaching edges.
  const size_t chunks = chunkCount(in.pointCount);
  if (scratch_.size() < chunks) scratch_.resize(chunks);
  forEachChunkOf(in.pointCount, chunks, [&](size_t c, size_t begin, size_t end) {
    findInChunk(in, scratch_[c], begin, end);
  });
  for (Scratch& scratch : scratch_) scratch.release();
  QLPool<QLVector3>().swap(buildPositions_);
}

void QLContinuations::findInChunk(const QLContinuationInput& in, Scratch& scratch, size_t begin,
                                  size_t end) {
  const QLVector3* pos = in.positions;
  const uint32_t* pointEdgeStart = in.pointEdgeStart;
  const uint32_t* pointEdges = in.pointEdges;
  const int32_t* edgeOthers = in.edgeOthers;
  Chunk chunk(scratch);
  for (uint32_t at = static_cast<uint32_t>(begin); at < end; ++at) {
    const uint32_t first = pointEdgeStart[at], n = pointEdgeStart[at + 1] - first;
    const bool small = n <= kSmall;
    if (!small) scratch.fit(n);
    QLVector3* directions = small ? chunk.smallDirections : scratch.directions.data();
    float* lengths = small ? chunk.smallLengths : scratch.lengths.data();
    uint32_t* reachingEdges = small ? chunk.smallReachingEdges : scratch.reachingEdges.data();
    uint32_t* rank = small ? chunk.smallRank : scratch.rank.data();
    float longest = 0.0f;  // of the lengths that are not NaN
    for (uint32_t j = 0; j < n; ++j) {
      directions[j] = pos[edgeOthers[first + j]] - pos[at];
      lengths[j] = length(directions[j]);
      longest = std::max(longest, lengths[j]);
    }
    uint32_t m = 0;
    for (uint32_t j = 0; j < n; ++j) {
      // A NaN length reaches: its cosines are NaN, which never win either.
      rank[j] = lengths[j] * longest < kMinLength ? kUnreached : m;
      if (rank[j] == kUnreached) continue;
      directions[m] = directions[j], lengths[m] = lengths[j];
      reachingEdges[m] = pointEdges[first + j];
      ++m;
    }
    const Point point{at, m, n, first, rank, reachingEdges, directions, lengths, small};
    if (small && selectSmall(in, point)) continue;
    selectGeneral(in, chunk, point);
  }
}

// Entry 2e is the winner at e's second point, 2e + 1 at its first (both for a loop).
inline void QLContinuations::setWinner(const QLContinuationInput& in, uint32_t at, uint32_t e,
                                       uint32_t best) {
  const size_t entry = 2 * static_cast<size_t>(e);
  if (static_cast<uint32_t>(in.edgeEnds[entry + 1]) == at) winners_[entry] = best;
  if (static_cast<uint32_t>(in.edgeEnds[entry]) == at) winners_[entry + 1] = best;
}

// A point of at most kSmall edges whose reaching edges have at most kFewPolygons polygons
// each: which reaching edges share a polygon is found first, from the edges' polygon lists read
// once, and only the pairs that do not share one get a cosine and are candidates. Returns
// false, having set nothing, for a point with an edge of more polygons (selectGeneral handles
// it).
bool QLContinuations::selectSmall(const QLContinuationInput& in, const Point& point) {
  const uint32_t at = point.at, m = point.m, n = point.n, first = point.first;
  const uint32_t* rank = point.rank;
  const uint32_t* reachingEdges = point.reachingEdges;
  const QLVector3* directions = point.directions;
  const float* lengths = point.lengths;
  // An edge of fewer polygons has its list filled with values no polygon index and no
  // other edge's filling takes (~a, above every polygon index but on a mesh of nearly 2^32
  // polygons), so that every pair of lists is compared in full.
  if (in.polygonCount > ~kSmall) return false;
  uint32_t polygonsOf[kSmall][kFewPolygons];
  for (uint32_t a = 0; a < m; ++a) {
    const uint32_t e = reachingEdges[a];
    const uint32_t begin = in.edgePolygonStart[e], count = in.edgePolygonStart[e + 1] - begin;
    if (count > kFewPolygons) return false;
    for (uint32_t k = 0; k < kFewPolygons; ++k)
      polygonsOf[a][k] = k < count ? in.edgePolygons[begin + k] : ~a;
  }
  // candidates[a]: bit b set when reaching edge b shares no polygon with a (never a
  // itself); cosines[a·kSmall + b] is then their cosine.
  uint32_t candidates[kSmall] = {};
  float cosines[kSmall * kSmall];
  for (uint32_t a = 0; a < m; ++a)
    for (uint32_t b = a + 1; b < m; ++b) {
      bool shared = false;
      for (uint32_t k = 0; k < kFewPolygons; ++k)
        for (uint32_t q = 0; q < kFewPolygons; ++q) shared |= polygonsOf[a][k] == polygonsOf[b][q];
      if (shared) continue;
      candidates[a] |= 1u << b, candidates[b] |= 1u << a;
      const float product = lengths[a] * lengths[b];
      const float cosine =
          product < kMinLength
              ? kShort
              : std::clamp(dot(directions[a], directions[b]) / product, -1.0f, 1.0f);
      cosines[a * kSmall + b] = cosines[b * kSmall + a] = cosine;
    }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t e = in.pointEdges[first + j];
    if (rank[j] == kUnreached) {
      setWinner(in, at, e, kNone);
      continue;
    }
    // As in selectGeneral, over the candidates only.
    uint32_t best = kNone;
    float bestCos = 1.0f, bestAngle = 0.0f;
    bool bestAngleKnown = true;
    const float* row = cosines + rank[j] * kSmall;
    const uint32_t candidatesOfJ = candidates[rank[j]];
    for (uint32_t b = 0; b < m; ++b) {
      if (!(candidatesOfJ >> b & 1)) continue;
      const float cosine = row[b];
      if (cosine > bestCos + kTie) continue;
      if (cosine < bestCos - kTie) {
        best = reachingEdges[b], bestCos = cosine, bestAngleKnown = false;
        continue;
      }
      if (cosine == bestCos) continue;
      if (!bestAngleKnown) bestAngle = std::acos(bestCos), bestAngleKnown = true;
      const float angle = std::acos(cosine);
      if (angle > bestAngle) best = reachingEdges[b], bestCos = cosine, bestAngle = angle;
    }
    setWinner(in, at, e, best);
  }
  return true;
}

// Any other point (a pole, the centre of a fan, an edge of many polygons): each reaching
// edge's row of cosines is worked out when it is read (each pair then twice, with the
// same products and sums, so the same bits), from the directions split by axis so that
// the row's loop runs on several edges at once.
void QLContinuations::selectGeneral(const QLContinuationInput& in, Chunk& chunk,
                                    const Point& point) {
  const uint32_t at = point.at, m = point.m, n = point.n, first = point.first;
  const uint32_t* rank = point.rank;
  const uint32_t* reachingEdges = point.reachingEdges;
  const QLVector3* directions = point.directions;
  const float* lengths = point.lengths;
  const uint32_t* edgePolygonStart = in.edgePolygonStart;
  const uint32_t* edgePolygons = in.edgePolygons;
  Scratch& scratch = chunk.scratch;
  float *xs = chunk.smallXs, *ys = chunk.smallYs, *zs = chunk.smallZs, *row = chunk.smallRow;
  if (!point.small) {
    scratch.fitRows(m);
    xs = scratch.xs.data(), ys = scratch.ys.data(), zs = scratch.zs.data();
    row = scratch.row.data();
  }
  for (uint32_t b = 0; b < m; ++b)
    xs[b] = directions[b].x, ys[b] = directions[b].y, zs[b] = directions[b].z;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t e = in.pointEdges[first + j];
    if (rank[j] == kUnreached) {
      setWinner(in, at, e, kNone);
      continue;
    }
    constexpr uint32_t kCompared = 8;
    const uint32_t* own = edgePolygons + edgePolygonStart[e];
    const uint32_t ownCount = edgePolygonStart[e + 1] - edgePolygonStart[e];
    const uint32_t mark = e + 1;
    if (ownCount > kCompared) {
      if (!chunk.marked) {
        scratch.marks.assign(in.polygonCount, 0);
        chunk.marked = scratch.marks.data();
      }
      for (uint32_t k = 0; k < ownCount; ++k) chunk.marked[own[k]] = mark;
    }
    const uint32_t* marked = chunk.marked;
    auto excluded = [&](uint32_t f) {
      const uint32_t* theirs = edgePolygons + edgePolygonStart[f];
      const uint32_t theirCount = edgePolygonStart[f + 1] - edgePolygonStart[f];
      if (ownCount > kCompared) {
        for (uint32_t k = 0; k < theirCount; ++k)
          if (marked[theirs[k]] == mark) return true;
        return false;
      }
      for (uint32_t k = 0; k < theirCount; ++k)
        for (uint32_t o = 0; o < ownCount; ++o)
          if (theirs[k] == own[o]) return true;
      return false;
    };
    // Whether an edge is one of e's polygons' is asked only of an edge that would win
    // (see kTie): skipping one that would not changes nothing.
    uint32_t best = kNone;
    float bestCos = 1.0f, bestAngle = 0.0f;  // no winner yet: an angle must exceed 0
    bool bestAngleKnown = true;
    // The row's loop is written out here rather than through a helper: the build under
    // the sanitizers did not inline one, and a call per row showed in the fuzzing.
    const uint32_t a = rank[j];
    const float ax = xs[a], ay = ys[a], az = zs[a], la = lengths[a];
    for (uint32_t b = 0; b < m; ++b) {
      const float product = la * lengths[b];
      const float cosine = (ax * xs[b] + ay * ys[b] + az * zs[b]) / product;
      const float clamped = cosine < -1.0f ? -1.0f : (1.0f < cosine ? 1.0f : cosine);
      row[b] = product < kMinLength ? kShort : clamped;
    }
    row[a] = kShort;
    for (uint32_t b = 0; b < m; ++b) {
      const float cosine = row[b];
      if (cosine > bestCos + kTie) continue;
      const uint32_t f = reachingEdges[b];
      if (cosine < bestCos - kTie) {
        if (!excluded(f)) best = f, bestCos = cosine, bestAngleKnown = false;
        continue;
      }
      if (cosine == bestCos) continue;
      if (!bestAngleKnown) bestAngle = std::acos(bestCos), bestAngleKnown = true;
      const float angle = std::acos(cosine);
      if (angle > bestAngle && !excluded(f)) best = f, bestCos = cosine, bestAngle = angle;
    }
    setWinner(in, at, e, best);
  }
}

}  // namespace quillo
