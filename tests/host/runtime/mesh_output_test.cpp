// Host meshes and OBJ text from vertex arrays and polygon descriptions, and their errors.
#include "host/runtime/mesh_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/mesh/mesh_io.h"
#include "host/runtime/values.h"

namespace {

using qhost::MeshOutputError;
using qhost::PortData;

// An array output as a graph keeps it: one sub-array of the given elements.
PortData arrayOutput(uint32_t dataType, const void* elements, uint32_t count) {
  PortData d = PortData::make(dataType, true, 1);
  d.subs[0].count = count;
  // The byte size follows from the element size of the data type, so the caller's buffer must hold
  // at least count elements of that size.
  d.subs[0].bytes.resize(static_cast<size_t>(count) * d.elementSize());
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (count) std::memcpy(d.subs[0].bytes.data(), elements, d.subs[0].bytes.size());
  return d;
}

// Three floats make one element, so the 18 floats of kRibbon give a count of 6.
PortData vertexOutput(const std::vector<float>& xyz) {
  return arrayOutput(16, xyz.data(), static_cast<uint32_t>(xyz.size() / 3));
}
// Every entry counts as an element, terminators included: the two quads of kRibbonQuads give a
// count of 10.
PortData polygonOutput(const std::vector<int32_t>& description) {
  return arrayOutput(2, description.data(), static_cast<uint32_t>(description.size()));
}

// The ribbon of two points along +X (S = 2): three rings of two vertices.
const std::vector<float> kRibbon = {-0.5f, 0, -0.5f, -0.5f, 0, 0.5f,  0.5f, 0, -0.5f,
                                    0.5f,  0, 0.5f,  1.5f,  0, -0.5f, 1.5f, 0, 0.5f};
// A -2 closes each polygon, so the second quad starts at entry 5, not 4. Error messages count
// entries in the same way.
const std::vector<int32_t> kRibbonQuads = {1, 3, 2, 0, -2, 3, 5, 4, 2, -2};

TEST(MeshOutput, RibbonBecomesAHostMesh) {
  const qhost::Mesh mesh =
      qhost::meshFromOutput(vertexOutput(kRibbon), polygonOutput(kRibbonQuads), "ribbon");
  EXPECT_EQ(mesh.pointCount(), 6u);
  EXPECT_EQ(mesh.polygonCounts, (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(mesh.polygonIndices, (std::vector<int32_t>{1, 3, 2, 0, 3, 5, 4, 2}));
  EXPECT_EQ(mesh.segmentCount(), 7u);  // two quads sharing the edge 3-2
  // Each quad splits into two triangles, so two quads give 4.
  EXPECT_EQ(mesh.triangleCount(), 4u);
  EXPECT_TRUE(mesh.subGeometries.empty());
  EXPECT_EQ(mesh.positions[0], -0.5);
}

TEST(MeshOutput, ObjTextOfTrianglesAndUnusedVertices) {
  const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0.1f, 1, 0, 1, 1, 0, 7, 7, 7};
  // OBJ indices start at 1, so the polygon 2, 1, 3 is written as "f 3 2 4". The fifth vertex
  // belongs to no polygon but is still written, and 0.1f must come out as 0.1 rather than with the
  // extra digits of its exact value.
  const std::string obj =
      qhost::objFromOutput(vertexOutput(xyz), polygonOutput({0, 1, 2, -2, 2, 1, 3, -2}), "shadow");
  EXPECT_EQ(obj,
            "v 0 0 0\nv 1 0 0\nv 0.1 1 0\nv 1 1 0\nv 7 7 7\n"
            "f 1 2 3\nf 3 2 4\n");
}

TEST(MeshOutput, EmptyOutputsGiveAnEmptyMesh) {
  const qhost::Mesh mesh = qhost::meshFromOutput(vertexOutput({}), polygonOutput({}), "empty");
  EXPECT_EQ(mesh.pointCount(), 0u);
  EXPECT_EQ(mesh.polygonCount(), 0u);
  EXPECT_EQ(qhost::objFromOutput(vertexOutput({}), polygonOutput({}), "empty"), "");
  // An array output without sub-arrays, as a node that wrote nothing leaves it.
  EXPECT_EQ(qhost::meshFromOutput(PortData::make(16, true, 0), PortData::make(2, true, 0), "none")
                .pointCount(),
            0u);
}

TEST(MeshOutput, MalformedOutputsAreRejectedByName) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Polygons and entries are numbered from 0, and entries run on across the whole description. In
  // the first case the bad index 6 is the second corner of polygon 1, yet it is reported as entry
  // 6, because polygon 0 and its terminator take entries 0 to 4.
  const struct Case {
    const char* name;
    std::vector<float> xyz;
    std::vector<int32_t> description;
    std::string message;
  } cases[] = {
      {"index past the vertices",
       kRibbon,
       {1, 3, 2, 0, -2, 3, 6, 4, 2, -2},
       "ribbon: polygon 1, entry 6: vertex index 6 out of range (6 vertices)"},
      {"-1",
       kRibbon,
       {1, 3, -1, 0, -2},
       "ribbon: polygon 0, entry 2: -1 is neither a vertex index"},
      {"below -2", kRibbon, {1, 3, 2, -7, -2}, "ribbon: polygon 0, entry 3: -7 is neither"},
      {"two corners",
       kRibbon,
       {1, 3, 2, -2, 4, 5, -2},
       "ribbon: polygon 1 (entries 4 to 6) has 2 corners; a polygon needs at least 3"},
      {"empty polygon", kRibbon, {-2, 1, 3, 2, -2}, "ribbon: polygon 0 (entry 0) has 0 corners"},
      {"no terminator",
       kRibbon,
       {1, 3, 2, 0, -2, 3, 5, 4},
       "ribbon: polygon 1 (entries 5 to 7) has no terminator -2 at the end of the description"},
      {"NaN coordinate",
       {0, 0, 0, 1, nan, 0, 0, 1, 0},
       {0, 1, 2, -2},
       "ribbon: vertex 1 has a NaN or infinite coordinate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortData xyz = vertexOutput(c.xyz), description = polygonOutput(c.description);
    try {
      qhost::meshFromOutput(xyz, description, "ribbon");
      ADD_FAILURE() << "accepted";
    } catch (const MeshOutputError& e) {
      // Only the start of the message is compared, up to the length of the expected text, so a row
      // may stop before the end of a long message.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
    }
    // The OBJ text is refused alike, before its first line.
    std::ostringstream obj;
    try {
      qhost::writeObjFromOutput(xyz, description, "ribbon", obj);
      ADD_FAILURE() << "accepted as OBJ";
    } catch (const MeshOutputError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
    }
    // An error in a late polygon must also leave the stream empty, which means the whole input is
    // checked before any vertex line goes out.
    EXPECT_EQ(obj.str(), "");
  }
}

// The OBJ text is written straight from the arrays: it must read as writeObj of the mesh.
TEST(MeshOutput, ObjTextIsThatOfTheMesh) {
  // The smallest and largest floats strain the number formatting, where two writers would be most
  // likely to differ.
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float huge = std::numeric_limits<float>::max();
  PortData constantPoints = vertexOutput({0.1f, -0.0f, 1e20f});
  // The sub-array still stores a single vertex. With the constant flag set it stands for all four,
  // which makes indices 0 to 3 valid in the polygon that uses it.
  constantPoints.subs[0].count = 4;
  constantPoints.subs[0].constant = true;
  // Data that is not an array keeps its elements directly in bytes instead of in a sub-array, so
  // this takes the other path to the vertices.
  PortData oneDimensional = PortData::make(16, false, 3);
  const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(oneDimensional.bytes.data(), triangle.data(), oneDimensional.bytes.size());
  std::vector<float> ring;
  std::vector<int32_t> bigPolygon;
  for (int i = 0; i < 40; ++i) {
    // Steps of 0.157 radians end at about 6.12 for i = 39, just short of a full turn, so no corner
    // repeats the first. The tiny z values add very small numbers to the text.
    ring.insert(ring.end(), {std::cos(i * 0.157f), std::sin(i * 0.157f), i * 1e-7f});
    bigPolygon.push_back(i);
  }
  bigPolygon.push_back(-2);
  const struct Case {
    const char* name;
    PortData xyz, description;
  } cases[] = {
      {"ribbon", vertexOutput(kRibbon), polygonOutput(kRibbonQuads)},
      {"awkward floats, unused vertices",
       vertexOutput({tiny, -tiny, huge, -huge, 0.1f, -0.0f, 1e-7f, 123456.79f, 1e20f, 1, 2, 3}),
       polygonOutput({3, 1, 0, -2})},
      {"constant vertices", constantPoints, polygonOutput({0, 1, 2, 3, -2})},
      {"one-dimensional data", oneDimensional, polygonOutput({0, 1, 2, -2})},
      {"one large polygon", vertexOutput(ring), polygonOutput(bigPolygon)},
      {"no polygons", vertexOutput(kRibbon), polygonOutput({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream mesh;
    // The expected text takes the long way, through a host mesh and writeObj. Comparing whole
    // strings catches differences in number format, line order or index base.
    qhost::writeObj(qhost::meshFromOutput(c.xyz, c.description, "x"), mesh);
    EXPECT_EQ(qhost::objFromOutput(c.xyz, c.description, "x"), mesh.str());
  }
}

TEST(MeshOutput, OutputsOfAnotherTypeAreRejected) {
  // Each call gets one argument of the wrong type and one that is right, so the vertex check and
  // the description check are tested separately: here integers stand where vertices belong.
  EXPECT_THROW(qhost::meshFromOutput(polygonOutput(kRibbonQuads), polygonOutput(kRibbonQuads), "x"),
               MeshOutputError);
  // Here the vertices are right and the description holds vertex data instead of integers.
  EXPECT_THROW(qhost::meshFromOutput(vertexOutput(kRibbon), vertexOutput(kRibbon), "x"),
               MeshOutputError);
}

}  // namespace
