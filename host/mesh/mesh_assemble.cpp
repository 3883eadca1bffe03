// Parts of a mesh file welded into one mesh.
#include "host/mesh/mesh_assemble.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "host/mesh/mesh_gen.h"
#include "host/mesh/mesh_io.h"

namespace qhost {

std::string bytesText(uint64_t bytes) {
  // Division stops at the last unit, so larger values stay in PiB. 1536 bytes become "1.5 KiB",
  // while anything below 1024 is printed as the exact integer.
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) value /= 1024, ++unit;
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

uint64_t readingBytes(uint64_t vertices, uint64_t corners, uint64_t polygons, bool merged) {
  // Eight vertices, 24 corners and 6 polygons take 64 * 8 + 40 * 24 = 1472 bytes to build and 336
  // to hold, 1808 together. When merged, the build counts twice, for the pieces and the mesh
  // joined from them, which gives 3280.
  const uint64_t build = kWeldBytesPerVertex * vertices + kBuildBytesPerCorner * corners;
  return 24 * vertices + 4 * corners + 8 * polygons + (merged ? 2 : 1) * build;
}

void checkReading(const std::string& name, uint64_t memoryLimit, uint64_t held, uint64_t vertices,
                  uint64_t corners, uint64_t polygons, bool merged) {
  const uint64_t total = held + readingBytes(vertices, corners, polygons, merged);
  // A total equal to the limit still passes, and a limit of 0 turns the check off.
  if (memoryLimit > 0 && total > memoryLimit)
    throw MeshError(name + ": reading it would need about " + bytesText(total) +
                    " of memory, more than the " + bytesText(memoryLimit) +
                    " allowed (--max-memory)");
}

Mesh assembleParts(const std::string& name, const std::vector<double>& xyz,
                   const std::vector<PolygonSoup>& parts, const FacePlace& place,
                   std::vector<std::string>& warnings, uint64_t memoryLimit, uint64_t held) {
  // The sums are taken over the soups before any piece is built, so a refusal costs no further
  // memory. Parts without faces also count towards `merged`, which can only raise the estimate.
  if (memoryLimit > 0) {
    uint64_t corners = 0, polygons = 0;
    for (const PolygonSoup& part : parts)
      corners += part.indices.size(), polygons += part.counts.size();
    checkReading(name, memoryLimit, held, xyz.size() / 3, corners, polygons, parts.size() > 1);
  }
  std::vector<Mesh> pieces;
  int64_t dropped = 0;
  std::string first;
  for (size_t p = 0; p < parts.size(); ++p) {
    const PolygonSoup& part = parts[p];
    // Parts without faces make no sub-geometry, so the numbering of the pieces can differ from
    // that of `parts`; `place` is still given the index in `parts`.
    if (part.counts.empty()) continue;
    if (part.indices.size() > static_cast<size_t>(INT32_MAX)) {
      throw MeshError(name + ": too many face corners");
    }
    Mesh piece;
    const WeldDrops drops = buildWeldedPiece(xyz, part, piece);
    if (drops.count > 0) {
      // `drops.first` is a position within this part's soup; `sources` turns it into the face
      // number that `place` understands. Only the first part with drops sets the text.
      if (dropped == 0) first = place(p, part.sources[static_cast<size_t>(drops.first)]);
      dropped += drops.count;
    }
    // A part whose faces all collapsed is left out here, but its drops are already counted for the
    // message below.
    if (piece.polygonCounts.empty()) continue;
    pieces.push_back(std::move(piece));
  }
  if (dropped > 0) {
    const std::string what = std::to_string(dropped) +
                             (dropped == 1 ? " face collapses" : " faces collapse") +
                             " to fewer than three points after welding";
    // With nothing left the drops are an error instead of a warning, so `warnings` stays
    // untouched.
    if (pieces.empty()) {
      throw MeshError(name + ": no faces left: " + what + " (the first at " + first + ")");
    }
    warnings.push_back(name + ": " + what + " and " + (dropped == 1 ? "is" : "are") +
                       " left out (the first at " + first + ")");
  }
  if (pieces.empty()) throw MeshError(name + ": no faces");
  // The explicit move is needed because an element of a vector, unlike a local variable, would be
  // copied on return.
  if (pieces.size() == 1) return std::move(pieces.front());
  return mergeParts(pieces);
}

namespace {

// The root of part p in a union-find forest, halving paths on the way.
size_t rootOf(std::vector<size_t>& parent, size_t p) {
  while (parent[p] != p) p = parent[p] = parent[parent[p]];
  return p;
}

}  // namespace

Mesh weldParts(const Mesh& mesh) {
  const size_t parts = mesh.subGeometries.size();
  if (parts < 2 || mesh.polygonCounts.empty()) return mesh;
  // The part of every point.
  std::vector<uint32_t> partOf(mesh.pointCount());
  // Relies on the points being listed sub-geometry after sub-geometry: counts of 4 and 3 give
  // points 0 to 3 to part 0 and points 4 to 6 to part 1.
  for (size_t p = 0, first = 0; p < parts; first += mesh.subGeometries[p].pointCount, ++p)
    std::fill(partOf.begin() + static_cast<long>(first),
              partOf.begin() + static_cast<long>(first + mesh.subGeometries[p].pointCount),
              static_cast<uint32_t>(p));
  // Parts that share a position are joined.
  std::vector<size_t> parent(parts);
  // Every part starts as its own root, a group of one.
  std::iota(parent.begin(), parent.end(), size_t{0});
  // The points in order of position (0 and -0 compare equal, as the readers weld them), so
  // that points at one position lie next to each other: 4 bytes a point besides the mesh.
  std::vector<uint32_t> byPosition(mesh.pointCount());
  std::iota(byPosition.begin(), byPosition.end(), 0u);
  const double* xyz = mesh.positions.data();
  // Compares x, then y, then z by value. A NaN coordinate would break the strict ordering
  // std::sort requires, so the positions must be free of them.
  auto before = [xyz](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(xyz + 3 * a, xyz + 3 * a + 3, xyz + 3 * b, xyz + 3 * b + 3);
  };
  std::sort(byPosition.begin(), byPosition.end(), before);
  // Comparing neighbours is enough: equal positions form one run in the sorted order, and joining
  // each adjacent pair links all parts in the run.
  for (size_t k = 1; k < byPosition.size(); ++k) {
    const uint32_t a = byPosition[k - 1], b = byPosition[k];
    if (before(a, b)) continue;  // a different position
    const size_t ra = rootOf(parent, partOf[a]), rb = rootOf(parent, partOf[b]);
    // The smaller root wins, so the root of a group is always its lowest part. If both are already
    // the same, the assignment changes nothing.
    parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  // One soup per group of joined parts, in the order of their first part; polygons list part
  // after part, so each part's polygons go to its group in order.
  std::vector<size_t> groupOf(parts, SIZE_MAX);
  std::vector<PolygonSoup> soups;
  for (size_t p = 0; p < parts; ++p) {
    const size_t root = rootOf(parent, p);
    // Since a root is never greater than its members, it is met first and opens the group, which
    // numbers the groups by their first part. If parts 0 and 2 of three touch, `groupOf` becomes
    // 0, 1, 0 and there are two soups.
    if (groupOf[root] == SIZE_MAX) {
      groupOf[root] = soups.size();
      soups.emplace_back();
    }
    groupOf[p] = groupOf[root];
  }
  // As many groups as parts means that nothing was joined, so the mesh goes back unchanged.
  if (soups.size() == parts) return mesh;
  size_t corner = 0;
  for (size_t k = 0; k < mesh.polygonCounts.size(); ++k) {
    const int32_t n = mesh.polygonCounts[k];
    // The first corner decides for the whole polygon, because a polygon's points all belong to one
    // sub-geometry.
    PolygonSoup& soup = soups[groupOf[partOf[static_cast<size_t>(mesh.polygonIndices[corner])]]];
    soup.counts.push_back(n);
    // The indices stay those of the whole mesh, which is why each soup is later built against all
    // of `mesh.positions`.
    soup.indices.insert(soup.indices.end(), mesh.polygonIndices.begin() + static_cast<long>(corner),
                        mesh.polygonIndices.begin() + static_cast<long>(corner) + n);
    soup.sources.push_back(static_cast<int32_t>(k));
    corner += static_cast<size_t>(n);
  }
  std::vector<Mesh> pieces(soups.size());
  // Points at one position now lie in the same soup, so the weld within a piece also closes the
  // seams between its former parts.
  for (size_t g = 0; g < soups.size(); ++g) buildWeldedPiece(mesh.positions, soups[g], pieces[g]);
  if (pieces.size() == 1) return std::move(pieces.front());
  return mergeParts(pieces);
}

}  // namespace qhost
