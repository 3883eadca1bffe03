// The project's own search of occluding triangles: triangles sorted along a Morton curve of
// their centres, leaves of four consecutive triangles and a tree of four children per node over
// them, every level built in one chunked pass.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/render/occluder_search.h"
#include "host/render/render_threads.h"

namespace qhost {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr uint32_t kFanout = 4;
constexpr size_t kMinChunk = 16384;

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
  TreeIndex(const std::vector<OccluderMesh>& meshes, unsigned threads) {
    gather(meshes, threads);
    sortAlongCurve(threads);
    buildLevels(threads);
  }

  bool crossed(const double from[3], const double to[3], Accept accept,
               const void* context) const override {
    if (levels_.empty()) return false;
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    double inv[3];
    for (int k = 0; k < 3; ++k) inv[k] = 1.0 / d[k];  // ±inf on an axis the segment keeps
    // (level, node) pairs; at most three siblings wait per level.
    std::array<std::pair<uint32_t, uint32_t>, 64> stack;
    size_t top = 0;
    stack[top++] = {uint32_t(levels_.size() - 1), 0};
    while (top > 0) {
      const auto [level, node] = stack[--top];
      if (!segmentMeetsBox(from, inv, boxes_[levelStart_[level] + node])) continue;
      if (level == 0) {
        const uint32_t end = std::min<uint32_t>((node + 1) * kLeafSize, triangleCount());
        for (uint32_t k = node * kLeafSize; k < end; ++k) {
          double s;
          if (segmentCrossing(from, d, corners(k), s) && accept(context, k, s)) return true;
        }
        continue;
      }
      const uint32_t first = node * kFanout;
      const uint32_t end = std::min<uint32_t>(first + kFanout, levels_[level - 1]);
      for (uint32_t c = end; c-- > first;) stack[top++] = {level - 1, c};
    }
    return false;
  }

  bool near(const double point[3], double radius, Visit visit,
            const void* context) const override {
    if (levels_.empty()) return false;
    std::array<std::pair<uint32_t, uint32_t>, 64> stack;
    size_t top = 0;
    stack[top++] = {uint32_t(levels_.size() - 1), 0};
    while (top > 0) {
      const auto [level, node] = stack[--top];
      const Box& b = boxes_[levelStart_[level] + node];
      bool apart = false;
      for (int k = 0; k < 3; ++k)
        apart = apart || point[k] + radius < b.lo[k] || point[k] - radius > b.hi[k];
      if (apart) continue;
      if (level == 0) {
        const uint32_t end = std::min<uint32_t>((node + 1) * kLeafSize, triangleCount());
        for (uint32_t k = node * kLeafSize; k < end; ++k)
          if (visit(context, k)) return true;
        continue;
      }
      const uint32_t first = node * kFanout;
      const uint32_t end = std::min<uint32_t>(first + kFanout, levels_[level - 1]);
      for (uint32_t c = end; c-- > first;) stack[top++] = {level - 1, c};
    }
    return false;
  }

 private:
  static bool segmentMeetsBox(const double o[3], const double inv[3], const Box& b) {
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      double a = (double(b.lo[k]) - o[k]) * inv[k], z = (double(b.hi[k]) - o[k]) * inv[k];
      // 0·inf: the segment keeps to a face plane of the box on this axis.
      if (std::isnan(a)) a = -INFINITY;
      if (std::isnan(z)) z = INFINITY;
      if (a > z) std::swap(a, z);
      t0 = std::max(t0, a);
      t1 = std::min(t1, z);
    }
    // A little slack, so that rounding never loses a triangle touching a box face.
    return t0 <= t1 + 1e-9;
  }

  // Reorders corners_ by the Morton code of each triangle's centre (ties in mesh order).
  void sortAlongCurve(unsigned threads) {
    const size_t n = triangleCount();
    if (n < 2) return;
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = INFINITY, hi[k] = -INFINITY;
    for (size_t i = 0; i < corners_.size(); ++i) {
      lo[i % 3] = std::min(lo[i % 3], corners_[i]);
      hi[i % 3] = std::max(hi[i % 3], corners_[i]);
    }
    std::vector<uint32_t> codes(n), order(n);
    forChunks(n, threads, kMinChunk, [&](size_t, size_t begin, size_t end) {
      for (size_t t = begin; t < end; ++t) {
        const float* c = corners(static_cast<uint32_t>(t));
        uint32_t code = 0;
        for (int k = 0; k < 3; ++k) {
          const float centre = (c[k] + c[3 + k] + c[6 + k]) / 3.0f;
          const float extent = hi[k] - lo[k];
          const float unit = extent > 0 ? (centre - lo[k]) / extent : 0.0f;
          const uint32_t cell = static_cast<uint32_t>(std::clamp(unit * 1024.0f, 0.0f, 1023.0f));
          code |= spread(cell) << (2 - k);
        }
        codes[t] = code;
        order[t] = static_cast<uint32_t>(t);
      }
    });
    radixSort(codes, order, threads);
    std::vector<float> sorted(corners_.size());
    forChunks(n, threads, kMinChunk, [&](size_t, size_t begin, size_t end) {
      for (size_t t = begin; t < end; ++t)
        std::memcpy(&sorted[9 * t], &corners_[9 * size_t(order[t])], 9 * sizeof(float));
    });
    corners_.swap(sorted);
  }

  // Stable sort of (code, value) pairs by 30-bit codes: three passes of 10 bits, each chunk
  // counting its own digits and then scattering after the chunks before it.
  static void radixSort(std::vector<uint32_t>& codes, std::vector<uint32_t>& values,
                        unsigned threads) {
    constexpr uint32_t kBuckets = 1024;
    const size_t n = codes.size();
    std::vector<uint32_t> codes2(n), values2(n);
    std::vector<std::array<size_t, kBuckets>> counts;
    for (int shift = 0; shift < 30; shift += 10) {
      const size_t chunks = forChunks(n, threads, kMinChunk, [&](size_t, size_t, size_t) {});
      counts.assign(chunks, {});
      forChunks(n, threads, kMinChunk, [&](size_t c, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++counts[c][(codes[i] >> shift) & (kBuckets - 1)];
      });
      size_t offset = 0;
      for (uint32_t b = 0; b < kBuckets; ++b)
        for (size_t c = 0; c < chunks; ++c) {
          const size_t here = counts[c][b];
          counts[c][b] = offset;
          offset += here;
        }
      forChunks(n, threads, kMinChunk, [&](size_t c, size_t begin, size_t end) {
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

  void buildLevels(unsigned threads) {
    const uint32_t n = triangleCount();
    if (n == 0) return;
    levels_.push_back((n + kLeafSize - 1) / kLeafSize);
    while (levels_.back() > 1) levels_.push_back((levels_.back() + kFanout - 1) / kFanout);
    size_t total = 0;
    for (uint32_t count : levels_) {
      levelStart_.push_back(total);
      total += count;
    }
    boxes_.resize(total);
    forChunks(levels_[0], threads, kMinChunk / kLeafSize, [&](size_t, size_t begin, size_t end) {
      for (size_t leaf = begin; leaf < end; ++leaf) {
        Box b;
        for (int k = 0; k < 3; ++k) b.lo[k] = INFINITY, b.hi[k] = -INFINITY;
        const size_t last = std::min<size_t>((leaf + 1) * kLeafSize, n);
        for (size_t t = leaf * kLeafSize; t < last; ++t)
          for (int i = 0; i < 9; ++i) {
            const float v = corners_[9 * t + i];
            b.lo[i % 3] = std::min(b.lo[i % 3], v);
            b.hi[i % 3] = std::max(b.hi[i % 3], v);
          }
        boxes_[leaf] = b;
      }
    });
    for (size_t level = 1; level < levels_.size(); ++level) {
      const Box* below = &boxes_[levelStart_[level - 1]];
      Box* here = &boxes_[levelStart_[level]];
      const size_t belowCount = levels_[level - 1];
      forChunks(levels_[level], threads, kMinChunk / kFanout, [&](size_t, size_t begin, size_t end) {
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

  std::vector<uint32_t> levels_;   // node count of each level, leaves first, root (1) last
  std::vector<size_t> levelStart_;  // where each level's boxes start in boxes_
  std::vector<Box> boxes_;
};

}  // namespace

std::unique_ptr<OccluderIndex> buildTreeIndex(const std::vector<OccluderMesh>& meshes,
                                              unsigned threads) {
  return std::make_unique<TreeIndex>(meshes, threads);
}

}  // namespace qhost
