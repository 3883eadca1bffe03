// Triangle bounding-box hierarchy of one view, for the intersection pass.
#include "scene/triangle_index.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/parallel.h"

namespace quillo {

namespace {

// Rounding allowance of crossesTriangle, in units of the magnitudes involved. Its float
// arithmetic errs by a few FLT_EPSILON of the coordinates (plane distances, the crossing
// point) and of the triangle's size over sin² of the angle at its first corner (normal
// direction, barycentric solve); 64 leaves a wide margin over both.
constexpr double kRounding = 64.0 * FLT_EPSILON;
// Below this sin² of the first corner's angle the bound stops being useful (the widened
// box would span the scene); such triangles are returned for every query instead.
constexpr double kMinSine2 = 1e-6;
constexpr uint32_t kLeafSize = 4;

bool finite3(const QLVector3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double at(const QLVector3& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

void grow(QLBox& into, const QLBox& b) {
  for (int k = 0; k < 3; ++k) {
    into.lo[k] = std::min(into.lo[k], b.lo[k]);
    into.hi[k] = std::max(into.hi[k], b.hi[k]);
  }
}

QLBox emptyBox() {
  QLBox b;
  for (int k = 0; k < 3; ++k) b.lo[k] = FLT_MAX, b.hi[k] = -FLT_MAX;
  return b;
}

}  // namespace

float floatBelow(float x) {
  if (!(x > -FLT_MAX)) return x != x ? x : -FLT_MAX;  // NaN; −FLT_MAX and −∞ give −FLT_MAX
  if (x == 0.0f) return -std::numeric_limits<float>::denorm_min();
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = x > 0.0f ? bits - 1 : bits + 1;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}
float floatAbove(float x) {
  return -floatBelow(-x);
}

namespace {

// Box of the points `corners`, each side moved out by `pad` (in double, then rounded
// outwards to float).
template <size_t N>
QLBox paddedBox(const QLVector3* const (&corners)[N], double pad) {
  QLBox b;
  for (int k = 0; k < 3; ++k) {
    double lo = at(*corners[0], k), hi = lo;
    for (size_t i = 1; i < N; ++i)
      lo = std::min(lo, at(*corners[i], k)), hi = std::max(hi, at(*corners[i], k));
    b.lo[k] = floatBelow(static_cast<float>(lo - pad));
    b.hi[k] = floatAbove(static_cast<float>(hi + pad));
  }
  return b;
}

double maxAbs(const QLVector3& p) {
  return std::max({std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
}

// Widened box of a triangle, or false when it has to be kept aside.
bool triangleSearchBox(const QLVector3& p0, const QLVector3& p1, const QLVector3& p2,
                       const QLVector3& normal, QLBox& box) {
  if (!finite3(p0) || !finite3(p1) || !finite3(p2) || !finite3(normal)) return false;
  double e1[3], e2[3], e3[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = at(p1, k) - at(p0, k);
    e2[k] = at(p2, k) - at(p0, k);
    e3[k] = at(p2, k) - at(p1, k);
  }
  const double d11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
  const double d22 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
  const double d33 = e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2];
  const double d12 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
  const double product = d11 * d22;
  // A zero-length side makes the barycentric solve divide by zero; no bound holds.
  if (!(product > 0.0)) return false;
  const double sine2 = (product - d12 * d12) / product;
  if (!(sine2 >= kMinSine2)) return false;
  const double size = std::sqrt(std::max({d11, d22, d33}));
  const double magnitude = std::max({maxAbs(p0), maxAbs(p1), maxAbs(p2)});
  const double pad = kRounding * (magnitude + size) / sine2;
  const QLVector3* const corners[3] = {&p0, &p1, &p2};
  box = paddedBox(corners, pad);
  return true;
}

}  // namespace

bool edgeSearchBox(const QLVector3& a, const QLVector3& b, QLBox& box) {
  if (!finite3(a) || !finite3(b)) return false;
  // The crossing point strays from the edge by the rounding of t·A + (1 − t)·B, and
  // from the triangle's plane by the rounding of t times the edge's length.
  const QLVector3* const ends[2] = {&a, &b};
  box = paddedBox(ends, kRounding * std::max(maxAbs(a), maxAbs(b)));
  return true;
}

void QLTriangleIndex::build(const QLGeometry& view) {
  QLTriangleIndex* self = this;
  const QLGeometry* views[] = {&view};
  buildAll(&self, views, 1);
}

// Boxes of view.triangles in chunks; the indexed ones in order_, the others in always_; the
// node list sized for the hierarchy.
void QLTriangleIndex::prepare(const QLGeometry& view) {
  const uint32_t n = static_cast<uint32_t>(view.triangles.size());
  boxes_.resize(n);
  centres_.resize(3 * static_cast<size_t>(n));
  indexed_.resize(n);
  order_.clear();
  always_.clear();
  nodes_.clear();
  bounds_ = emptyBox();
  const QLFrameArrays& a = view.frame();
  const QLVector3* pos = a.positions.data();
  forEachChunk(n, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      QLBox& b = boxes_[i];
      const size_t j = static_cast<size_t>(view.triangleOffset) + i;
      const int32_t* c = a.corners.data() + 3 * j;
      indexed_[i] = triangleSearchBox(pos[c[0]], pos[c[1]], pos[c[2]], a.triangleNormals[j], b);
      if (indexed_[i])
        for (int k = 0; k < 3; ++k) centres_[3 * i + k] = 0.5f * b.lo[k] + 0.5f * b.hi[k];
    }
  });
  for (uint32_t i = 0; i < n; ++i) {
    if (!indexed_[i]) {
      always_.push_back(i);
      continue;
    }
    grow(bounds_, boxes_[i]);
    order_.push_back(i);
  }
  if (order_.empty()) return;
  const uint32_t m = static_cast<uint32_t>(order_.size());
  nodeCounts_.clear();
  countNodes(m);
  nodes_.resize(nodeCount(m));
}

bool QLTriangleIndex::refitBoxes(const QLGeometry& view) {
  const uint32_t n = static_cast<uint32_t>(view.triangles.size());
  if (n != indexed_.size()) return false;
  const QLFrameArrays& a = view.frame();
  const QLVector3* pos = a.positions.data();
  std::atomic<bool> changed{false};
  forEachChunk(n, [&](size_t, size_t begin, size_t end) {
    bool chunkChanged = false;
    for (size_t i = begin; i < end; ++i) {
      const size_t j = static_cast<size_t>(view.triangleOffset) + i;
      const int32_t* c = a.corners.data() + 3 * j;
      QLBox b;
      const uint8_t indexed =
          triangleSearchBox(pos[c[0]], pos[c[1]], pos[c[2]], a.triangleNormals[j], b) ? 1 : 0;
      if (indexed != indexed_[i]) chunkChanged = true;
      if (!indexed) continue;
      boxes_[i] = b;
      for (int k = 0; k < 3; ++k) centres_[3 * i + k] = 0.5f * b.lo[k] + 0.5f * b.hi[k];
    }
    if (chunkChanged) changed.store(true, std::memory_order_relaxed);
  });
  if (changed) nodes_.clear(), order_.clear(), indexed_.clear();
  return !changed;
}

void QLTriangleIndex::refitNodes() {
  bounds_ = emptyBox();
  for (const uint32_t i : order_) grow(bounds_, boxes_[i]);
  // A node's children come after it in nodes_.
  for (size_t k = nodes_.size(); k-- > 0;) {
    Node& node = nodes_[k];
    QLBox box = emptyBox();
    if (node.count == 0) {
      grow(box, nodes_[node.first].box);
      grow(box, nodes_[node.first + 1].box);
    } else {
      for (uint32_t i = node.first; i < node.first + node.count; ++i) grow(box, boxes_[order_[i]]);
    }
    node.box = box;
  }
}

void QLTriangleIndex::buildAll(QLTriangleIndex* const* indices, const QLGeometry* const* views,
                               size_t count) {
  // The top levels of all hierarchies one level at a time, the nodes of a level side by side;
  // then each subtree below on its own. Every node covers the same triangles and gets the same
  // place as when built depth first, so each hierarchy is the same however it is split.
  struct Task {
    QLTriangleIndex* index;
    Subtree tree;
  };
  std::vector<Task> level, next;
  size_t triangles = 0;
  for (size_t v = 0; v < count; ++v) {
    QLTriangleIndex& index = *indices[v];
    index.prepare(*views[v]);
    const uint32_t m = static_cast<uint32_t>(index.order_.size());
    if (m > 0) level.push_back({&index, {0, 0, m, 1}});
    triangles += m;
  }
  const size_t spread = chunkCount(triangles);
  while (!level.empty() && level.size() < spread) {
    next.assign(2 * level.size(), Task{});
    forEachChunkOf(level.size(), level.size(), [&](size_t c, size_t, size_t) {
      Subtree children[2];
      level[c].index->splitNode(level[c].tree, children);
      next[2 * c] = {level[c].index, children[0]};
      next[2 * c + 1] = {level[c].index, children[1]};
    });
    level.clear();
    for (const Task& t : next)
      if (t.tree.end > t.tree.begin) level.push_back(t);
  }
  if (level.empty()) return;  // nothing indexed
  forEachChunkOf(level.size(), level.size(),
                 [&](size_t c, size_t, size_t) { level[c].index->buildSubtree(level[c].tree); });
}

void QLTriangleIndex::countNodes(uint32_t n) {
  if (nodeCount(n) != 0) return;
  if (n <= kLeafSize) {
    nodeCounts_.push_back({n, 1});
    return;
  }
  countNodes(n / 2);
  countNodes(n - n / 2);
  nodeCounts_.push_back({n, 1 + nodeCount(n / 2) + nodeCount(n - n / 2)});
}

uint32_t QLTriangleIndex::nodeCount(uint32_t n) const {
  for (const auto& [size, count] : nodeCounts_)
    if (size == n) return count;
  return 0;
}

// Fills nodes_[t.node] with order_[t.begin, t.end), splitting at the median centre along the
// longest axis of the centres' extent. An inner node's children are the pair at t.children;
// the left child's subtree takes the places after the pair, the right child's the ones after
// those. children[0] and children[1] receive the two halves (left empty for a leaf).
void QLTriangleIndex::splitNode(const Subtree& t, Subtree* children) {
  QLBox box = emptyBox(), centres = emptyBox();
  for (uint32_t i = t.begin; i < t.end; ++i) {
    grow(box, boxes_[order_[i]]);
    const float* c = &centres_[3 * static_cast<size_t>(order_[i])];
    for (int k = 0; k < 3; ++k)
      centres.lo[k] = std::min(centres.lo[k], c[k]), centres.hi[k] = std::max(centres.hi[k], c[k]);
  }
  Node& node = nodes_[t.node];
  node.box = box;
  if (t.end - t.begin <= kLeafSize) {
    node.first = t.begin;
    node.count = t.end - t.begin;
    children[0] = children[1] = Subtree{};
    return;
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) axis = k;
  const uint32_t mid = t.begin + (t.end - t.begin) / 2;
  std::nth_element(order_.begin() + t.begin, order_.begin() + mid, order_.begin() + t.end,
                   [&](uint32_t a, uint32_t b) {
                     return centres_[3 * static_cast<size_t>(a) + axis] <
                            centres_[3 * static_cast<size_t>(b) + axis];
                   });
  node.first = t.children;
  node.count = 0;
  const uint32_t leftNodes = nodeCount(mid - t.begin);
  children[0] = {t.children, t.begin, mid, t.children + 2};
  children[1] = {t.children + 1, mid, t.end, t.children + 2 + (leftNodes - 1)};
}

void QLTriangleIndex::buildSubtree(const Subtree& t) {
  Subtree children[2];
  splitNode(t, children);
  for (const Subtree& c : children)
    if (c.end > c.begin) buildSubtree(c);
}

void QLTriangleIndex::query(const QLBox& box, std::vector<uint32_t>& out) const {
  query(box, out, stack_);
}

void QLTriangleIndex::query(const QLBox& box, std::vector<uint32_t>& out,
                            std::vector<uint32_t>& stack) const {
  out.clear();
  if (!nodes_.empty() && box.overlaps(nodes_[0].box)) {
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const Node& node = nodes_[stack.back()];
      stack.pop_back();
      if (node.count == 0) {
        if (box.overlaps(nodes_[node.first].box)) stack.push_back(node.first);
        if (box.overlaps(nodes_[node.first + 1].box)) stack.push_back(node.first + 1);
        continue;
      }
      for (uint32_t i = node.first; i < node.first + node.count; ++i)
        if (box.overlaps(boxes_[order_[i]])) out.push_back(order_[i]);
    }
  }
  out.insert(out.end(), always_.begin(), always_.end());
  // Each triangle sits in one leaf, so the candidates are distinct; the pass needs them
  // in index order (the first crossed triangle in that order supplies t).
  if (out.size() > 1) std::sort(out.begin(), out.end());
}

}  // namespace quillo
