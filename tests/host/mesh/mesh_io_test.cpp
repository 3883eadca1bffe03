// Mesh file readers on small files, binary PLY and STL variants, the OBJ writer, and the
// table of bad files with their messages.
#include "host/mesh/mesh_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/mesh/assimp_reader.h"
#include "host/mesh/mesh_gen.h"
#include "support/scratch_dir.h"
#include "tests/host/mesh/mesh_checks.h"

namespace {

using qhost::Mesh;
using qhost::MeshFormat;

// QUILLO_SOURCE_DIR has to come from the build as a string. An empty name gives the folder with
// its trailing slash, which a test further down uses to form a path of its own.
std::string dataPath(const std::string& file) {
  return std::string(QUILLO_SOURCE_DIR) + "/tests/data/meshes/" + file;
}

// The unit cube of the data files: corner i at (x, y, z) = bits 0, 1, 2 of i,
// less 0.5; quads wound outwards.
const std::vector<double> kCubePositions = {-0.5, -0.5, -0.5, 0.5,  -0.5, -0.5, -0.5, 0.5,
                                            -0.5, 0.5,  0.5,  -0.5, -0.5, -0.5, 0.5,  0.5,
                                            -0.5, 0.5,  -0.5, 0.5,  0.5,  0.5,  0.5,  0.5};
// The faces come in the order -Z, +Z, -Y, +Y, -X, +X. Tests compare this list exactly, so a reader
// has to keep both the order of the faces and the corner each one starts with.
const std::vector<int32_t> kCubeQuads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4,
                                         2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};

// Bytes of a binary file, in either byte order.
class Bytes {
 public:
  explicit Bytes(bool bigEndian) : big_(bigEndian) {}

  // Text goes in as it is, whatever the byte order. Like the other writers it returns the object,
  // so that a record can be written as one chain.
  Bytes& text(const std::string& s) {
    data_ += s;
    return *this;
  }
  // Appends the low size bytes of value. For 0x0102 in two bytes the shifts are 8 then 0 in big
  // endian, giving 01 02, and 0 then 8 in little endian, giving 02 01. The size may be at most 8,
  // since a shift of 64 or more is undefined.
  Bytes& integer(uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const size_t shift = 8 * (big_ ? size - 1 - i : i);
      data_.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return *this;
  }
  Bytes& f32(float value) {
    uint32_t bits;
    // Copies the bit pattern, so a NaN or an infinity reaches the file unchanged, and the integer
    // writer then applies the byte order.
    std::memcpy(&bits, &value, sizeof bits);
    return integer(bits, 4);
  }
  Bytes& f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return integer(bits, 8);
  }
  const std::string& data() const { return data_; }

 private:
  bool big_;
  std::string data_;
};

// A binary PLY of the cube: coordinates as float or double, the face list
// with the given count and index types; `extras` adds a vertex normal, a
// vertex list, a face flag and an element the reader skips.
std::string binaryPlyCube(bool big, bool doubles, const char* countType, size_t countSize,
                          const char* indexType, size_t indexSize, bool extras) {
  // The header and the data are written separately and must agree: what extras declares is written
  // further down in the same order, and each type name must fit the size passed with it.
  Bytes bytes(big);
  const std::string coord = doubles ? "double" : "float";
  bytes.text("ply\nformat ")
      .text(big ? "binary_big_endian" : "binary_little_endian")
      .text(" 1.0\ncomment generated\nelement vertex 8\n")
      .text("property " + coord + " x\nproperty " + coord + " y\nproperty " + coord + " z\n");
  // A list among the vertex properties means that a record's length is known only after reading
  // its count, so a reader cannot step over vertices by a fixed stride taken from the header.
  if (extras) bytes.text("property float nx\nproperty list uchar float uv\n");
  bytes.text("element face 6\n");
  // The flag stands before the index list, so the list does not begin at the start of the face
  // record.
  if (extras) bytes.text("property uchar flags\n");
  bytes.text(std::string("property list ") + countType + " " + indexType + " vertex_indices\n");
  if (extras) bytes.text("element material 2\nproperty ushort id\n");
  bytes.text("end_header\n");
  for (size_t v = 0; v < 8; ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      const double value = kCubePositions[3 * v + axis];
      // Half units are exact in a float as well, so the cube can be compared without a tolerance
      // whichever type is written.
      doubles ? bytes.f64(value) : bytes.f32(static_cast<float>(value));
    }
    // Follows the header: one normal component, a one-byte count of 2, and that many floats.
    if (extras) bytes.f32(1.0f).integer(2, 1).f32(0.25f).f32(0.75f);
  }
  for (size_t f = 0; f < 6; ++f) {
    if (extras) bytes.integer(7, 1);
    bytes.integer(4, countSize);
    for (size_t k = 0; k < 4; ++k)
      bytes.integer(static_cast<uint64_t>(kCubeQuads[4 * f + k]), indexSize);
  }
  // The two records of the extra element, two bytes each, come after the faces.
  if (extras) bytes.integer(1, 2).integer(2, 2);
  return bytes.data();
}

// A binary STL of the given triangles (nine coordinates each).
std::string binaryStl(const std::string& header, const std::vector<std::vector<float>>& triangles,
                      uint32_t declared) {
  Bytes bytes(false);
  // The header is padded to the format's fixed 80 bytes. It must not be longer than that, or the
  // unsigned subtraction wraps. The declared count is passed separately from the triangles so that
  // a test can make the two disagree.
  bytes.text(header + std::string(80 - header.size(), ' ')).integer(declared, 4);
  for (const std::vector<float>& triangle : triangles) {
    // A record is a normal of 12 bytes, 36 bytes of corners and a two-byte field, 50 in all. Four
    // triangles therefore make a file of 84 + 200 = 284 bytes, the size quoted in the error
    // messages tested below.
    for (int k = 0; k < 3; ++k) bytes.f32(0);
    for (float value : triangle) bytes.f32(value);
    bytes.integer(0, 2);
  }
  return bytes.data();
}

// A corner tetrahedron wound outwards, with volume 1/6. Its 12 listed corners fall on 4 places, so
// it comes out closed only after welding.
const std::vector<std::vector<float>> kTetra = {{0, 0, 0, 0, 1, 0, 1, 0, 0},
                                                {0, 0, 0, 1, 0, 0, 0, 0, 1},
                                                {0, 0, 0, 0, 0, 1, 0, 1, 0},
                                                {1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Stricter than the counts alone: point order, face order and each face's first corner must match
// the constants. It suits only inputs that list the vertices in that order.
void expectCube(const Mesh& mesh) {
  EXPECT_EQ(mesh.positions, kCubePositions);
  EXPECT_EQ(mesh.polygonIndices, kCubeQuads);
  EXPECT_EQ(mesh.segmentCount(), 12u);
  EXPECT_EQ(mesh.triangleCount(), 12u);
  EXPECT_TRUE(mesh.subGeometries.empty());
  hostmesh::expectWellFormed(mesh);
  hostmesh::expectClosed(mesh);
  EXPECT_NEAR(hostmesh::signedVolume(mesh), 1.0, 1e-12);
}

TEST(MeshIo, FormatFollowsTheExtensionInAnyCase) {
  // One path has a dot in its folder name, so the extension has to be taken from the last part of
  // the path.
  const std::vector<std::pair<std::string, MeshFormat>> cases = {
      {"a.obj", MeshFormat::Obj},           {"A.OBJ", MeshFormat::Obj},
      {"dir.v2/mesh.Ply", MeshFormat::Ply}, {"x.off", MeshFormat::Off},
      {"scan.StL", MeshFormat::Stl},        {"/abs/path/part.stl", MeshFormat::Stl}};
  for (const auto& [path, format] : cases) EXPECT_EQ(qhost::meshFormatOf(path), format) << path;
}

TEST(MeshIo, ReadersOnSmallFiles) {
  struct Case {
    const char* file;
    uint32_t points, segments, triangles, polygons;
    double volume;
  };
  // The split cube and the STL files repeat their corners, so the point counts given here are
  // those after welding.
  const std::vector<Case> cases = {
      {"cube_split.obj", 8, 12, 12, 6, 1.0}, {"cube.ply", 8, 12, 12, 6, 1.0},
      {"cube_be.ply", 8, 12, 12, 6, 1.0},    {"cube.off", 8, 12, 12, 6, 1.0},
      {"tetra.stl", 4, 6, 4, 4, 1.0 / 6},    {"tetra_binary.stl", 4, 6, 4, 4, 1.0 / 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Mesh mesh = qhost::readMesh(dataPath(c.file));
    EXPECT_EQ(mesh.pointCount(), c.points);
    EXPECT_EQ(mesh.segmentCount(), c.segments);
    EXPECT_EQ(mesh.triangleCount(), c.triangles);
    EXPECT_EQ(mesh.polygonCount(), c.polygons);
    EXPECT_TRUE(mesh.subGeometries.empty());
    hostmesh::expectWellFormed(mesh);
    hostmesh::expectClosed(mesh);
    // Looser than the 1e-12 used for the cube, as 1/6 comes from coordinates read from files.
    EXPECT_NEAR(hostmesh::signedVolume(mesh), c.volume, 1e-6);
  }
  // These three also have to keep the order of the constants. The split cube is left out because
  // its points are numbered by first use, which gives another order.
  expectCube(qhost::readMesh(dataPath("cube.ply")));
  expectCube(qhost::readMesh(dataPath("cube_be.ply")));
  expectCube(qhost::readMesh(dataPath("cube.off")));
}

TEST(MeshIo, ExampleMeshesAreClosed) {
  // The number is the count of sub-geometries. A file that yields a single piece lists none, so 0
  // stands for one part and not for an empty mesh.
  const std::vector<std::pair<const char*, size_t>> examples = {
      {"box.obj", 0}, {"uv_sphere.obj", 0}, {"torus.obj", 0}, {"two_boxes.obj", 2}};
  for (const auto& [file, parts] : examples) {
    SCOPED_TRACE(file);
    const Mesh mesh = qhost::readMesh(std::string(QUILLO_SOURCE_DIR) + "/examples/meshes/" + file);
    EXPECT_EQ(mesh.subGeometries.size(), parts);
    hostmesh::expectWellFormed(mesh);
    hostmesh::expectClosed(mesh);
    EXPECT_GT(hostmesh::signedVolume(mesh), 0);
  }
}

TEST(MeshIo, SplitUvSeamsWeldIntoAClosedCube) {
  // 24 vertices, four per face, with every corner form and negative indices.
  const Mesh mesh = qhost::readMesh(dataPath("cube_split.obj"));
  EXPECT_EQ(mesh.pointCount(), 8u);
  // Two uses on each segment mean that no seam is left: an edge split along a seam would appear as
  // two segments with one use each.
  for (int uses : hostmesh::segmentUses(mesh)) EXPECT_EQ(uses, 2);
  // Points in order of their first vertex: the first face's four, then the
  // next face's new ones.
  EXPECT_EQ(
      std::vector<double>(mesh.positions.begin(), mesh.positions.begin() + 12),
      (std::vector<double>{-0.5, -0.5, -0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5, -0.5, -0.5}));
  // The second face shares no corner with the first, so its four points are all new and take the
  // numbers 4 to 7.
  EXPECT_EQ(std::vector<int32_t>(mesh.polygonIndices.begin(), mesh.polygonIndices.begin() + 8),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(MeshIo, ObjectsAndGroupsBecomeSubGeometriesWeldedApart) {
  const Mesh mesh = qhost::readMesh(dataPath("two_parts.obj"));
  hostmesh::expectWellFormed(mesh);
  // The square is given as two triangles, so its diagonal counts as a fifth segment. The pentagon
  // stays one polygon with 5 segments and 5 - 2 = 3 triangles.
  EXPECT_EQ(hostmesh::subGeometryCounts(mesh), (hostmesh::SubCounts{{4, 5, 2}, {5, 5, 3}}));
  EXPECT_EQ(mesh.polygonCounts, (std::vector<int32_t>{3, 3, 5}));
  // Indices count through the whole mesh: the second part begins at 4, after the square's points 0
  // to 3.
  EXPECT_EQ(mesh.polygonIndices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8}));
  // The pentagon's first point sits where the square's does, in its own part.
  EXPECT_EQ(std::vector<double>(mesh.positions.begin() + 12, mesh.positions.begin() + 15),
            (std::vector<double>{0, 0, 0}));

  // One named object alone is one piece; empty groups do not count.
  const Mesh single =
      qhost::readMesh("g empty\no only\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng trailing\n",
                      MeshFormat::Obj, "one.obj");
  // Three names appear in the text but only one of them holds a face, so the mesh is not split
  // into parts.
  EXPECT_TRUE(single.subGeometries.empty());
  EXPECT_EQ(single.polygonCount(), 1u);
}

TEST(MeshIo, BinaryPlyVariantsReadTheCube) {
  struct Case {
    const char* name;
    bool big, doubles;
    const char* countType;
    size_t countSize;
    const char* indexType;
    size_t indexSize;
    bool extras;
  };
  // The rows mix byte order, coordinate type, and the widths of the count and the index. They use
  // both styles of type name, such as uchar and int8. The largest index is 7, so even the narrow
  // types hold all of them.
  const std::vector<Case> cases = {
      {"little endian float, uchar int", false, false, "uchar", 1, "int", 4, false},
      {"big endian double, uint uint", true, true, "uint", 4, "uint", 4, false},
      {"little endian double, ushort short, skipped properties", false, true, "ushort", 2, "short",
       2, true},
      {"big endian float, int8 uint16, skipped properties", true, false, "int8", 1, "uint16", 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result must be the same cube for each row, so the skipped properties may not shift what
    // is read after them.
    expectCube(qhost::readMesh(binaryPlyCube(c.big, c.doubles, c.countType, c.countSize,
                                             c.indexType, c.indexSize, c.extras),
                               MeshFormat::Ply, "cube.ply"));
  }
}

TEST(MeshIo, TextVariantsOfOffAndPly) {
  // The counts stand on the same line as the keyword, each vertex has four colour values after its
  // position, a blank line comes before the faces, and the last line has no line end.
  const std::string off =
      "COFF 8 6 0\n"
      "-0.5 -0.5 -0.5 1 0 0 1\n0.5 -0.5 -0.5 1 0 0 1\n-0.5 0.5 -0.5 1 0 0 1\n"
      "0.5 0.5 -0.5 1 0 0 1\n-0.5 -0.5 0.5 1 0 0 1\n0.5 -0.5 0.5 1 0 0 1\n"
      "-0.5 0.5 0.5 1 0 0 1\n0.5 0.5 0.5 1 0 0 1\n\n"
      "4 0 2 3 1\n4 4 5 7 6\n4 0 1 5 4\n4 2 6 7 3\n4 0 4 6 2\n4 1 3 7 5";
  expectCube(qhost::readMesh(off, MeshFormat::Off, "colour.off"));

  // \r\n line ends, a vertex_index list of ushort items and a double scalar after it.
  const std::string ply =
      "ply\r\nformat ascii 1.0\r\nelement vertex 8\r\nproperty double x\r\nproperty double y\r\n"
      "property double z\r\nelement face 6\r\nproperty list uchar ushort vertex_index\r\n"
      "property double weight\r\nend_header\r\n"
      "-0.5 -0.5 -0.5\r\n0.5 -0.5 -0.5\r\n-0.5 0.5 -0.5\r\n0.5 0.5 -0.5\r\n-0.5 -0.5 0.5\r\n"
      "0.5 -0.5 0.5\r\n-0.5 0.5 0.5\r\n0.5 0.5 0.5\r\n"
      "4 0 2 3 1 1\r\n4 4 5 7 6 1\r\n4 0 1 5 4 1\r\n4 2 6 7 3 1\r\n4 0 4 6 2 1\r\n4 1 3 7 5 1\r\n";
  expectCube(qhost::readMesh(ply, MeshFormat::Ply, "crlf.ply"));

  // A UTF-8 byte order mark, and lone \r line ends (line numbers count them).
  const std::string obj =
      "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv -0.5 0.5 -0.5\nv 0.5 0.5 -0.5\n"
      "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv -0.5 0.5 0.5\nv 0.5 0.5 0.5\n"
      "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
  // The mark is three bytes in front of the first v. Left in place, it would become part of the
  // first keyword.
  expectCube(qhost::readMesh("\xEF\xBB\xBF" + obj, MeshFormat::Obj, "bom.obj"));
  std::string crOnly = obj;
  // No line feed is left in the text, so a reader that splits on line feeds alone would see a
  // single line.
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  expectCube(qhost::readMesh(crOnly, MeshFormat::Obj, "cr.obj"));
  try {
    // The text has 8 vertex and 6 face lines, so the bad face is the fifteenth. This checks that
    // lone carriage returns are counted as line ends too.
    qhost::readMesh(crOnly + "f 1 2 9\r", MeshFormat::Obj, "cr.obj");
    ADD_FAILURE() << "read";
  } catch (const qhost::MeshError& e) {
    EXPECT_EQ(std::string(e.what()), "cr.obj:15: face index 9 out of range (8 vertices)");
  }
  expectCube(qhost::readMesh("\xEF\xBB\xBF" + off, MeshFormat::Off, "bom.off"));
}

TEST(MeshIo, StlKindsAndSolids) {
  // A binary header may begin with "solid"; the exact size makes it binary.
  const Mesh binary =
      qhost::readMesh(binaryStl("solid but binary", kTetra, 4), MeshFormat::Stl, "solid.stl");
  // The three corners of four triangles weld into 4 points, which shows that the body was read as
  // binary in spite of its header.
  EXPECT_EQ(binary.pointCount(), 4u);
  hostmesh::expectClosed(binary);

  // Two ASCII solids are two parts, the n-gon facet is kept.
  const std::string ascii =
      "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\nendsolid a\n"
      "SOLID b\n FACET NORMAL 0 0 1\n  OUTER LOOP\n   VERTEX 0 0 0\n   VERTEX 1 0 0\n"
      "   VERTEX 1 1 0\n   VERTEX 0 1 0\n  ENDLOOP\n ENDFACET\nENDSOLID b\n";
  const Mesh solids = qhost::readMesh(ascii, MeshFormat::Stl, "two.stl");
  hostmesh::expectWellFormed(solids);
  // Both solids have a corner at the origin, and others in common, yet the parts keep 3 and 4
  // points of their own: welding stops at the border of a solid. The second solid is in capitals,
  // so keywords must match in either case.
  EXPECT_EQ(hostmesh::subGeometryCounts(solids), (hostmesh::SubCounts{{3, 3, 1}, {4, 4, 2}}));
  EXPECT_EQ(solids.polygonCounts, (std::vector<int32_t>{3, 4}));
}

TEST(MeshIo, WrittenObjReadsBackTheSameMesh) {
  // The rotation gives the torus coordinates with no short decimal form, which is what makes the
  // comparison of the positions below demanding.
  const Mesh parts = qhost::mergeParts(
      {qhost::makeBox(1, 2, 3, 2), qhost::rotated(qhost::makeTorus(2, 0.3, 9, 5), 1, 1, 0, 33)});
  std::ostringstream text;
  qhost::writeObj(parts, text);
  EXPECT_NE(text.str().find("o part0\n"), std::string::npos);
  EXPECT_NE(text.str().find("o part1\n"), std::string::npos);
  const Mesh back = qhost::readMesh(text.str(), MeshFormat::Obj, "parts.obj");
  // Equal to the last bit, so the writer has to print enough digits to recover each double, and
  // the reader has to round them correctly.
  EXPECT_EQ(back.positions, parts.positions);
  EXPECT_EQ(back.polygonCounts, parts.polygonCounts);
  EXPECT_EQ(back.polygonIndices, parts.polygonIndices);
  // An OBJ file of faces holds neither segments nor triangles. The reader derives them again, and
  // has to reach the same order as the generators do.
  EXPECT_EQ(back.segments, parts.segments);
  EXPECT_EQ(back.triangles, parts.triangles);
  // The parts survive through the object lines checked above.
  EXPECT_EQ(hostmesh::subGeometryCounts(back), hostmesh::subGeometryCounts(parts));

  // One piece: no object line. Triangles only: written as faces.
  std::ostringstream quad;
  qhost::writeObj(qhost::makeQuad(), quad);
  // OBJ indices start at 1, so corner 0 is written as 1. The default quad has side 1.
  EXPECT_EQ(quad.str(), "v -0.5 0 -0.5\nv -0.5 0 0.5\nv 0.5 0 0.5\nv 0.5 0 -0.5\nf 1 2 3 4\n");
  // Only positions and triangles are filled in. With no polygons to write, the writer has to fall
  // back on the triangles.
  Mesh soup;
  soup.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  soup.triangles = {0, 1, 2};
  std::ostringstream triangle;
  qhost::writeObj(soup, triangle);
  EXPECT_EQ(triangle.str(), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

struct BadFile {
  const char* name;  // also the file name in the message, whose extension picks the reader
  // A string and not a C string, because some contents hold zero bytes and would otherwise end
  // early. For the same reason the row with zero bytes in a literal passes its length.
  std::string bytes;
  const char* message;
};

// Three vertices on three lines, so a statement appended to it stands on the fourth, the line its
// messages name.
const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const char kPlyVertices[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n";
const char kBinaryPlyHeader[] =
    "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
    "property float y\nproperty float z\nelement face 1\n"
    "property list uchar int vertex_indices\nend_header\n";

// A little-endian triangle with one fault chosen by the caller: the last vertex's x, the count
// byte, the last index, or cut bytes missing at the end. Three indices are written whatever
// corners says, so a face of 2 is paired with a cut of 4 to drop the third. cut may not exceed the
// length, or the subtraction wraps and nothing is removed.
std::string binaryPlyTriangle(float x, uint8_t corners, uint32_t lastIndex, size_t cut) {
  Bytes bytes(false);
  bytes.text(kBinaryPlyHeader);
  bytes.f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(x).f32(1).f32(0);
  bytes.integer(corners, 1).integer(0, 4).integer(1, 4).integer(lastIndex, 4);
  return bytes.data().substr(0, bytes.data().size() - cut);
}

TEST(MeshIo, BadFilesAreErrorsNamingFileAndLine) {
  // Messages are compared whole, so their numbers can be checked by hand. For the truncated PLY, a
  // header of 169 bytes, 36 of vertices and the count byte put the indices at byte 206, and the
  // full 218 bytes less 3 leave 215. A binary STL of 5 triangles needs 84 + 250 = 334 bytes and
  // one of 3 needs 234, while the file has 284. With three vertices the lowest relative index is
  // -3, so -4 is out of range. A face may refer only to vertices above it.
  const std::vector<BadFile> cases = {
      // OBJ
      {"range.obj", std::string(kTriangleObj) + "f 1 2 9\n",
       "range.obj:4: face index 9 out of range (3 vertices)"},
      {"relative.obj", std::string(kTriangleObj) + "f -1 -2 -4\n",
       "relative.obj:4: face index -4 out of range (3 vertices)"},
      {"zero.obj", std::string(kTriangleObj) + "f 0 1 2\n",
       "zero.obj:4: face index 0 out of range (3 vertices)"},
      {"forward.obj", "v 0 0 0\nf 1 2 3\nv 1 0 0\nv 0 1 0\n",
       "forward.obj:2: face index 2 out of range (1 vertex)"},
      {"nan.obj", "v 0 0 0\nv nan 0 0\n", "nan.obj:2: NaN or infinite coordinate 'nan'"},
      {"inf.obj", "v 0 1e999 0\n", "inf.obj:1: NaN or infinite coordinate '1e999'"},
      {"word.obj", "v 0 zero 0\n", "word.obj:1: 'zero' is not a number"},
      {"short.obj", "v 1 2\n", "short.obj:1: vertex has 2 numbers (expected 3 to 7)"},
      {"two.obj", std::string(kTriangleObj) + "f 1 2\n",
       "two.obj:4: face has 2 points (needs at least 3)"},
      {"welded.obj", "v 0 0 0\nv 0 0 0\nv 1 0 0\n# same position twice\nf 1 2 3\n",
       "welded.obj: no faces left: 1 face collapses to fewer than three points after welding (the "
       "first at line 5)"},
      {"corner.obj", std::string(kTriangleObj) + "f 1 2 3/x\n",
       "corner.obj:4: bad face corner '3/x'"},
      {"garbage.obj",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "garbage.obj:1: unknown statement at the start of the line"},
      // A file that is no mesh is not quoted; a keyword is.
      {"passwd.obj", "root:x:0:0:root:/root:/bin/bash\n",
       "passwd.obj:1: unknown statement at the start of the line"},
      {"keyword.obj", "v 0 0 0\nvx 1 2\n", "keyword.obj:2: unknown statement 'vx'"},
      {"empty.obj", std::string(kTriangleObj), "empty.obj: no faces"},
      // PLY
      {"magic.ply", "plx\nformat ascii 1.0\n",
       "magic.ply:1: not a PLY file (the first line is not 'ply')"},
      {"header.ply", "ply\nformat ascii 1.0\nelement vertex 3\n",
       "header.ply:3: the file ends in the PLY header (no end_header)"},
      {"format.ply", "ply\nformat binary_middle_endian 1.0\n",
       "format.ply:2: unknown PLY format 'binary_middle_endian'"},
      {"noz.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n",
       "noz.ply:3: the vertex element has no property z"},
      {"count.ply",
       "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n",
       "count.ply:3: the file is too short: the header declares 1000000000 'vertex' elements of "
       "at least 6 bytes each, the file has 6 bytes after the header"},
      {"range.ply", std::string(kPlyVertices) + "3 0 1 3\n",
       "range.ply:13: face index 3 out of range (3 vertices)"},
      {"nan.ply",
       std::string(kPlyVertices).replace(std::string(kPlyVertices).find("1 0 0"), 5, "1 inf 0") +
           "3 0 1 2\n",
       "nan.ply:11: NaN or infinite coordinate 'inf'"},
      {"longer.ply", std::string(kPlyVertices) + "3 0 1 2 5\n",
       "longer.ply:13: the line has more values than the header declares"},
      {"ends.ply", std::string(kPlyVertices) + "   \n",
       "ends.ply:13: the file ends after 0 of 1 'face' element"},
      {"binarycount.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 100000\nproperty double x\n"
       "property double y\nproperty double z\nend_header\n",
       "binarycount.ply:3: truncated binary data: the header declares 100000 'vertex' elements "
       "of at least 24 bytes each, the file has 0 bytes after the header"},
      {"truncated.ply", binaryPlyTriangle(0, 3, 2, 3),
       "truncated.ply: face 0: truncated binary data (element 'face' at byte 206 of 215)"},
      {"binaryrange.ply", binaryPlyTriangle(0, 3, 7, 0),
       "binaryrange.ply: face 0: face index 7 out of range (3 vertices)"},
      {"binarynan.ply", binaryPlyTriangle(std::numeric_limits<float>::quiet_NaN(), 3, 2, 0),
       "binarynan.ply: vertex 2: NaN or infinite coordinate nan"},
      {"binarytwo.ply", binaryPlyTriangle(0, 2, 2, 4),
       "binarytwo.ply: face 0: face has 2 points (needs at least 3)"},
      // OFF
      {"magic.off", "ON\n", "magic.off:1: not an OFF file (the first word is not OFF)"},
      {"counts.off", "OFF\n8 6 0\n",
       "counts.off:2: the file is too short for 8 vertices and 6 faces"},
      {"ends.off", "OFF\n3 1 0\n0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n",
       "ends.off:4: the file ends after 2 of 3 vertices"},
      {"range.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "range.off:6: face index 3 out of range (3 vertices)"},
      {"listed.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
       "listed.off:6: face of 4 points lists 3 values"},
      // STL
      {"short.stl", "0123456789",
       "short.stl: truncated binary data: a binary STL has an 84-byte "
       "header, the file has 10 bytes"},
      {"truncated.stl", binaryStl("binary", kTetra, 5),
       "truncated.stl: truncated binary data: the header declares 5 triangles (334 bytes), the "
       "file has 284 bytes (room for 4 triangles)"},
      {"long.stl", binaryStl("binary", kTetra, 3),
       "long.stl: binary data past its count: the header declares 3 triangles (234 bytes), the "
       "file has 284 bytes (room for 4 triangles)"},
      {"nan.stl",
       binaryStl("binary", {{0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0}}, 1),
       "nan.stl: triangle 0: NaN or infinite coordinate inf"},
      {"degenerate.stl", binaryStl("binary", {{0, 0, 0, 1, 0, 0, 1, 0, 0}}, 1),
       "degenerate.stl: no faces left: 1 face collapses to fewer than three points after welding "
       "(the first at triangle 0)"},
      {"facet.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n",
       "facet.stl:2: facet has 2 vertices (needs at least 3)"},
      {"bogus.stl", "solid s\n  facet normal 0 0 1\n  bogus\n",
       "bogus.stl:3: unknown STL statement 'bogus'"},
      {"open.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n",
       "open.stl:4: the file ends inside the facet begun on line 2"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The bytes are read from memory and no file of that name is opened. The name picks the
      // reader and is the start of the message.
      qhost::readMesh(c.bytes, qhost::meshFormatOf(c.name), c.name);
      // Reached only when the bad input was accepted.
      ADD_FAILURE() << "no error";
    } catch (const qhost::MeshError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(MeshIo, FilesThatCannotBeReadAreErrors) {
  const std::string missing = dataPath("missing.obj");
  const std::filesystem::path dir = qtest::makeScratchDir("mesh");
  const std::filesystem::path folder = dir / "folder.obj";
  // Named like a mesh, so the extension passes and the kind of file is what has to be noticed.
  std::filesystem::create_directories(folder);
  const std::string pipe = (dir / "pipe.ply").string(), device = (dir / "device.stl").string();
  // Opening a named pipe for reading waits until somebody writes to it. The reader has to look at
  // the kind of file first, or this test would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The link gives the device a mesh extension. Its data has no end, so the reader must follow the
  // link when it checks the kind, and refuse before reading.
  std::filesystem::create_symlink("/dev/zero", device);
  // The Assimp part of the list is asked for at run time, so the expected text follows what the
  // library reports.
  const std::string known = " (expected .obj, .ply, .off, .stl or a format read through Assimp: " +
                            qhost::assimpExtensions() + ")";
  // The rows without a known extension expect a message about the name, not about whether the file
  // can be opened.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing, missing + ": cannot open file (No such file or directory)"},
      {dataPath("") + "mesh.xyz", dataPath("") + "mesh.xyz: unknown mesh format '.xyz'" + known},
      {"README", "README: no file extension" + known},
      {folder.string(), folder.string() + ": is a directory"},
      {pipe, pipe + ": is a FIFO (named pipe)"},
      {device, device + ": is a device"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    try {
      qhost::readMesh(path);
      ADD_FAILURE() << "no error";
    } catch (const qhost::MeshError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // Removes the link itself and not the device it points to.
  std::filesystem::remove_all(dir);
}

// Faces that collapse in welding are left out with one warning (their count and the first
// one's place) and the rest is read; an unknown PLY header line is a warning of its own.
TEST(MeshIo, LenientReadingWarns) {
  // The second triangle has two equal corners and the fourth has three, so both collapse.
  // Triangles are numbered from 0, hence the first one reported is triangle 1, and 5 - 2 = 3
  // remain.
  const std::vector<std::vector<float>> collapsing = {
      kTetra[0], {0, 0, 0, 0, 0, 0, 1, 0, 0}, kTetra[1], {1, 1, 1, 1, 1, 1, 1, 1, 1}, kTetra[2]};
  const struct {
    std::string name, bytes;
    uint32_t triangles;
    std::vector<std::string> warnings;
  } cases[] = {
      {"collapse.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\nf 2 4 3\nf 1 2 4\nf 1 3 2\n",
       2,
       {"collapse.obj: 2 faces collapse to fewer than three points after welding and are left "
        "out (the first at line 6)"}},
      {"collapse.stl",
       binaryStl("binary", collapsing, 5),
       3,
       {"collapse.stl: 2 faces collapse to fewer than three points after welding and are left "
        "out (the first at triangle 1)"}},
      {"created.ply",
       "ply\nformat ascii 1.0\nCreated by a scanner\nelement vertex 3\nproperty float x\n"
       "property float y\nproperty float z\nelement face 1\nproperty list uchar int "
       "vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       1,
       {"created.ply:3: unknown header line 'Created' left out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The optional list receives the warnings, while the mesh is still returned.
    const Mesh mesh = qhost::readMesh(c.bytes, qhost::meshFormatOf(c.name), c.name, &warnings);
    // Closedness is not asked for, as these inputs are open surfaces. What remains must still have
    // consistent arrays after faces were dropped.
    hostmesh::expectWellFormed(mesh);
    EXPECT_EQ(mesh.triangleCount(), c.triangles);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A binary STL of `triangles` zero triangles, written sparse: a file of any size costs no disk.
std::string sparseStl(const std::filesystem::path& path, uint64_t triangles, uint64_t size = 0) {
  std::string header(80, '\0');
  // The count follows the 80-byte header as four bytes, lowest first, whatever the byte order of
  // the machine.
  for (int b = 0; b < 4; ++b) header.push_back(static_cast<char>((triangles >> (8 * b)) & 0xff));
  { std::ofstream(path, std::ios::binary) << header; }
  // The length is set after the header has been written and closed, and the added bytes read as
  // zeros. A size of 0 stands for the length that fits the count, 84 + 50 per triangle; another
  // value overrides it.
  std::filesystem::resize_file(path, size ? size : 84 + 50 * triangles);
  return path.string();
}

// The budget covers the reading: a file larger than it is refused from its size before a byte
// is read (a 3 GB zero file, a 200 MB STL under 100 MB, peaking far below it), and a binary STL
// whose build would pass it is refused from its header before the arrays are allocated.
TEST(MeshFiles, ReadingBeyondTheBudgetIsRefusedBeforeItAllocates) {
  const std::filesystem::path dir = qtest::makeScratchDir("budget");
  const uint64_t mib = 1 << 20;
  // For the second row the division rounds down to 4194302 triangles, so the file is 16 bytes
  // short of 200 MiB and still prints as 200.0. The third file is only about 4.8 MiB and fits its
  // budget of 20 MiB, so it can be refused only for what building it would take. Its message is
  // given up to the first digit of the estimate.
  const struct Case {
    const char* file;
    uint64_t triangles, size, budget;
    std::string message;
  } cases[] = {
      {"zeros.stl", 0, uint64_t(3) << 30, 100 * mib,
       ": the file is 3.0 GiB, more than the 100.0 MiB of memory allowed (--max-memory)"},
      {"big.stl", (200 * mib - 84) / 50, 0, 100 * mib,
       ": the file is 200.0 MiB, more than the 100.0 MiB of memory allowed (--max-memory)"},
      {"built.stl", 100000, 0, 20 * mib, ": reading it would need about 4"},
  };
  for (const Case& c : cases) {
    const std::string path = sparseStl(dir / c.file, c.triangles, c.size);
    // In a child, whose peak resident memory is its own.
    const pid_t child = fork();
    // Checked before the branch below, because a failed fork returns -1 and there would be no
    // child to wait for.
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 0;
      try {
        qhost::readMesh(path, nullptr, c.budget);
        // Reached only if the file was read, which is the failure reported as 1. The code stays 0
        // when the expected error arrives.
        code = 1;
      } catch (const qhost::MeshError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (message.rfind(path + c.message, 0) != 0) {
          std::fprintf(stderr, "%s\n", e.what());
          code = 2;
        }
      }
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // Linux gives the peak in KiB, hence the factor. The bound of 150 MiB lies below the size of
      // both oversized files, so reading either into memory would pass it.
      if (code == 0 && static_cast<uint64_t>(usage.ru_maxrss) * 1024 > 150 * mib) code = 3;
      // Leaves at once, without running the exit handlers or flushing the buffers inherited from
      // the parent. Returning instead would let the child carry on with the rest of the tests.
      _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal, for example for using too much memory, did not exit, and its
    // exit status would mean nothing.
    EXPECT_TRUE(WIFEXITED(status)) << c.file;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.file << " (1: read, 2: another message, 3: peak)";
  }
  // PLY and OFF: refused from the counts of their headers, before their arrays are reserved.
  const std::string ply = (dir / "points.ply").string();
  {
    std::ofstream(ply, std::ios::binary)
        << "ply\nformat binary_little_endian 1.0\nelement vertex 1000000\nproperty float x\n"
           "property float y\nproperty float z\nelement face 0\n"
           "property list uchar int vertex_indices\nend_header\n";
  }
  // Adds the 12 bytes for each of the million vertices, so the file is as long as its header says
  // and is not refused as truncated. At about 11.5 MiB it is also below the budget, which leaves
  // the estimate as the reason.
  std::filesystem::resize_file(ply, std::filesystem::file_size(ply) + 12000000);
  // The blank lines are padding: they make the file long enough for the counts it declares, so
  // that the too-short error does not come first.
  std::string off = "OFF\n1000000 1000000 0\n" + std::string(4000000, '\n');
  const std::string offPath = (dir / "points.off").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read.
  std::ofstream(offPath, std::ios::binary) << off;
  // OBJ and ASCII STL: from their statements, counted before they are parsed.
  const std::string objPath = (dir / "points.obj").string();
  {
    std::ofstream obj(objPath, std::ios::binary);
    // Eight bytes a line make about 7.6 MiB, below the budget. There are no faces, so the refusal
    // has to come before the error for a mesh without any.
    for (int i = 0; i < 1000000; ++i) obj << "v 0 0 0\n";
  }
  const std::string stlPath = (dir / "points.stl").string();
  {
    std::ofstream stl(stlPath, std::ios::binary);
    stl << "solid s\n";
    // About 7.4 MiB of vertices outside any facet. The estimate must come from counting them,
    // before the parser has looked at how they are nested.
    for (int i = 0; i < 600000; ++i) stl << "vertex 0 0 0\n";
  }
  for (const std::string& path : {ply, offPath, objPath, stlPath}) {
    try {
      // Run in this process, unlike the files above, since only the message is checked and not the
      // peak.
      qhost::readMesh(path, nullptr, 20 * mib);
      ADD_FAILURE() << path << " was read";
    } catch (const qhost::MeshError& e) {
      // Only the beginning is compared, as the figure after it is an estimate that differs between
      // the formats.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": reading it would need about ", 0), 0u)
          << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
