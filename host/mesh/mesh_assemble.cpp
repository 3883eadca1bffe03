// Parts of a mesh file welded into one mesh.
#include "host/mesh/mesh_assemble.h"

#include <cstdio>
#include <utility>

#include "host/mesh/mesh_gen.h"
#include "host/mesh/mesh_io.h"

namespace qhost {

std::string bytesText(uint64_t bytes) {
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
  const uint64_t build = kWeldBytesPerVertex * vertices + kBuildBytesPerCorner * corners;
  return 24 * vertices + 4 * corners + 8 * polygons + (merged ? 2 : 1) * build;
}

void checkReading(const std::string& name, uint64_t memoryLimit, uint64_t held, uint64_t vertices,
                  uint64_t corners, uint64_t polygons, bool merged) {
  const uint64_t total = held + readingBytes(vertices, corners, polygons, merged);
  if (memoryLimit > 0 && total > memoryLimit)
    throw MeshError(name + ": reading it would need about " + bytesText(total) +
                    " of memory, more than the " + bytesText(memoryLimit) +
                    " allowed (--max-memory)");
}

Mesh assembleParts(const std::string& name, const std::vector<double>& xyz,
                   const std::vector<PolygonSoup>& parts, const FacePlace& place,
                   std::vector<std::string>& warnings, uint64_t memoryLimit, uint64_t held) {
  if (memoryLimit > 0) {
    uint64_t corners = 0, polygons = 0;
    for (const PolygonSoup& part : parts) corners += part.indices.size(), polygons += part.counts.size();
    checkReading(name, memoryLimit, held, xyz.size() / 3, corners, polygons, parts.size() > 1);
  }
  std::vector<Mesh> pieces;
  int64_t dropped = 0;
  std::string first;
  for (size_t p = 0; p < parts.size(); ++p) {
    const PolygonSoup& part = parts[p];
    if (part.counts.empty()) continue;
    if (part.indices.size() > static_cast<size_t>(INT32_MAX)) {
      throw MeshError(name + ": too many face corners");
    }
    Mesh piece;
    const WeldDrops drops = buildWeldedPiece(xyz, part, piece);
    if (drops.count > 0) {
      if (dropped == 0) first = place(p, part.sources[static_cast<size_t>(drops.first)]);
      dropped += drops.count;
    }
    if (piece.polygonCounts.empty()) continue;
    pieces.push_back(std::move(piece));
  }
  if (dropped > 0) {
    const std::string what = std::to_string(dropped) +
                             (dropped == 1 ? " face collapses" : " faces collapse") +
                             " to fewer than three points after welding";
    if (pieces.empty()) {
      throw MeshError(name + ": no faces left: " + what + " (the first at " + first + ")");
    }
    warnings.push_back(name + ": " + what + " and " + (dropped == 1 ? "is" : "are") +
                       " left out (the first at " + first + ")");
  }
  if (pieces.empty()) throw MeshError(name + ": no faces");
  if (pieces.size() == 1) return std::move(pieces.front());
  return mergeParts(pieces);
}

}  // namespace qhost
