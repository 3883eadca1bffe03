// The project's own search of occluding triangles: leaves of four consecutive triangles (in
// mesh order, as the meshes keep neighbours together), sorted along a Morton curve of their
// boxes' centres, and a tree of four children per node over the sorted leaves.
#include <algorithm>
#include <array>
#include <cmath>

#include "host/render/occluder_search.h"
#include "host/render/render_threads.h"

namespace qhost {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr uint32_t kFanout = 4;
constexpr size_t kMinChunk = 16384;
// Loops over the leaves after the gather cost a few nanoseconds an element: they split only on
// very large meshes, where the threads pay for their start.
constexpr size_t kMinLightChunk = 1 << 16;

struct Box {
  float lo[3], hi[3];
};

// Spreads the low 10 bits of x so that two zero bits follow each.
uint32_t spread(uint32_t x) {
  x &= 0x3ff;
  x = (x | (x << 16)) & 0x030000ff;
  x = (x | (x << 8)) & 0x0300f00f;
  x = (x | (x << 4)) & 0x030c30c3;
  x = (x | (x << 2)) & 0x09249249;
  return x;
}

class TreeIndex final : public OccluderIndex {
 public:
  using Indices = std::vector<uint32_t, Uninitialised<uint32_t>>;

  void build(const std::vector<OccluderMesh>& meshes, unsigned threads) override {
    if (threads == 0) threads = visibilityThreads();
    levels_.clear();
    levelStart_.clear();
    gatherLeaves(meshes, threads);
    if (triangleCount() == 0) return;
    sortLeaves(threads);
    buildLevels(threads);
  }

  // The leaves keep their order along the curve of the last build: moved as a whole, the
  // meshes' neighbours stay together.
  void refit(const std::vector<OccluderMesh>& meshes, unsigned threads) override {
    size_t total = 0;
    for (const OccluderMesh& m : meshes) total += m.triangleCount;
    if (levels_.empty() || total != triangleCount()) {
      build(meshes, threads);
      return;
    }
    if (threads == 0) threads = visibilityThreads();
    levels_.clear();
    levelStart_.clear();
    gatherLeaves(meshes, threads);
    buildLevels(threads);
  }

  bool crossed(const double from[3], const double to[3], Accept accept,
               const void* context) const override {
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    double inv[3];
    for (int k = 0; k < 3; ++k) inv[k] = 1.0 / d[k];  // ±inf on an axis the segment keeps
    if (levels_.empty()) return false;
    // Nodes nearest the eye first: a hidden point's sight line meets what hides it early.
    // (level, node) pairs; at most three siblings wait per level.
    std::array<std::pair<uint32_t, uint32_t>, 64> stack;
    size_t top = 0;
    double enter;
    if (!segmentMeetsBox(from, inv, boxes_[levelStart_.back()], enter)) return false;
    stack[top++] = {uint32_t(levels_.size() - 1), 0};
    while (top > 0) {
      const auto [level, node] = stack[--top];
      if (level == 0) {
        const uint32_t leaf = leafOf_[node];
        const uint32_t end = std::min<uint32_t>((leaf + 1) * kLeafSize, triangleCount());
        for (uint32_t t = leaf * kLeafSize; t < end; ++t) {
          double s;
          if (segmentCrossing(from, d, &corners_[9 * size_t(t)], s) && accept(context, t, s))
            return true;
        }
        continue;
      }
      const uint32_t first = node * kFanout;
      const uint32_t end = std::min<uint32_t>(first + kFanout, levels_[level - 1]);
      std::pair<double, uint32_t> met[kFanout];
      size_t count = 0;
      for (uint32_t c = first; c < end; ++c)
        if (segmentMeetsBox(from, inv, boxes_[levelStart_[level - 1] + c], enter))
          met[count++] = {enter, c};
      // Pushed farthest first (an insertion sort of at most four).
      for (size_t k = 1; k < count; ++k)
        for (size_t j = k; j > 0 && met[j].first > met[j - 1].first; --j)
          std::swap(met[j], met[j - 1]);
      for (size_t k = 0; k < count; ++k) stack[top++] = {level - 1, met[k].second};
    }
    return false;
  }

  bool near(const double point[3], double radius, Visit visit, const void* context) const override {
    return walk(
        [&](const Box& b) {
          for (int k = 0; k < 3; ++k)
            if (point[k] + radius < b.lo[k] || point[k] - radius > b.hi[k]) return false;
          return true;
        },
        [&](uint32_t triangle) { return visit(context, triangle); });
  }

 private:
  // Calls atTriangle for the triangles of the leaves whose boxes pass `meets` (with every node
  // above them), until it returns true; returns whether it did.
  template <class Meets, class AtTriangle>
  bool walk(Meets meets, AtTriangle atTriangle) const {
    if (levels_.empty()) return false;
    // (level, node) pairs; at most three siblings wait per level.
    std::array<std::pair<uint32_t, uint32_t>, 64> stack;
    size_t top = 0;
    stack[top++] = {uint32_t(levels_.size() - 1), 0};
    while (top > 0) {
      const auto [level, node] = stack[--top];
      if (!meets(boxes_[levelStart_[level] + node])) continue;
      if (level == 0) {
        const uint32_t leaf = leafOf_[node];
        const uint32_t end = std::min<uint32_t>((leaf + 1) * kLeafSize, triangleCount());
        for (uint32_t t = leaf * kLeafSize; t < end; ++t)
          if (atTriangle(t)) return true;
        continue;
      }
      const uint32_t first = node * kFanout;
      const uint32_t end = std::min<uint32_t>(first + kFanout, levels_[level - 1]);
      for (uint32_t c = end; c-- > first;) stack[top++] = {level - 1, c};
    }
    return false;
  }

  static bool segmentMeetsBox(const double o[3], const double inv[3], const Box& b) {
    double enter;
    return segmentMeetsBox(o, inv, b, enter);
  }
  // The same, with where along the segment it enters the box.
  static bool segmentMeetsBox(const double o[3], const double inv[3], const Box& b, double& enter) {
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      const double a = (double(b.lo[k]) - o[k]) * inv[k], z = (double(b.hi[k]) - o[k]) * inv[k];
      // On an axis the segment keeps, a face plane through it gives 0·inf: the comparisons below
      // leave such a bound out, as the segment lies within the slab there.
      const double near = a < z ? a : z, far = a < z ? z : a;
      t0 = near > t0 ? near : t0;
      t1 = far < t1 ? far : t1;
    }
    // A little slack, so that rounding never loses a triangle touching a box face.
    enter = t0;
    return t0 <= t1 + 1e-9;
  }

  // corners_ in mesh order, and leafBoxes_: the box of each leaf, leaves in mesh order.
  void gatherLeaves(const std::vector<OccluderMesh>& meshes, unsigned threads) {
    startGather(meshes);
    const uint32_t n = meshFirst_.back();
    const uint32_t leaves = (n + kLeafSize - 1) / kLeafSize;
    corners_.resize(9 * size_t(n));
    leafBoxes_.resize(leaves);
    extents_.assign(size_t(threads) * 4 + 1, GatherExtent{});
    forChunks(leaves, threads, kMinChunk / kLeafSize, [&](size_t chunk, size_t begin, size_t end) {
      // Gathered here and stored once: the chunks' extents share cache lines.
      GatherExtent all;
      for (size_t leaf = begin; leaf < end; ++leaf) {
        GatherExtent e;
        const size_t last = std::min<size_t>((leaf + 1) * kLeafSize, n);
        for (size_t t = leaf * kLeafSize; t < last; ++t) {
          float* c = &corners_[9 * t];
          if (copyCorners(static_cast<uint32_t>(t), c))
            e.add(c);
          else
            e.bad = std::min(e.bad, t);
        }
        all.add(e);
        Box& b = leafBoxes_[leaf];
        for (int k = 0; k < 3; ++k) b.lo[k] = e.lo[k], b.hi[k] = e.hi[k];
      }
      extents_[chunk] = all;
    });
    GatherExtent all;
    for (const GatherExtent& e : extents_) all.add(e);
    finishGather(all.lo, all.hi, all.bad, threads);
  }

  // leafOf_: the leaves by the Morton code of their boxes' centres in the meshes' bounds, 8
  // bits an axis; leaves of one code stay in mesh order.
  void sortLeaves(unsigned threads) {
    const size_t n = leafBoxes_.size();
    codes_.resize(n);
    leafOf_.resize(n);
    forChunks(n, threads, kMinLightChunk, [&](size_t, size_t begin, size_t end) {
      for (size_t leaf = begin; leaf < end; ++leaf) {
        const Box& b = leafBoxes_[leaf];
        uint32_t code = 0;
        for (int k = 0; k < 3; ++k) {
          const float extent = hi_[k] - lo_[k];
          const float centre = 0.5f * (b.lo[k] + b.hi[k]);
          const float unit = extent > 0 ? (centre - lo_[k]) / extent : 0.0f;
          const uint32_t cell = static_cast<uint32_t>(std::clamp(unit * 256.0f, 0.0f, 255.0f));
          code |= spread(cell) << (2 - k);
        }
        codes_[leaf] = code;
        leafOf_[leaf] = static_cast<uint32_t>(leaf);
      }
    });
    radixSort(codes_, leafOf_, codes2_, order2_, threads);
  }

  // Stable sort of (code, value) pairs by 24-bit codes: two passes of 12 bits, each chunk
  // counting its own digits and then scattering after the chunks before it.
  static void radixSort(Indices& codes, Indices& values, Indices& codes2, Indices& values2,
                        unsigned threads) {
    constexpr uint32_t kBuckets = 4096;
    const size_t n = codes.size();
    codes2.resize(n);
    values2.resize(n);
    std::vector<std::array<size_t, kBuckets>> counts;
    for (int shift = 0; shift < 24; shift += 12) {
      counts.assign(size_t(threads) * 4 + 1, {});
      forChunks(n, threads, kMinLightChunk, [&](size_t c, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++counts[c][(codes[i] >> shift) & (kBuckets - 1)];
      });
      size_t offset = 0;
      for (uint32_t b = 0; b < kBuckets; ++b)
        for (size_t c = 0; c < counts.size(); ++c) {
          const size_t here = counts[c][b];
          counts[c][b] = offset;
          offset += here;
        }
      forChunks(n, threads, kMinLightChunk, [&](size_t c, size_t begin, size_t end) {
        std::array<size_t, kBuckets>& next = counts[c];
        for (size_t i = begin; i < end; ++i) {
          const size_t to = next[(codes[i] >> shift) & (kBuckets - 1)]++;
          codes2[to] = codes[i];
          values2[to] = values[i];
        }
      });
      codes.swap(codes2);
      values.swap(values2);
    }
  }

  // The levels' boxes: the leaves' in sorted order, then each node's over its children.
  void buildLevels(unsigned threads) {
    levels_.push_back(static_cast<uint32_t>(leafBoxes_.size()));
    while (levels_.back() > 1) levels_.push_back((levels_.back() + kFanout - 1) / kFanout);
    size_t total = 0;
    for (uint32_t count : levels_) {
      levelStart_.push_back(total);
      total += count;
    }
    boxes_.resize(total);
    forChunks(levels_[0], threads, kMinLightChunk, [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) boxes_[i] = leafBoxes_[leafOf_[i]];
    });
    for (size_t level = 1; level < levels_.size(); ++level) {
      const Box* below = &boxes_[levelStart_[level - 1]];
      Box* here = &boxes_[levelStart_[level]];
      const size_t belowCount = levels_[level - 1];
      forChunks(levels_[level], threads, kMinLightChunk, [&](size_t, size_t begin, size_t end) {
        for (size_t node = begin; node < end; ++node) {
          Box b = below[node * kFanout];
          const size_t last = std::min<size_t>((node + 1) * kFanout, belowCount);
          for (size_t c = node * kFanout + 1; c < last; ++c)
            for (int k = 0; k < 3; ++k) {
              b.lo[k] = std::min(b.lo[k], below[c].lo[k]);
              b.hi[k] = std::max(b.hi[k], below[c].hi[k]);
            }
          here[node] = b;
        }
      });
    }
  }

  std::vector<uint32_t> levels_;    // node count of each level, leaves first, root (1) last
  std::vector<size_t> levelStart_;  // where each level's boxes start in boxes_
  std::vector<Box, Uninitialised<Box>> boxes_;
  // Leaf node i (level 0, sorted) holds the triangles of leaf leafOf_[i]: triangles
  // 4·leafOf_[i] .. 4·leafOf_[i] + 3 of the index. With leafOf_ = {2, 0, 1}, node 0 holds
  // triangles 8-11.
  Indices leafOf_;
  // Working arrays of the build, kept for the next.
  std::vector<Box, Uninitialised<Box>> leafBoxes_;
  Indices codes_, codes2_, order2_;
  std::vector<GatherExtent> extents_;
};

}  // namespace

std::unique_ptr<OccluderIndex> makeTreeIndex() {
  return std::make_unique<TreeIndex>();
}

}  // namespace qhost
