// Ribbon and tube build of QLMesher: profile, ring frames, vertices and the quad description.
#include "mesher/mesher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillo {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

QLDVector3 toDouble(const QLVector3& v) {
  return {v.x, v.y, v.z};
}

// Vertices and description entries of the mesh of one line of n > 0 points.
void countLine(uint64_t n, bool close, uint64_t s, uint64_t& vertices, uint64_t& entries) {
  vertices += (n + 1) * s - (s == 2 && close ? s : 0);
  entries += 5 * n * (s > 2 ? s : 1);
}

void setRow(QLDMatrix3& matrix, int row, const QLDVector3& v) {
  matrix.m[row][0] = v.x, matrix.m[row][1] = v.y, matrix.m[row][2] = v.z;
}

}  // namespace

QLDVector3 QLDMatrix3::apply(const QLDVector3& v) const {
  const double x = v.x, y = v.y, z = v.z;
  return {x * m[0][0] + y * m[1][0] + z * m[2][0], x * m[0][1] + y * m[1][1] + z * m[2][1],
          x * m[0][2] + y * m[1][2] + z * m[2][2]};
}

QLDMatrix3 QLDMatrix3::aboutAxis(const QLDVector3& axis, double angle) {
  const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const double x = len > 0 ? axis.x / len : 0, y = len > 0 ? axis.y / len : 0,
               z = len > 0 ? axis.z / len : 0;
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  QLDMatrix3 r;
  r.m[0][0] = c + x * x * k, r.m[0][1] = x * y * k + z * s, r.m[0][2] = x * z * k - y * s;
  r.m[1][0] = y * x * k - z * s, r.m[1][1] = c + y * y * k, r.m[1][2] = y * z * k + x * s;
  r.m[2][0] = z * x * k + y * s, r.m[2][1] = z * y * k - x * s, r.m[2][2] = c + z * z * k;
  return r;
}

QLDVector3 QLRingTransform::mapPoint(const QLDVector3& p) const {
  const QLDVector3 scaled{p.x * scaling.x, p.y * scaling.y, p.z * scaling.z};
  const QLDVector3 r = rotation.apply(scaled);
  return {r.x + translation.x, r.y + translation.y, r.z + translation.z};
}

void QLMesher::clearMesh() {
  vertices.clear();
  polygons.clear();
  vertexCount = 0;
  polygonLength = 0;
}

bool QLMesher::build() {
  const int32_t s = subdivisions < 2 ? 2 : subdivisions;
  ++buildCount;
  clearMesh();
  // A point without a direction of its own takes the last one of this build only, so that the
  // same input always gives the same mesh.
  unitDirection = QLVector3();
  offset = negatedOffset = QLVector3();
  neededVertices = 0;
  if (!lineSet) return true;

  uint64_t vertexTotal = 0, entryTotal = 0;
  for (const QLLine* l : lineSet->lines) {
    const uint32_t n = l->points.size();
    if (n > 0) countLine(n, n > 2 && l->closed, static_cast<uint64_t>(s), vertexTotal, entryTotal);
  }
  neededVertices = vertexTotal;
  if (vertexTotal > kMaxVertices || entryTotal > INT32_MAX ||
      static_cast<uint64_t>(s) > kMaxVertices)
    return false;

  const float big = std::numeric_limits<float>::max();
  QLVector3 lo{big, big, big}, hi{-big, -big, -big};
  for (const QLLine* l : lineSet->lines)
    for (const QLLinePoint* p : l->points) {
      const QLVector3& q = p->position;
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
  unit = modelUnit(lo, hi);

  makeProfile(s);
  vertices.reserve(static_cast<size_t>(vertexTotal));
  polygons.reserve(static_cast<size_t>(entryTotal));
  for (const QLLine* l : lineSet->lines) {
    line = l;
    const uint32_t n = l->points.size();
    for (uint32_t k = 0; k < n; ++k) addRing(*l, k, s);
  }
  line = nullptr;
  return true;
}

void QLMesher::makeProfile(int32_t s) {
  const float stepDegrees = 360.0f / static_cast<float>(s);
  const double step = static_cast<double>(stepDegrees) * kDegreesToRadians;
  const QLDVector3 yAxis{0.0, 1.0, 0.0};
  const QLDMatrix3 oneStep = QLDMatrix3::aboutAxis(yAxis, step);
  profile.resize(static_cast<size_t>(s));
  profile[0] = QLDMatrix3::aboutAxis(yAxis, -0.5 * step).apply({1, 0, 0});
  for (int32_t i = 1; i < s; ++i) profile[i] = oneStep.apply(profile[i - 1]);
}

// The tangent is measured in model units, its cross product with the view vector in square
// ones; the rows made from unit vectors have no unit.
void QLMesher::setFrame(const QLVector3& tangent, const QLVector3& toView) {
  const QLVector3 t = normalizeIfLong(tangent, unit);
  const QLVector3 c = normalizeIfLong(cross(tangent, toView), unit * unit);
  const QLVector3 w = normalizeIfLong(cross(t, c));
  const QLVector3 u = normalizeIfLong(cross(w, t));
  setRow(frame, 0, toDouble(w));
  setRow(frame, 1, toDouble(t));
  setRow(frame, 2, toDouble(u));
  transformation.rotation = frame;
}

void QLMesher::appendVertex(const QLDVector3& profileVector) {
  mapped = transformation.mapPoint(profileVector);
  vertices.push_back(
      {static_cast<float>(mapped.x), static_cast<float>(mapped.y), static_cast<float>(mapped.z)});
  ++vertexCount;
}

void QLMesher::appendQuad(int32_t a, int32_t b, int32_t c, int32_t d) {
  polygons.push_back(a);
  polygons.push_back(b);
  polygons.push_back(c);
  polygons.push_back(d);
  polygons.push_back(-2);
  polygonLength += 5;
}

// The ring of point k and the quads joining it to the ring before. With R the first vertex of
// this ring and P = R - S that of the ring before, quad i is (P + (i+1) mod S, R + (i+1) mod S,
// R + i, P + i); a closing ring uses the line's start ring as R.
void QLMesher::addRing(const QLLine& l, uint32_t k, int32_t s) {
  const uint32_t n = l.points.size();
  const QLLinePoint& p = *l.points[k];
  const bool first = k == 0;
  const bool last = k + 1 == n;
  const bool close = last && n > 2 && l.closed;

  transformation.scaling = {p.radius, p.length, p.radius};
  if (!last) {
    const QLLinePoint& q = *l.points[k + 1];
    setFrame((p.direction + q.direction) * 0.5f, (p.position + q.position) * 0.5f - viewPosition);
  } else {
    setFrame(p.direction, p.position - viewPosition);
  }

  const float directionLength = length(p.direction);
  if (directionLength > kMinLength * unit) {
    unitDirection = {p.direction.x / directionLength, p.direction.y / directionLength,
                     p.direction.z / directionLength};
  }
  offset = unitDirection * (p.length * 0.5f);
  negatedOffset = -offset;

  if (first) {
    transformation.translation = toDouble(p.position + negatedOffset);
    for (int32_t i = 0; i < s; ++i) appendVertex(profile[i]);
  }
  transformation.translation = toDouble(p.position + offset);

  // C moves R back to the start ring: S·n vertices lie between it and this ring.
  const int32_t c = close ? s * static_cast<int32_t>(n) : 0;
  if (s > 2) {
    for (int32_t i = 0; i < s; ++i) {
      const int32_t v = vertexCount;  // R + i
      if (i < s - 1) {
        appendQuad(v - s + 1, v - c + 1, v - c, v - s);
      } else {
        appendQuad(v - 2 * s + 1, v - s - c + 1, v - c, v - s);
      }
      appendVertex(profile[i]);
    }
  } else {
    const int32_t v = vertexCount;
    appendQuad(v - 1, v - c + 1, v - c, v - 2);
    if (!close) {
      appendVertex(profile[0]);
      appendVertex(profile[1]);
    }
  }
}

}  // namespace quillo
