// Host meshes and OBJ text from mesher and lighter outputs.
#include "host/runtime/mesh_output.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "host/mesh/mesh_build.h"

namespace qhost {

namespace {

// Turns the raw vertex and polygon arrays of a node into either a Mesh or OBJ text. An output
// first becomes an OutputArray, a view that hides whether the data is constant or split into
// sub-arrays. Both routes then pass the same checks: vertex count, finite coordinates, and
// readPolygons, which walks the description and calls back once per finished polygon. The mesh
// route copies and builds as it goes, while the text route walks the polygons twice, first to
// validate and then to write. Bad data ends in a MeshOutputError thrown through fail.
constexpr int32_t kTerminator = -2;
constexpr uint32_t kVectorType = 16;
constexpr uint32_t kLongType = 2;

[[noreturn]] void fail(const std::string& source, const std::string& what) {
  throw MeshOutputError(source + ": " + what);
}

// The double whose shortest text is that of `value`, so that written files show 0.1, not
// 0.100000001490116.
double shortestDouble(float value) {
  // The digits must come from the float overload of to_chars: widening first would ask for enough
  // digits to identify the double. Both directions use the C++ locale-independent conversions, so
  // a decimal comma can't creep in.
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double result = value;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

// Both ends are inclusive: (3, 3) gives "entry 3" and (4, 6) gives "entries 4 to 6".
std::string entries(size_t first, size_t last) {
  return first == last ? "entry " + std::to_string(first)
                       : "entries " + std::to_string(first) + " to " + std::to_string(last);
}

// The elements of sub-array 0 (or of one-dimensional data) of an output, where they lie: a
// constant array holds one element for all.
struct OutputArray {
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  bool constant = false;
  size_t size = 0;  // of one element

  // A constant array maps each index to offset 0, so callers can loop to `count` without knowing
  // how the data is stored.
  const uint8_t* element(size_t i) const { return bytes + (constant ? 0 : i) * size; }
};

// The result points into `data` and owns nothing, so `data` must outlive it and keep its byte
// vectors unchanged.
OutputArray outputArray(const PortData& data, uint32_t dataType, const char* what,
                        const std::string& source) {
  if (data.dataType != dataType)
    fail(source, std::string(what) + " has data type " + std::to_string(data.dataType) +
                     ", expected " + std::to_string(dataType));
  OutputArray a;
  a.size = data.elementSize();
  const std::vector<uint8_t>* bytes = &data.bytes;
  a.constant = data.constant;
  a.count = data.count;
  if (data.twoD) {
    // Without sub-arrays there is no subs[0] to read; a count of 0 keeps callers from touching the
    // null pointer.
    if (data.subs.empty()) return OutputArray{nullptr, 0, false, a.size};
    bytes = &data.subs[0].bytes;
    a.constant = data.subs[0].constant;
    a.count = data.subs[0].count;
  }
  // A constant array needs bytes for one element only, and none when its count is 0. With 4-byte
  // elements and a count of 5, constant data needs 4 bytes and other data 20. More bytes than
  // needed are accepted.
  if (bytes->size() < (a.constant && a.count > 0 ? 1 : a.count) * a.size)
    fail(source, std::string(what) + " holds " + std::to_string(bytes->size()) + " bytes for " +
                     std::to_string(a.count) + " elements");
  a.bytes = bytes->data();
  return a;
}

void checkVertexCount(size_t vertexCount, const std::string& source) {
  if (vertexCount > static_cast<size_t>(INT32_MAX))
    fail(source, std::to_string(vertexCount) + " vertices are more than 32-bit indices reach");
}

// `i` counts single floats, not vertices: float 7 is the y of vertex 2, and 7 / 3 names that
// vertex.
void checkCoordinate(float c, size_t i, const std::string& source) {
  if (!std::isfinite(c))
    fail(source, "vertex " + std::to_string(i / 3) + " has a NaN or infinite coordinate");
}

// Reads a polygon description of `length` entries (entry(i) the i-th) against `vertexCount`
// vertices, calling polygon(first, corners) for each polygon (its corners are the entries
// first .. first + corners - 1). Throws MeshOutputError as meshFromOutput does.
template <typename Entry, typename Polygon>
void readPolygons(Entry entry, size_t length, size_t vertexCount, const std::string& source,
                  Polygon polygon) {
  // For 0, 1, 2, -2, 2, 1, 3, -2 the terminator at i = 3 gives 3 - 0 = 3 corners and moves start
  // to 4; the one at i = 7 gives 7 - 4 = 3 and moves start to 8, the length.
  size_t start = 0;  // first entry of the polygon being read
  size_t polygons = 0;
  // Captures the counter by reference, so a message names the polygon being read at that moment,
  // counted from 0.
  auto name = [&] { return "polygon " + std::to_string(polygons); };
  for (size_t i = 0; i < length; ++i) {
    const int32_t e = entry(i);
    if (e == kTerminator) {
      const size_t corners = i - start;
      // Two terminators in a row, or one at the very start, give 0 corners and fail here too.
      if (corners < 3)
        fail(source, name() + " (" + entries(start, i) + ") has " + std::to_string(corners) +
                         (corners == 1 ? " corner" : " corners") + "; a polygon needs at least 3");
      // Each corner has passed the range checks below by the time its terminator is met, so the
      // callback may use the indices unchecked.
      polygon(start, corners);
      ++polygons;
      start = i + 1;
    } else if (e < 0) {
      fail(source, name() + ", " + entries(i, i) + ": " + std::to_string(e) +
                       " is neither a vertex index nor the terminator -2");
    } else if (static_cast<size_t>(e) >= vertexCount) {
      fail(source, name() + ", " + entries(i, i) + ": vertex index " + std::to_string(e) +
                       " out of range (" + std::to_string(vertexCount) + " vertices)");
    }
  }
  // An empty description and one ending in -2 both leave start equal to length. Entering here
  // means length is at least 1, so length - 1 can't wrap.
  if (start < length)
    fail(source, name() + " (" + entries(start, length - 1) +
                     ") has no terminator -2 at the end of the description");
}

}  // namespace

Mesh meshFromOutput(const float* xyz, size_t vertexCount, const int32_t* description, size_t length,
                    const std::string& source) {
  checkVertexCount(vertexCount, source);
  Mesh mesh;
  mesh.positions.resize(3 * vertexCount);
  for (size_t i = 0; i < 3 * vertexCount; ++i) {
    checkCoordinate(xyz[i], i, source);
    mesh.positions[i] = shortestDouble(xyz[i]);
  }
  readPolygons([&](size_t i) { return description[i]; }, length, vertexCount, source,
               [&](size_t first, size_t corners) {
                 mesh.polygonCounts.push_back(static_cast<int32_t>(corners));
                 mesh.polygonIndices.insert(mesh.polygonIndices.end(), description + first,
                                            description + first + corners);
               });
  // Comes last because it works from the finished polygon lists.
  buildTopology(mesh);
  return mesh;
}

Mesh meshFromOutput(const PortData& vertices, const PortData& polygons, const std::string& source) {
  const OutputArray v = outputArray(vertices, kVectorType, "the vertex output", source);
  const OutputArray p = outputArray(polygons, kLongType, "the polygon output", source);
  // Constant arrays are expanded here: each vertex gets its own three floats, as the pointer
  // overload expects plain packed data. The copies rely on a vector element being three floats and
  // an integer element one int32_t.
  std::vector<float> points(3 * v.count);
  std::vector<int32_t> indices(p.count);
  for (size_t i = 0; i < v.count; ++i) std::memcpy(&points[3 * i], v.element(i), v.size);
  for (size_t i = 0; i < p.count; ++i) std::memcpy(&indices[i], p.element(i), p.size);
  return meshFromOutput(points.data(), v.count, indices.data(), p.count, source);
}

void writeObjFromOutput(const PortData& vertices, const PortData& polygons,
                        const std::string& source, std::ostream& out) {
  const OutputArray v = outputArray(vertices, kVectorType, "the vertex output", source);
  const OutputArray p = outputArray(polygons, kLongType, "the polygon output", source);
  // Float i lies in element i / 3 at byte 4 * (i % 3): float 7 is 4 bytes into vertex 2. memcpy is
  // used because the byte storage isn't typed as float.
  auto coordinate = [&](size_t i) {
    float c;
    std::memcpy(&c, v.element(i / 3) + 4 * (i % 3), sizeof c);
    return c;
  };
  auto entry = [&](size_t i) {
    int32_t e;
    std::memcpy(&e, p.element(i), sizeof e);
    return e;
  };
  // Everything is checked before the first line, so that a malformed output writes nothing.
  checkVertexCount(v.count, source);
  for (size_t i = 0; i < 3 * v.count; ++i) checkCoordinate(coordinate(i), i, source);
  // The callback does nothing: this pass is run only for the exceptions readPolygons throws.
  readPolygons(entry, p.count, v.count, source, [](size_t, size_t) {});

  // The text writeObj gives the mesh of meshFromOutput (one piece, its polygons as faces).
  std::string line;
  char buffer[32];
  // Adds a space and then the number, so a line starts as the bare keyword. It serves both the
  // double coordinates and the int64_t indices.
  auto append = [&](auto value) {
    line.push_back(' ');
    line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  };
  for (size_t k = 0; k < v.count; ++k) {
    line = "v";
    // Goes through the same double that meshFromOutput stores as a position, which keeps the two
    // routes' numbers equal.
    for (size_t axis = 0; axis < 3; ++axis) append(shortestDouble(coordinate(3 * k + axis)));
    line.push_back('\n');
    out << line;
  }
  // The same arrays passed this walk above, so it finds no new error after output has begun.
  readPolygons(entry, p.count, v.count, source, [&](size_t first, size_t corners) {
    line = "f";
    // OBJ counts vertices from 1: the entries 2, 1, 3 become "f 3 2 4". The sum is done in 64
    // bits, clear of the int32_t limit.
    for (size_t c = first; c < first + corners; ++c) append(int64_t{entry(c)} + 1);
    line.push_back('\n');
    out << line;
  });
}

std::string objFromOutput(const PortData& vertices, const PortData& polygons,
                          const std::string& source) {
  std::ostringstream out;
  writeObjFromOutput(vertices, polygons, source, out);
  return out.str();
}

}  // namespace qhost
