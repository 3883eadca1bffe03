// OBJ text of host meshes.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <ostream>

#include "host/mesh/mesh_io.h"

namespace qhost {

// Writes the mesh piece by piece, each piece's points followed by its faces, taking polygons when
// the mesh has them and triangles otherwise. The point, polygon, corner and triangle cursors run
// on from piece to piece, so indices stay mesh-wide and need only the shift from 0-based to
// 1-based. The overload for a path opens the file, delegates to the stream version and turns
// stream failures into MeshError.
void writeObj(const Mesh& mesh, std::ostream& out) {
  std::string line;
  char buffer[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the locale.
  auto number = [&](double value) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.push_back(' ');
    line.append(buffer, result.ptr);
  };
  // Widening before adding 1 keeps the largest int32_t from overflowing.
  auto index = [&](int32_t point) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, int64_t{point} + 1);
    line.push_back(' ');
    line.append(buffer, result.ptr);
  };

  std::vector<SubGeometry> pieces = mesh.subGeometries;
  const bool named = !pieces.empty();
  // A mesh without pieces is written as a single one that spans it, with no "o" line.
  if (!named) pieces.push_back({mesh.pointCount(), mesh.segmentCount(), mesh.triangleCount()});
  const bool facesFromTriangles = mesh.polygonCounts.empty();
  size_t point = 0, polygon = 0, corner = 0, triangle = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const bool last = k + 1 == pieces.size();
    if (named) out << "o part" << k << '\n';
    const size_t pointEnd = std::min<size_t>(point + pieces[k].pointCount, mesh.pointCount());
    for (; point < pointEnd; ++point) {
      line = "v";
      for (int axis = 0; axis < 3; ++axis) number(mesh.positions[3 * point + axis]);
      line.push_back('\n');
      out << line;
    }
    if (facesFromTriangles) {
      const size_t triangleEnd =
          last ? mesh.triangleCount()
               : std::min<size_t>(triangle + pieces[k].triangleCount, mesh.triangleCount());
      for (; triangle < triangleEnd; ++triangle) {
        line = "f";
        for (int c = 0; c < 3; ++c) index(mesh.triangles[3 * triangle + c]);
        line.push_back('\n');
        out << line;
      }
      continue;
    }
    // A piece's polygons are those that start among its points.
    for (; polygon < mesh.polygonCounts.size(); ++polygon) {
      const size_t count = static_cast<size_t>(std::max(mesh.polygonCounts[polygon], 0));
      if (corner + count > mesh.polygonIndices.size()) break;
      // With two pieces of 4 points, a polygon whose first index is 4 waits for the second piece;
      // the last piece takes what remains.
      if (!last && count > 0 && static_cast<size_t>(mesh.polygonIndices[corner]) >= pointEnd) break;
      line = "f";
      for (size_t c = 0; c < count; ++c) index(mesh.polygonIndices[corner + c]);
      line.push_back('\n');
      out << line;
      corner += count;
    }
  }
}

void writeObj(const Mesh& mesh, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw MeshError(path + ": cannot open file for writing");
  writeObj(mesh, out);
  // Buffered text may fail only when it reaches the file, so it is flushed before the state is
  // tested.
  out.flush();
  if (!out) throw MeshError(path + ": cannot write file");
}

}  // namespace qhost
