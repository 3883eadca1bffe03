// Parts of a mesh file welded into one mesh.
#include "host/mesh/mesh_assemble.h"

#include <utility>

#include "host/mesh/mesh_gen.h"
#include "host/mesh/mesh_io.h"

namespace qhost {

// Builds one welded piece per part that has faces and joins the pieces that survive. The parts
// index the same xyz array, but each is welded by its own call, so this step joins equal points
// within a part and not across parts. Collapsed faces are counted over all parts and reported
// once, in the warning or, when no piece is left, in the exception.
Mesh assembleParts(const std::string& name, const std::vector<double>& xyz,
                   const std::vector<PolygonSoup>& parts, const FacePlace& place,
                   std::vector<std::string>& warnings) {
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
      // Only the first drop overall is located. drops.first is a position among the part's
      // polygons, which sources turns into the face number the file uses.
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
