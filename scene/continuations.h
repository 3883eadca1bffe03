// The continuations of the edges: at each end of every edge, the straightest onward edge that
// leaves the edge's own polygons (the neighbours crease and cluster lines go on through).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/storage.h"
#include "base/vector.h"
#include "scene/derived.h"

namespace quillo {

// The topology of a build in index form and the positions the continuations are found from.
// Nothing is owned.
struct QLContinuationInput {
  uint32_t pointCount = 0;
  uint32_t edgeCount = 0;
  uint32_t polygonCount = 0;
  const QLVector3* positions = nullptr;
  // Point i's edges are pointEdges[pointEdgeStart[i] .. pointEdgeStart[i + 1]), their far ends
  // edgeOthers[...] of the same range.
  const uint32_t* pointEdgeStart = nullptr;
  const uint32_t* pointEdges = nullptr;
  const int32_t* edgeOthers = nullptr;
  const int32_t* edgeEnds = nullptr;  // two per edge
  // Edge e's polygons are edgePolygons[edgePolygonStart[e] .. edgePolygonStart[e + 1]).
  const uint32_t* edgePolygonStart = nullptr;
  const uint32_t* edgePolygons = nullptr;
  // Products of two edge lengths below this count as 0 (no angle): 1e-6 square model units
  // (QLGeometry::modelUnit), so that the continuations do not depend on the unit of the model.
  float minProduct = kMinLength;
};

// The continuations of one geometry's edges and what finding them needs: the per-chunk tables
// and, between a build and the first read, a copy of the build's positions.
//
// They are derived from the topology of a build and the positions of that build: `require`
// finds them once per build (QLMadeAt against the topology version), on the pass threads.
class QLContinuations {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;

  // Edge e's continuation at its second point, then at its first, in entries 2e and 2e + 1;
  // kNone where there is none. Found first when they were not made at `topologyVersion`, from
  // `in` with the positions of the build when a refresh has moved the points since.
  const uint32_t* require(const QLContinuationInput& in, uint64_t topologyVersion);
  // Whether they are still to be found for the build at `topologyVersion`.
  bool pending(uint64_t topologyVersion) const { return !made_.current(topologyVersion); }
  // Called before a refresh rewrites the positions of a build whose continuations are still
  // pending: keeps a copy of the build's (the first time only).
  void keepBuildPositions(const QLVector3* positions, uint32_t count);
  // Drops the continuations, the copy of positions and the stamp.
  void clear();

 private:
  // Per-chunk tables for points of many edges (those of one point), and polygon marks, one
  // per polygon; their capacity is kept between builds.
  struct Scratch {
    QLPool<QLVector3> directions;
    QLPool<float> lengths;
    QLPool<uint32_t> reachingEdges, rank;
    QLPool<float> xs, ys, zs, row;  // the reaching edges' directions by axis, one row of cosines
    std::vector<uint32_t> marks;
    // Frees the polygon marks, which grow with the mesh: kept, they would add megabytes to
    // what a built geometry holds.
    void release() { std::vector<uint32_t>().swap(marks); }
    // Sizes the lists for a point of n edges, and the rows for m reaching ones.
    void fit(uint32_t n) {
      directions.resize(n), lengths.resize(n);
      reachingEdges.resize(n), rank.resize(n);
    }
    void fitRows(uint32_t m) { xs.resize(m), ys.resize(m), zs.resize(m), row.resize(m); }
  };
  struct Chunk;
  struct Point;

  void find(const QLContinuationInput& in);
  void findInChunk(const QLContinuationInput& in, Scratch& scratch, size_t begin, size_t end);
  void setWinner(const QLContinuationInput& in, uint32_t at, uint32_t e, uint32_t best);
  bool selectSmall(const QLContinuationInput& in, const Point& point);
  void selectGeneral(const QLContinuationInput& in, Chunk& chunk, const Point& point);

  QLPool<uint32_t> winners_;
  QLMadeAt made_;
  // The positions of the build, kept by the first refresh of the points while the
  // continuations are pending.
  QLPool<QLVector3> buildPositions_;
  std::vector<Scratch> scratch_;
};

}  // namespace quillo
