// Plane-sweep triangulation: monotone pieces by diagonals from split and merge corners, then
// each piece by a stack walk down its two chains.
#include "host/mesh/sweep_triangulation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

namespace qhost {

namespace {

class Sweep {
 public:
  Sweep(const double* u, const double* v, int32_t n) : u_(u), v_(v), n_(n) {}

  bool run(std::vector<int32_t>& out) {
    if (!findDiagonals()) return false;
    std::vector<std::vector<int32_t>> pieces;
    if (!splitPieces(pieces)) return false;
    std::vector<int32_t> triangles;
    triangles.reserve(3 * static_cast<size_t>(n_ - 2));
    for (const std::vector<int32_t>& piece : pieces) {
      if (!triangulateMonotone(piece, triangles)) return false;
    }
    if (triangles.size() != 3 * static_cast<size_t>(n_ - 2) || !coversPolygon(triangles)) {
      return false;
    }
    out.insert(out.end(), triangles.begin(), triangles.end());
    return true;
  }

 private:
  // Twice the signed area of (a, b, c): positive when they turn left.
  double orient(int32_t a, int32_t b, int32_t c) const {
    return (u_[b] - u_[a]) * (v_[c] - v_[a]) - (v_[b] - v_[a]) * (u_[c] - u_[a]);
  }

  // The sweep runs from high v to low v; corners of equal v are taken from low u to high u
  // (as if the sweep line were turned a little), and equal positions by number, so that every
  // two corners are ordered.
  bool above(int32_t a, int32_t b) const {
    if (v_[a] != v_[b]) return v_[a] > v_[b];
    if (u_[a] != u_[b]) return u_[a] < u_[b];
    return a < b;
  }

  int32_t next(int32_t i) const { return i + 1 == n_ ? 0 : i + 1; }
  int32_t prev(int32_t i) const { return i == 0 ? n_ - 1 : i - 1; }

  // Edges in the sweep status are the downward edges i -> next(i), which have the polygon's
  // inside to their right; they are ordered from left to right where the sweep line crosses
  // them. A probe is a corner: an edge is before it when the corner lies right of the edge.
  struct Probe {
    int32_t corner;
  };
  struct EdgeOrder {
    const Sweep* sweep;
    using is_transparent = void;
    bool operator()(int32_t e, int32_t f) const { return sweep->edgeBefore(e, f); }
    bool operator()(int32_t e, Probe p) const { return sweep->side(e, p.corner) > 0; }
    bool operator()(Probe p, int32_t e) const { return sweep->side(e, p.corner) < 0; }
  };

  // Positive when corner c lies right of the downward edge e.
  double side(int32_t e, int32_t c) const { return orient(e, next(e), c); }

  bool edgeBefore(int32_t e, int32_t f) const {
    if (e == f) return false;
    // Compare at the top of the edge that began later; both cross the sweep line there.
    const bool eLater = above(f, e);
    const int32_t later = eLater ? e : f, earlier = eLater ? f : e;
    double s = side(earlier, later);
    if (s == 0) s = side(earlier, next(later));
    return eLater ? s < 0 : s > 0;
  }

  enum class Kind : uint8_t { Start, End, Split, Merge, Regular };

  Kind kindOf(int32_t i) const {
    const bool prevAbove = above(prev(i), i), nextAbove = above(next(i), i);
    const bool convex = orient(prev(i), i, next(i)) > 0;
    if (!prevAbove && !nextAbove) return convex ? Kind::Start : Kind::Split;
    if (prevAbove && nextAbove) return convex ? Kind::End : Kind::Merge;
    return Kind::Regular;
  }

  bool findDiagonals() {
    std::vector<int32_t> order(static_cast<size_t>(n_));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) { return above(a, b); });

    std::vector<Kind> kind(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) kind[i] = kindOf(i);
    std::vector<int32_t> helper(static_cast<size_t>(n_), -1);
    using Status = std::set<int32_t, EdgeOrder>;
    Status status(EdgeOrder{this});
    std::vector<Status::iterator> where(static_cast<size_t>(n_), status.end());

    auto insert = [&](int32_t e) {
      const auto [it, fresh] = status.insert(e);
      if (!fresh) return false;
      where[e] = it;
      helper[e] = e;
      return true;
    };
    // Ends edge e at corner i, with a diagonal to a merge corner that helped it.
    auto finish = [&](int32_t e, int32_t i) {
      if (where[e] == status.end()) return false;
      if (kind[helper[e]] == Kind::Merge) diagonals_.push_back({i, helper[e]});
      status.erase(where[e]);
      where[e] = status.end();
      return true;
    };
    // The edge directly left of corner i becomes helped by i.
    auto helpLeft = [&](int32_t i, bool always) {
      const auto it = status.lower_bound(Probe{i});
      if (it == status.begin()) return false;
      const int32_t left = *std::prev(it);
      if (always || kind[helper[left]] == Kind::Merge) diagonals_.push_back({i, helper[left]});
      helper[left] = i;
      return true;
    };

    for (int32_t i : order) {
      bool ok = true;
      switch (kind[i]) {
        case Kind::Start:
          ok = insert(i);
          break;
        case Kind::End:
          ok = finish(prev(i), i);
          break;
        case Kind::Split:
          ok = helpLeft(i, true) && insert(i);
          break;
        case Kind::Merge:
          ok = finish(prev(i), i) && helpLeft(i, false);
          break;
        case Kind::Regular:
          if (above(prev(i), i)) {
            ok = finish(prev(i), i) && insert(i);
          } else {
            ok = helpLeft(i, false);
          }
          break;
      }
      if (!ok) return false;
    }
    return status.empty();
  }

  // Cuts the polygon along the diagonals; each piece lists its corners counter-clockwise.
  bool splitPieces(std::vector<std::vector<int32_t>>& pieces) const {
    // Half-edges 2k and 2k + 1 run both ways along undirected edge k: the polygon's edges
    // first (edge i from i to next(i)), then the diagonals.
    const size_t edgeCount = static_cast<size_t>(n_) + diagonals_.size();
    std::vector<int32_t> from(2 * edgeCount);
    for (int32_t i = 0; i < n_; ++i) {
      from[2 * i] = i;
      from[2 * i + 1] = next(i);
    }
    for (size_t d = 0; d < diagonals_.size(); ++d) {
      from[2 * (n_ + d)] = diagonals_[d].first;
      from[2 * (n_ + d) + 1] = diagonals_[d].second;
    }
    auto to = [&](size_t h) { return from[h ^ 1]; };

    // Each corner's outgoing half-edges, counter-clockwise by angle.
    std::vector<size_t> first(static_cast<size_t>(n_) + 1, 0);
    for (int32_t f : from) ++first[f + 1];
    for (int32_t i = 0; i < n_; ++i) first[i + 1] += first[i];
    std::vector<size_t> outgoing(from.size());
    {
      std::vector<size_t> fill(first.begin(), first.end() - 1);
      for (size_t h = 0; h < from.size(); ++h) outgoing[fill[from[h]]++] = h;
    }
    std::vector<double> angle(from.size());
    for (size_t h = 0; h < from.size(); ++h) {
      angle[h] = std::atan2(v_[to(h)] - v_[from[h]], u_[to(h)] - u_[from[h]]);
    }
    std::vector<size_t> slot(from.size());
    for (int32_t i = 0; i < n_; ++i) {
      const auto begin = outgoing.begin() + static_cast<std::ptrdiff_t>(first[i]);
      const auto end = outgoing.begin() + static_cast<std::ptrdiff_t>(first[i + 1]);
      std::sort(begin, end, [&](size_t a, size_t b) { return angle[a] < angle[b]; });
      for (auto it = begin; it != end; ++it) slot[*it] = static_cast<size_t>(it - outgoing.begin());
    }

    // A piece lies left of its half-edges; after arriving at a corner, its next half-edge is
    // the one just clockwise of the way back.
    std::vector<uint8_t> used(from.size(), 0);
    for (int32_t i = 0; i < n_; ++i) used[2 * i + 1] = 1;  // outside the polygon
    for (size_t start = 0; start < from.size(); ++start) {
      if (used[start]) continue;
      std::vector<int32_t> piece;
      size_t h = start;
      do {
        if (used[h] || piece.size() > static_cast<size_t>(n_)) return false;
        used[h] = 1;
        piece.push_back(from[h]);
        const size_t back = h ^ 1;
        const int32_t corner = from[back];
        const size_t s = slot[back];
        h = outgoing[s == first[corner] ? first[corner + 1] - 1 : s - 1];
      } while (h != start);
      if (piece.size() < 3) return false;
      pieces.push_back(std::move(piece));
    }
    return true;
  }

  // Triangulates a piece that is monotone in v; false when it is not.
  bool triangulateMonotone(const std::vector<int32_t>& piece,
                           std::vector<int32_t>& triangles) const {
    const size_t k = piece.size();
    size_t top = 0, bottom = 0;
    for (size_t j = 1; j < k; ++j) {
      if (above(piece[j], piece[top])) top = j;
      if (above(piece[bottom], piece[j])) bottom = j;
    }
    // Counter-clockwise from the top runs down the left chain, on from the bottom up the right.
    std::vector<int32_t> sorted;
    std::vector<uint8_t> onLeft;
    sorted.reserve(k);
    onLeft.reserve(k);
    size_t l = top, r = top;
    sorted.push_back(piece[top]);
    onLeft.push_back(1);
    auto forward = [&](size_t j) { return j + 1 == k ? 0 : j + 1; };
    auto backward = [&](size_t j) { return j == 0 ? k - 1 : j - 1; };
    while (sorted.size() < k) {
      const size_t nl = forward(l), nr = backward(r);
      const bool takeLeft =
          nl == bottom ? nr == bottom : (nr == bottom || above(piece[nl], piece[nr]));
      const size_t j = takeLeft ? nl : nr;
      const int32_t last = takeLeft ? piece[l] : piece[r];
      if (!above(last, piece[j])) return false;
      sorted.push_back(piece[j]);
      onLeft.push_back(takeLeft ? 1 : 0);
      (takeLeft ? l : r) = j;
    }

    auto emit = [&](int32_t a, int32_t b, int32_t c) {
      if (orient(a, b, c) < 0) std::swap(b, c);
      triangles.push_back(a);
      triangles.push_back(b);
      triangles.push_back(c);
    };
    std::vector<size_t> stack = {0, 1};
    for (size_t j = 2; j + 1 < k; ++j) {
      const int32_t w = sorted[j];
      if (onLeft[j] != onLeft[stack.back()]) {
        const size_t newest = stack.back();
        while (stack.size() > 1) {
          const size_t a = stack.back();
          stack.pop_back();
          emit(w, sorted[a], sorted[stack.back()]);
        }
        stack = {newest, j};
        continue;
      }
      size_t a = stack.back();
      stack.pop_back();
      while (!stack.empty()) {
        const int32_t s = sorted[stack.back()];
        const double turn = onLeft[j] ? orient(s, sorted[a], w) : orient(w, sorted[a], s);
        if (!(turn > 0)) break;
        emit(w, sorted[a], s);
        a = stack.back();
        stack.pop_back();
      }
      stack.push_back(a);
      stack.push_back(j);
    }
    const int32_t w = sorted[k - 1];
    while (stack.size() > 1) {
      const size_t a = stack.back();
      stack.pop_back();
      emit(w, sorted[a], sorted[stack.back()]);
    }
    return true;
  }

  // The triangles, all wound counter-clockwise, cover exactly the polygon's area: with
  // overlapping or outlying triangles their areas would add up to more.
  bool coversPolygon(const std::vector<int32_t>& triangles) const {
    double polygon = 0;
    for (int32_t i = 0; i < n_; ++i) polygon += orient(0, i, next(i));
    double sum = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
      sum += orient(triangles[t], triangles[t + 1], triangles[t + 2]);
    }
    if (!(polygon > 0)) return false;
    return std::fabs(sum - polygon) <= 1e-8 * (sum + polygon);
  }

  const double* u_;
  const double* v_;
  int32_t n_;
  std::vector<std::pair<int32_t, int32_t>> diagonals_;
};

}  // namespace

bool sweepTriangulate(const double* u, const double* v, int32_t n, std::vector<int32_t>& out) {
  if (n < 3) return false;
  return Sweep(u, v, n).run(out);
}

}  // namespace qhost
