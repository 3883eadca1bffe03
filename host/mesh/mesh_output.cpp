// Host meshes and OBJ text from mesher and lighter outputs.
#include "host/mesh/mesh_output.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_io.h"

namespace qhost {

namespace {

// Turns flat arrays of vertex coordinates and polygon entries, where -2 closes each polygon, into
// a checked Mesh, and that Mesh into OBJ text. The PortData overload unpacks both outputs into
// contiguous bytes, copies them into typed arrays and passes those to the pointer overload, which
// validates them and builds the topology. objFromOutput runs the same path and then writes the
// result with writeObj. Bad input found here leaves through fail as a MeshOutputError that starts
// with the caller's source.
constexpr int32_t kTerminator = -2;
constexpr uint32_t kVectorType = 16;
constexpr uint32_t kLongType = 2;

[[noreturn]] void fail(const std::string& source, const std::string& what) {
  throw MeshOutputError(source + ": " + what);
}

// The double whose shortest text is that of `value`, so that written files show 0.1, not
// 0.100000001490116.
double shortestDouble(float value) {
  char buffer[32];
  // Without a precision argument to_chars writes the shortest text that reads back to the same
  // float. It adds no terminating zero, so written.ptr marks the end for from_chars.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double result = value;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

// Both ends are inclusive: (4, 4) gives "entry 4" and (4, 6) gives "entries 4 to 6".
std::string entries(size_t first, size_t last) {
  return first == last ? "entry " + std::to_string(first)
                       : "entries " + std::to_string(first) + " to " + std::to_string(last);
}

// The elements of sub-array 0 (or of one-dimensional data) of an output, as contiguous
// bytes; a constant array is expanded.
std::vector<uint8_t> outputElements(const PortData& data, uint32_t dataType, const char* what,
                                    const std::string& source, size_t& count) {
  // The type is compared first because the callers copy these bytes into float or int32_t arrays
  // without converting them.
  if (data.dataType != dataType)
    fail(source, std::string(what) + " has data type " + std::to_string(data.dataType) +
                     ", expected " + std::to_string(dataType));
  const size_t size = data.elementSize();
  const std::vector<uint8_t>* bytes = &data.bytes;
  bool constant = data.constant;
  count = data.count;
  if (data.twoD) {
    // A two-dimensional output without sub-arrays counts as empty, not as an error; count must be
    // reset because it already holds data.count.
    if (data.subs.empty()) {
      count = 0;
      return {};
    }
    bytes = &data.subs[0].bytes;
    constant = data.subs[0].constant;
    count = data.subs[0].count;
  }
  // A constant array stores one element however large count is: with 4-byte elements and a count
  // of 5 it needs 4 bytes, a plain array 20. Surplus bytes are accepted.
  if (bytes->size() < (constant && count > 0 ? 1 : count) * size)
    fail(source, std::string(what) + " holds " + std::to_string(bytes->size()) + " bytes for " +
                     std::to_string(count) + " elements");
  if (!constant) return *bytes;
  std::vector<uint8_t> out(count * size);
  for (size_t i = 0; i < count; ++i) std::memcpy(out.data() + i * size, bytes->data(), size);
  return out;
}

}  // namespace

Mesh meshFromOutput(const float* xyz, size_t vertexCount, const int32_t* description, size_t length,
                    const std::string& source) {
  if (vertexCount > static_cast<size_t>(INT32_MAX))
    fail(source, std::to_string(vertexCount) + " vertices are more than 32-bit indices reach");
  Mesh mesh;
  mesh.positions.resize(3 * vertexCount);
  for (size_t i = 0; i < 3 * vertexCount; ++i) {
    if (!std::isfinite(xyz[i]))
      fail(source, "vertex " + std::to_string(i / 3) + " has a NaN or infinite coordinate");
    mesh.positions[i] = shortestDouble(xyz[i]);
  }

  size_t start = 0;  // first entry of the polygon being read
  // polygonCounts grows only when a polygon is closed, so its size is the zero-based number of the
  // polygon being read.
  auto polygon = [&] { return "polygon " + std::to_string(mesh.polygonCounts.size()); };
  for (size_t i = 0; i < length; ++i) {
    const int32_t entry = description[i];
    // The terminator is tested before the general negative case, which would otherwise refuse it.
    // In 0 1 2 -2 2 1 3 -2 the first -2 is at i = 3, giving 3 - 0 = 3 corners and start = 4; the
    // second gives 7 - 4 = 3.
    if (entry == kTerminator) {
      const size_t corners = i - start;
      if (corners < 3)
        fail(source, polygon() + " (" + entries(start, i) + ") has " + std::to_string(corners) +
                         (corners == 1 ? " corner" : " corners") + "; a polygon needs at least 3");
      mesh.polygonCounts.push_back(static_cast<int32_t>(corners));
      start = i + 1;
    } else if (entry < 0) {
      fail(source, polygon() + ", " + entries(i, i) + ": " + std::to_string(entry) +
                       " is neither a vertex index nor the terminator -2");
    } else if (static_cast<size_t>(entry) >= vertexCount) {
      fail(source, polygon() + ", " + entries(i, i) + ": vertex index " + std::to_string(entry) +
                       " out of range (" + std::to_string(vertexCount) + " vertices)");
    } else {
      mesh.polygonIndices.push_back(entry);
    }
  }
  // start equals length only after a final terminator or for an empty description, which yields a
  // mesh without polygons.
  if (start < length)
    fail(source, polygon() + " (" + entries(start, length - 1) +
                     ") has no terminator -2 at the end of the description");
  buildTopology(mesh);
  return mesh;
}

Mesh meshFromOutput(const PortData& vertices, const PortData& polygons, const std::string& source) {
  size_t vertexCount = 0, length = 0;
  const std::vector<uint8_t> xyz =
      outputElements(vertices, kVectorType, "the vertex output", source, vertexCount);
  const std::vector<uint8_t> description =
      outputElements(polygons, kLongType, "the polygon output", source, length);
  std::vector<float> points(3 * vertexCount);
  std::vector<int32_t> indices(length);
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!points.empty()) std::memcpy(points.data(), xyz.data(), points.size() * sizeof(float));
  if (!indices.empty())
    std::memcpy(indices.data(), description.data(), indices.size() * sizeof(int32_t));
  return meshFromOutput(points.data(), vertexCount, indices.data(), length, source);
}

std::string objFromOutput(const PortData& vertices, const PortData& polygons,
                          const std::string& source) {
  std::ostringstream out;
  writeObj(meshFromOutput(vertices, polygons, source), out);
  return out.str();
}

}  // namespace qhost
