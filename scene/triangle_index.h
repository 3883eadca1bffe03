// Bounding-box hierarchy over the triangles of one sub-geometry view, which finds the
// triangles an edge can cross for the intersection pass, and the plain quadratic pass.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/geometry.h"

namespace quillo {

// Axis-aligned box: lo = per-axis minimum, hi = per-axis maximum.
struct QLBox {
  float lo[3] = {0.0f, 0.0f, 0.0f};
  float hi[3] = {0.0f, 0.0f, 0.0f};

  bool overlaps(const QLBox& b) const {
    return lo[0] <= b.hi[0] && b.lo[0] <= hi[0] && lo[1] <= b.hi[1] && b.lo[1] <= hi[1] &&
           lo[2] <= b.hi[2] && b.lo[2] <= hi[2];
  }
};

// std::nextafter(x, -FLT_MAX) and std::nextafter(x, FLT_MAX): the same value for every x,
// without the library call (one per box side was a twentieth of the intersection pass).
float floatBelow(float x);
float floatAbove(float x);

// The box of an edge from a to b, widened by the rounding that placing a point on the edge in
// float (t·A + (1 − t)·B) can add. False when an end is not finite: such an edge
// never passes crossesTriangle (its crossing point is not a number).
bool edgeSearchBox(const QLVector3& a, const QLVector3& b, QLBox& box);

// Finds, for an edge, every triangle of one view that crossesTriangle could accept.
//
// Each triangle's box is widened by a bound of the float rounding of crossesTriangle
// (plane distances, crossing point, barycentric coordinates), which grows as the angle
// at the triangle's first corner closes. Triangles whose float test is not bounded
// that way (a corner angle near 0, a corner not finite) are kept aside and returned
// for every query, so the candidates always include every triangle the full scan of
// the view would accept.
//
// The index refers to the view's triangle corners and positions as they are when
// `build` runs; rebuild it after any change of positions or normals.
class QLTriangleIndex {
 public:
  // Indexes view.triangles, reading their corners and normals from the frame arrays.
  // Allocates; reuses capacity when built again.
  void build(const QLGeometry& view);
  // After the view's points have moved (its topology unchanged since `build`): the boxes of
  // its triangles made again. False, the index then unusable until the next build, when a
  // triangle joins or leaves those kept aside; else refitNodes must follow.
  bool refitBoxes(const QLGeometry& view);
  // The nodes' boxes made again from the triangles' boxes, the hierarchy's shape kept: the
  // queries then return what a new build would (the triangles whose boxes overlap).
  void refitNodes();
  // build of indices[v] over views[v] for each v < count, their hierarchies made side by side.
  static void buildAll(QLTriangleIndex* const* indices, const QLGeometry* const* views,
                       size_t count);
  // Replaces `out` with the positions in view.triangles (ascending, each once) of the
  // triangles whose widened box overlaps `box`, together with the kept-aside ones.
  void query(const QLBox& box, std::vector<uint32_t>& out) const;
  // As above with a traversal stack of the caller's, so that several threads can query at once.
  void query(const QLBox& box, std::vector<uint32_t>& out, std::vector<uint32_t>& stack) const;
  // Box around every widened triangle box; lo > hi on each axis when nothing is indexed.
  const QLBox& bounds() const { return bounds_; }
  uint32_t keptAsideCount() const { return static_cast<uint32_t>(always_.size()); }

 private:
  // A node of the hierarchy. Inner node: count = 0 and the children are nodes
  // `first` and `first + 1`. Leaf: triangles order_[first .. first + count − 1].
  // Example: a view of three triangles fits one leaf {box, first 0, count 3}.
  struct Node {
    QLBox box;
    uint32_t first = 0;
    uint32_t count = 0;
  };

  // A node to fill: its place, its triangles order_[begin, end), and the place of its
  // children's pair should it split.
  struct Subtree {
    uint32_t node = 0, begin = 0, end = 0, children = 0;
  };
  void prepare(const QLGeometry& view);
  void splitNode(const Subtree& t, Subtree* children);
  void buildSubtree(const Subtree& t);
  // The number of nodes of a hierarchy over n triangles, from the counts of every size the
  // splits below n reach (countNodes records them; 0 for a size not recorded).
  void countNodes(uint32_t n);
  uint32_t nodeCount(uint32_t n) const;

  std::vector<QLBox> boxes_;      // widened box of triangle i (position in view.triangles)
  std::vector<float> centres_;    // x y z of the centre of boxes_[i]
  std::vector<uint32_t> order_;   // triangle positions, grouped leaf by leaf
  std::vector<Node> nodes_;       // nodes_[0] is the root when any triangle is indexed
  std::vector<uint32_t> always_;  // kept-aside triangle positions, ascending
  std::vector<uint8_t> indexed_;  // 1: triangle i has a box (else it is kept aside)
  std::vector<std::pair<uint32_t, uint32_t>> nodeCounts_;  // (size, nodes), see countNodes
  QLBox bounds_;
  mutable std::vector<uint32_t> stack_;  // traversal stack, reused between queries
};

}  // namespace quillo
