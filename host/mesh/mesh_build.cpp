// Segments, triangulation and welding of host meshes.
#include "host/mesh/mesh_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/mesh/sweep_triangulation.h"

namespace qhost {

namespace {

// Throws unless the polygon arrays are consistent and index points of the mesh.
void checkPolygons(const Mesh& mesh, const char* what) {
  const int64_t pointCount = mesh.pointCount();
  size_t corners = 0;
  for (int32_t count : mesh.polygonCounts) {
    if (count < 3) {
      throw std::invalid_argument(std::string(what) + ": polygon with " + std::to_string(count) +
                                  " points (needs at least 3)");
    }
    corners += static_cast<size_t>(count);
  }
  if (corners != mesh.polygonIndices.size()) {
    throw std::invalid_argument(std::string(what) + ": polygon counts add up to " +
                                std::to_string(corners) + " indices, the mesh has " +
                                std::to_string(mesh.polygonIndices.size()));
  }
  for (int32_t index : mesh.polygonIndices) {
    if (index < 0 || index >= pointCount) {
      throw std::invalid_argument(std::string(what) + ": polygon index " + std::to_string(index) +
                                  " out of range (" + std::to_string(pointCount) + " points)");
    }
  }
}

// Stable counting sort of `order` by key[order[i]], keys in [0, keyCount).
void countingSort(const std::vector<uint32_t>& key, size_t keyCount, std::vector<uint32_t>& order,
                  std::vector<uint32_t>& scratch, std::vector<uint32_t>& start) {
  start.assign(keyCount + 1, 0);
  for (uint32_t item : order) ++start[key[item] + 1];
  for (size_t k = 0; k < keyCount; ++k) start[k + 1] += start[k];
  scratch.resize(order.size());
  for (uint32_t item : order) scratch[start[key[item]]++] = item;
  order.swap(scratch);
}

uint64_t mixBits(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t doubleBits(double d) {
  d += 0.0;  // -0 and 0 weld
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

bool samePosition(const double* a, const double* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Leaves out the points no polygon uses, keeping the others in order.
void dropUnusedPoints(Mesh& mesh) {
  std::vector<int32_t> renumbered(mesh.pointCount(), -1);
  for (int32_t point : mesh.polygonIndices) renumbered[point] = 0;
  int32_t kept = 0;
  for (size_t point = 0; point < renumbered.size(); ++point) {
    if (renumbered[point] < 0) continue;
    for (int axis = 0; axis < 3; ++axis) {
      mesh.positions[3 * kept + axis] = mesh.positions[3 * point + axis];
    }
    renumbered[point] = kept++;
  }
  mesh.positions.resize(3 * static_cast<size_t>(kept));
  for (int32_t& point : mesh.polygonIndices) point = renumbered[point];
}

}  // namespace

void buildSegments(Mesh& mesh) {
  checkPolygons(mesh, "buildSegments");
  const size_t corners = mesh.polygonIndices.size();
  const size_t pointCount = mesh.pointCount();
  const int32_t* idx = mesh.polygonIndices.data();

  // Corner c starts the polygon edge from idx[c] to the next corner of its
  // polygon; lo/hi are that edge's ends in ascending order.
  std::vector<uint32_t> lo(corners), hi(corners), nextCorner(corners);
  size_t first = 0;
  for (int32_t count : mesh.polygonCounts) {
    for (int32_t k = 0; k < count; ++k) {
      const size_t c = first + static_cast<size_t>(k);
      nextCorner[c] = static_cast<uint32_t>(k + 1 < count ? c + 1 : first);
      const uint32_t a = static_cast<uint32_t>(idx[c]);
      const uint32_t b = static_cast<uint32_t>(idx[nextCorner[c]]);
      lo[c] = std::min(a, b);
      hi[c] = std::max(a, b);
    }
    first += static_cast<size_t>(count);
  }

  // Two stable counting sorts order the corners by (lo, hi, corner), so the
  // first corner of each run of equal edges is the edge's first appearance.
  std::vector<uint32_t> order(corners), scratch, start;
  for (size_t c = 0; c < corners; ++c) order[c] = static_cast<uint32_t>(c);
  countingSort(hi, pointCount, order, scratch, start);
  countingSort(lo, pointCount, order, scratch, start);

  std::vector<uint8_t> firstAppearance(corners, 0);
  size_t segmentCount = 0;
  for (size_t i = 0; i < corners; ++i) {
    const uint32_t c = order[i];
    if (i == 0 || lo[c] != lo[order[i - 1]] || hi[c] != hi[order[i - 1]]) {
      firstAppearance[c] = 1;
      ++segmentCount;
    }
  }

  mesh.segments.clear();
  mesh.segments.reserve(2 * segmentCount);
  for (size_t c = 0; c < corners; ++c) {
    if (firstAppearance[c]) {
      mesh.segments.push_back(idx[c]);
      mesh.segments.push_back(idx[nextCorner[c]]);
    }
  }
}

void triangulatePolygons(Mesh& mesh) {
  checkPolygons(mesh, "triangulatePolygons");
  size_t triangleCount = 0;
  for (int32_t count : mesh.polygonCounts) triangleCount += static_cast<size_t>(count - 2);
  mesh.triangles.clear();
  mesh.triangles.reserve(3 * triangleCount);
  PolygonTriangulator triangulator;
  const int32_t* idx = mesh.polygonIndices.data();
  for (int32_t count : mesh.polygonCounts) {
    triangulator.triangulate(mesh.positions.data(), idx, count, mesh.triangles);
    idx += count;
  }
}

void buildTopology(Mesh& mesh) {
  buildSegments(mesh);
  triangulatePolygons(mesh);
}

bool PolygonTriangulator::isConvex(int32_t i) const {
  const int32_t p = prev_[i], q = next_[i];
  return (u_[i] - u_[p]) * (v_[q] - v_[i]) - (v_[i] - v_[p]) * (u_[q] - u_[i]) > 0.0;
}

bool PolygonTriangulator::isEar(int32_t i, const int32_t* indices) const {
  if (!isConvex(i)) return false;
  const int32_t p = prev_[i], q = next_[i];
  const double au = u_[p], av = v_[p], bu = u_[i], bv = v_[i], cu = u_[q], cv = v_[q];
  for (int32_t k = next_[q]; k != p; k = next_[k]) {
    // A corner at the same point as an ear corner (a polygon that touches
    // itself) does not block the ear; only corners that are not strictly
    // convex can lie inside an ear of a simple polygon.
    if (indices[k] == indices[p] || indices[k] == indices[i] || indices[k] == indices[q]) continue;
    if (isConvex(k)) continue;
    const double pu = u_[k], pv = v_[k];
    if ((bu - au) * (pv - av) - (bv - av) * (pu - au) >= 0.0 &&
        (cu - bu) * (pv - bv) - (cv - bv) * (pu - bu) >= 0.0 &&
        (au - cu) * (pv - cv) - (av - cv) * (pu - cu) >= 0.0) {
      return false;
    }
  }
  return true;
}

void PolygonTriangulator::triangulate(const double* xyz, const int32_t* indices, int32_t n,
                                      std::vector<int32_t>& out) {
  auto emit = [&](int32_t a, int32_t b, int32_t c) {
    out.push_back(indices[a]);
    out.push_back(indices[b]);
    out.push_back(indices[c]);
  };
  auto fan = [&] {
    for (int32_t k = 1; k + 1 < n; ++k) emit(0, k, k + 1);
  };
  if (n < 3) return;
  if (n == 3) {
    emit(0, 1, 2);
    return;
  }

  // Newell normal, relative to the first corner for precision.
  const double* o = xyz + 3 * static_cast<size_t>(indices[0]);
  double nx = 0, ny = 0, nz = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double* a = xyz + 3 * static_cast<size_t>(indices[k]);
    const double* b = xyz + 3 * static_cast<size_t>(indices[k + 1 < n ? k + 1 : 0]);
    const double ay = a[1] - o[1], az = a[2] - o[2], ax = a[0] - o[0];
    const double by = b[1] - o[1], bz = b[2] - o[2], bx = b[0] - o[0];
    nx += (ay - by) * (az + bz);
    ny += (az - bz) * (ax + bx);
    nz += (ax - bx) * (ay + by);
  }
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(length > 0.0) || !std::isfinite(length)) {
    fan();
    return;
  }
  nx /= length;
  ny /= length;
  nz /= length;

  // Plane basis (U, V) with U x V = N, so the polygon winds counter-clockwise
  // in (u, v): U = N x (axis least aligned with N), V = N x U.
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  double ux, uy, uz;
  if (ax <= ay && ax <= az) {
    ux = 0, uy = nz, uz = -ny;  // N x X
  } else if (ay <= az) {
    ux = -nz, uy = 0, uz = nx;  // N x Y
  } else {
    ux = ny, uy = -nx, uz = 0;  // N x Z
  }
  const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
  ux /= ul;
  uy /= ul;
  uz /= ul;
  const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;

  const size_t size = static_cast<size_t>(n);
  u_.resize(size);
  v_.resize(size);
  prev_.resize(size);
  next_.resize(size);
  for (int32_t k = 0; k < n; ++k) {
    const double* p = xyz + 3 * static_cast<size_t>(indices[k]);
    const double dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
    u_[k] = dx * ux + dy * uy + dz * uz;
    v_[k] = dx * vx + dy * vy + dz * vz;
    prev_[k] = k == 0 ? n - 1 : k - 1;
    next_[k] = k + 1 == n ? 0 : k + 1;
  }

  // Convex (every turn strictly left and, from five corners on, the u
  // coordinate turns back at most twice, which rules out stars): fan.
  bool convex = true;
  int32_t turnsBack = 0;
  double lastDu = 0.0;
  for (int32_t k = 0; k < n && convex; ++k) {
    convex = isConvex(k);
    const double du = u_[next_[k]] - u_[k];
    if (du != 0.0) {
      if (lastDu != 0.0 && (du > 0.0) != (lastDu > 0.0)) ++turnsBack;
      lastDu = du;
    }
  }
  if (convex && n >= 5) {
    // Close the cycle: compare the first non-zero step with the last one.
    for (int32_t k = 0; k < n; ++k) {
      const double du = u_[next_[k]] - u_[k];
      if (du != 0.0) {
        if ((du > 0.0) != (lastDu > 0.0)) ++turnsBack;
        break;
      }
    }
    convex = turnsBack <= 2;
  }
  if (convex) {
    fan();
    return;
  }

  // Many corners: ear clipping grows with the square of the corners, the sweep does not. A
  // polygon the sweep finds not simple is fanned.
  if (n > kEarClippingCorners) {
    const size_t first = out.size();
    if (!sweepTriangulate(u_.data(), v_.data(), n, out)) {
      fan();
      return;
    }
    for (size_t k = first; k < out.size(); ++k) out[k] = indices[out[k]];
    return;
  }

  // Ear clipping. A polygon that is not simple may have no ear; then one
  // convex corner (or, failing that, any corner) is clipped regardless. After
  // a few such passes the rest is clipped that way, which bounds the work on
  // hostile input.
  constexpr int kStrictPasses = 16;
  int failedPasses = 0;
  bool relaxOneClip = false;
  int32_t remaining = n;
  int32_t ear = 0;
  int32_t stop = ear;
  while (remaining > 3) {
    const bool strict = failedPasses < kStrictPasses && !relaxOneClip;
    const bool clip = strict ? isEar(ear, indices) : isConvex(ear);
    if (!clip) {
      ear = next_[ear];
      if (ear != stop) continue;
      if (strict) {
        ++failedPasses;
        relaxOneClip = true;
        continue;
      }
      // A full pass found not even a convex corner: clip this one.
    }
    const int32_t p = prev_[ear], q = next_[ear];
    emit(p, ear, q);
    next_[p] = q;
    prev_[q] = p;
    --remaining;
    relaxOneClip = false;
    ear = q;
    stop = q;
  }
  emit(prev_[ear], ear, next_[ear]);
}

WeldDrops buildWeldedPiece(const std::vector<double>& xyz, const PolygonSoup& soup, Mesh& out) {
  const size_t vertexCount = xyz.size() / 3;
  size_t corners = 0;
  for (int32_t count : soup.counts) {
    if (count < 1) throw std::invalid_argument("buildWeldedPiece: polygon without vertices");
    corners += static_cast<size_t>(count);
  }
  if (corners != soup.indices.size()) {
    throw std::invalid_argument("buildWeldedPiece: polygon counts do not match the indices");
  }
  int32_t lowest = INT32_MAX, highest = -1;
  for (int32_t index : soup.indices) {
    if (index < 0 || static_cast<size_t>(index) >= vertexCount) {
      throw std::invalid_argument("buildWeldedPiece: vertex index " + std::to_string(index) +
                                  " out of range (" + std::to_string(vertexCount) + " vertices)");
    }
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
  }

  // The vertices used, ascending, and each corner's position among them.
  // A dense table when the used range is compact (the usual single piece),
  // else sorting.
  std::vector<int32_t> used;
  std::vector<int32_t> cornerVertex(corners);
  if (corners > 0) {
    const size_t span = static_cast<size_t>(highest - lowest) + 1;
    if (span <= 4 * corners + 64) {
      std::vector<int32_t> slot(span, -1);
      for (int32_t index : soup.indices) slot[static_cast<size_t>(index - lowest)] = 0;
      for (size_t s = 0; s < span; ++s) {
        if (slot[s] == 0) {
          slot[s] = static_cast<int32_t>(used.size());
          used.push_back(static_cast<int32_t>(s) + lowest);
        }
      }
      for (size_t c = 0; c < corners; ++c) {
        cornerVertex[c] = slot[static_cast<size_t>(soup.indices[c] - lowest)];
      }
    } else {
      used = soup.indices;
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      for (size_t c = 0; c < corners; ++c) {
        cornerVertex[c] = static_cast<int32_t>(
            std::lower_bound(used.begin(), used.end(), soup.indices[c]) - used.begin());
      }
    }
  }

  // Weld: sort the used vertices by a hash of their position; within a run of
  // equal hashes, a vertex joins the first earlier vertex of equal position.
  const size_t usedCount = used.size();
  std::vector<std::pair<uint64_t, int32_t>> keyed(usedCount);
  for (size_t k = 0; k < usedCount; ++k) {
    const double* p = xyz.data() + 3 * static_cast<size_t>(used[k]);
    const uint64_t h =
        mixBits(mixBits(mixBits(doubleBits(p[0])) ^ doubleBits(p[1])) ^ doubleBits(p[2]));
    keyed[k] = {h, static_cast<int32_t>(k)};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int32_t> representative(usedCount);
  for (size_t runStart = 0; runStart < usedCount;) {
    size_t runEnd = runStart + 1;
    while (runEnd < usedCount && keyed[runEnd].first == keyed[runStart].first) ++runEnd;
    for (size_t a = runStart; a < runEnd; ++a) {
      const int32_t k = keyed[a].second;
      representative[k] = k;
      const double* p = xyz.data() + 3 * static_cast<size_t>(used[k]);
      for (size_t b = runStart; b < a; ++b) {
        const int32_t j = keyed[b].second;
        if (representative[j] == j &&
            samePosition(p, xyz.data() + 3 * static_cast<size_t>(used[j]))) {
          representative[k] = j;
          break;
        }
      }
    }
    runStart = runEnd;
  }

  // Points in order of their lowest vertex (representatives have the lowest
  // index of their group, since runs are ordered by index).
  std::vector<int32_t> pointOf(usedCount);
  out = Mesh();
  out.positions.reserve(3 * usedCount);
  int32_t pointCount = 0;
  for (size_t k = 0; k < usedCount; ++k) {
    if (representative[k] == static_cast<int32_t>(k)) {
      pointOf[k] = pointCount++;
      const double* p = xyz.data() + 3 * static_cast<size_t>(used[k]);
      for (int axis = 0; axis < 3; ++axis) out.positions.push_back(p[axis] + 0.0);
    } else {
      pointOf[k] = pointOf[representative[k]];
    }
  }

  out.polygonCounts.reserve(soup.counts.size());
  out.polygonIndices.reserve(corners);
  WeldDrops drops;
  size_t c = 0;
  for (size_t polygon = 0; polygon < soup.counts.size(); ++polygon) {
    const size_t begin = out.polygonIndices.size();
    for (int32_t k = 0; k < soup.counts[polygon]; ++k, ++c) {
      const int32_t point = pointOf[cornerVertex[c]];
      if (out.polygonIndices.size() == begin || out.polygonIndices.back() != point) {
        out.polygonIndices.push_back(point);
      }
    }
    while (out.polygonIndices.size() - begin > 1 &&
           out.polygonIndices.back() == out.polygonIndices[begin]) {
      out.polygonIndices.pop_back();
    }
    const size_t kept = out.polygonIndices.size() - begin;
    if (kept < 3) {
      out.polygonIndices.resize(begin);
      if (drops.count++ == 0) drops.first = static_cast<int64_t>(polygon);
      continue;
    }
    out.polygonCounts.push_back(static_cast<int32_t>(kept));
  }
  if (drops.count > 0) dropUnusedPoints(out);
  buildTopology(out);
  return drops;
}

}  // namespace qhost
