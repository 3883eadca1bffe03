// The pieces of feature line that the points of a line stand for, and the one connected
// polyline drawn through them. Header only and free of the plug-in's types, so that every
// picture of lines (viewport, SVG, PNG) draws them alike from flat per-point arrays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quillo {

// A point of a line stands for the piece of feature line from position − û·length/2 to
// position + û·length/2, û the unit of its direction (a direction of 1e-6 or shorter is used as
// it is, so such a piece is a dot at the position).
//
// Pieces describe a line only where they follow one another along it: a line is drawn by its
// pieces when every two consecutive ones join, the far end of one within kJoin of the length of
// the shorter of the two from the other piece (touching, or overlapping it), or the stroke across
// the gap between their nearest ends continues one of them (a thinned line, a corner of pieces
// whose gaps are joined straight).
// Otherwise its pieces are not pieces of the line it draws: the pieces of a midpoint-mode
// silhouette (view points 1 and later) lie across the contour, a line whose positions were moved
// or set (QuilloLineModify, QuilloLineSet) or a strand keeps pieces that no longer meet. Such a
// line is drawn through its positions in point order (repeats and points that are not finite
// left out), closed as below.
//
// appendJoinedLine draws a line of `count` points as one connected polyline through its pieces
// in point order:
// - each piece is oriented by its neighbours, never by the sign of its direction: the first
//   piece leaves by the end nearer to the second piece, every later piece enters by the end
//   nearer to where the polyline stands;
// - an end shared with the previous piece is drawn once; a gap between two pieces (a thinned
//   line) is joined straight;
// - a piece that repeats the previous one adds nothing, and where the polyline would turn
//   straight back on itself (a piece overlapping its neighbour) the turning vertex is dropped,
//   so that no stroke runs out and back over the same ground;
// - a point whose position, direction or length is not finite is left out.
// The line is closed when `closed` (the line's own flag) is set or when the polyline's two ends
// meet; the closing vertex is then not repeated: the last vertex joins the first. A closed
// polyline has at least three vertices (fewer are left open). A line of one point is its piece;
// a dot is one vertex.
//
// `positions` and `directions` hold x y z of point i at 3i, `lengths` one value per point. The
// polyline's vertices are appended to `xyz` (x y z each); returns whether it is closed.
inline bool appendJoinedLine(const float* positions, const float* directions, const float* lengths,
                             size_t count, bool closed, std::vector<float>& xyz);

// The polyline of appendJoinedLine on its own.
struct JoinedLine {
  std::vector<float> xyz;  // x y z per vertex
  bool closed = false;     // the last vertex joins the first

  size_t vertexCount() const { return xyz.size() / 3; }
};
inline JoinedLine joinLine(const float* positions, const float* directions, const float* lengths,
                           size_t count, bool closed);

namespace line_pieces {

struct P {
  double x, y, z;
};
inline P operator-(P a, P b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double dot(P a, P b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double norm(P a) {
  return std::sqrt(dot(a, a));
}
inline double distance(P a, P b) {
  return norm(a - b);
}
inline double distanceToSegment(P p, P a, P b) {
  const P ab = b - a;
  const double l2 = dot(ab, ab);
  const double t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
  return distance(p, {a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z});
}
inline bool finite(P a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Sine of the largest angle between two strokes still taken as lying on one line.
constexpr double kStraight = 1e-3;
// How near, in lengths of the shorter piece, the end of a piece must come to the next piece for
// the two to join; how nearly, in the sine of their angle, the stroke across a gap must continue
// a piece.
constexpr double kJoin = 0.125;
constexpr double kAlong = 0.02;

// Whether the piece from a to b lies along the straight line through p and q: parallel to it,
// and its ends near it, to within kAlong of the piece's length (never for p = q or a dot).
inline bool along(P a, P b, P p, P q) {
  const P u = b - a, v = q - p;
  auto cross = [](P x, P y) {
    return P{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
  };
  const double lu = norm(u), lv = norm(v);
  if (!(lu > 0) || !(lv > 0)) return false;
  return norm(cross(u, v)) <= kAlong * lu * lv && norm(cross(a - p, v)) <= kAlong * lu * lv;
}

// The polyline a → b → c turns straight back at b.
inline bool turnsBack(P a, P b, P c) {
  const P u = b - a, v = c - b;
  const P w = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return dot(u, v) < 0 && norm(w) <= kStraight * norm(u) * norm(v);
}

}  // namespace line_pieces

// appendJoinedLine with working storage kept from one line to the next, for callers that join
// many lines.
class LineJoiner {
 public:
  // As appendJoinedLine.
  bool append(const float* positions, const float* directions, const float* lengths, size_t count,
              bool closed, std::vector<float>& xyz);

 private:
  struct Piece {
    line_pieces::P lo, hi, at;  // its ends and its point's position
  };
  std::vector<Piece> pieces_;
  std::vector<line_pieces::P> vertices_;
};

inline bool LineJoiner::append(const float* positions, const float* directions,
                               const float* lengths, size_t count, bool closed,
                               std::vector<float>& xyz) {
  using namespace line_pieces;
  std::vector<Piece>& pieces = pieces_;
  pieces.clear();
  double scale = 0;  // largest coordinate: what rounding errors are measured against
  for (size_t i = 0; i < count; ++i) {
    const float* c = positions + 3 * i;
    const float* d = directions + 3 * i;
    const P dir = {d[0], d[1], d[2]};
    const double n = norm(dir);
    const double h = (n > 1e-6 ? 1.0 / n : 1.0) * 0.5 * lengths[i];
    const Piece piece = {{c[0] - h * dir.x, c[1] - h * dir.y, c[2] - h * dir.z},
                         {c[0] + h * dir.x, c[1] + h * dir.y, c[2] + h * dir.z},
                         {c[0], c[1], c[2]}};
    if (!finite(piece.lo) || !finite(piece.hi)) continue;
    for (const P& e : {piece.lo, piece.hi})
      scale = std::max({scale, std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
    pieces.push_back(piece);
  }
  const double eps = 1e-5 * scale;
  auto same = [&](P a, P b) { return distance(a, b) <= eps; };
  // Drop every piece that repeats the one kept before it.
  size_t kept = 0;
  for (const Piece& p : pieces) {
    const bool repeated =
        kept > 0 && ((same(p.lo, pieces[kept - 1].lo) && same(p.hi, pieces[kept - 1].hi)) ||
                     (same(p.lo, pieces[kept - 1].hi) && same(p.hi, pieces[kept - 1].lo)));
    if (!repeated) pieces[kept++] = p;
  }
  pieces.resize(kept);
  if (pieces.empty()) return false;

  // Whether the pieces describe the line (above).
  bool byPieces = true;
  for (size_t i = 1; i < pieces.size() && byPieces; ++i) {
    const Piece& a = pieces[i - 1];
    const Piece& b = pieces[i];
    const double reach = kJoin * std::min(distance(a.lo, a.hi), distance(b.lo, b.hi)) + eps;
    auto touches = [&](const Piece& x, const Piece& y) {
      return std::min(distanceToSegment(x.lo, y.lo, y.hi), distanceToSegment(x.hi, y.lo, y.hi)) <=
             reach;
    };
    const bool join = touches(a, b) || touches(b, a);
    // The stroke across the gap, between the ends nearest each other, continues one of them.
    P ea = a.lo, eb = b.lo;
    for (const P& x : {a.lo, a.hi})
      for (const P& y : {b.lo, b.hi})
        if (distance(x, y) < distance(ea, eb)) ea = x, eb = y;
    const bool thinned = along(a.lo, a.hi, ea, eb) || along(b.lo, b.hi, ea, eb);
    byPieces = join || thinned;
  }
  if (!byPieces)
    for (Piece& p : pieces) p.lo = p.hi = p.at;

  std::vector<P>& v = vertices_;
  v.clear();
  auto push = [&](P p) {
    if (!v.empty() && same(p, v.back())) return;
    while (v.size() >= 2 && turnsBack(v[v.size() - 2], v.back(), p)) {
      v.pop_back();
      if (same(p, v.back())) return;
    }
    v.push_back(p);
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    P in = pieces[i].lo, out = pieces[i].hi;
    if (i == 0) {
      if (pieces.size() > 1) {
        const Piece& next = pieces[1];
        if (distanceToSegment(in, next.lo, next.hi) < distanceToSegment(out, next.lo, next.hi))
          std::swap(in, out);
      }
    } else if (distance(out, v.back()) < distance(in, v.back())) {
      std::swap(in, out);
    }
    push(in);
    push(out);
  }

  if (v.size() >= 3 && same(v.front(), v.back())) {
    v.pop_back();
    closed = true;
  }
  if (closed) {
    // The closing stroke must not turn back either, at the last vertex or at the first.
    while (v.size() >= 3) {
      const size_t n = v.size();
      if (turnsBack(v[n - 2], v[n - 1], v[0]) || same(v[n - 1], v[0]))
        v.pop_back();
      else if (turnsBack(v[n - 1], v[0], v[1]))
        v.erase(v.begin());
      else
        break;
    }
    closed = v.size() >= 3;
  }
  for (const P& p : v) {
    xyz.push_back(static_cast<float>(p.x));
    xyz.push_back(static_cast<float>(p.y));
    xyz.push_back(static_cast<float>(p.z));
  }
  return closed;
}

inline bool appendJoinedLine(const float* positions, const float* directions, const float* lengths,
                             size_t count, bool closed, std::vector<float>& xyz) {
  return LineJoiner().append(positions, directions, lengths, count, closed, xyz);
}

inline JoinedLine joinLine(const float* positions, const float* directions, const float* lengths,
                           size_t count, bool closed) {
  JoinedLine line;
  line.closed = appendJoinedLine(positions, directions, lengths, count, closed, line.xyz);
  return line;
}

}  // namespace quillo
