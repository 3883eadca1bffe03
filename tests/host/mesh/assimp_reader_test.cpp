// Mesh files of the exchange formats: a node hierarchy written in each format (by Assimp's
// exporters, in the test) read back with every instance placed, a hand-written glTF with node
// transforms of every kind, collapsed faces and skipped lines as warnings, and the refusals.
#include "host/mesh/assimp_reader.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <assimp/Exporter.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/mesh/mesh_io.h"
#include "support/scratch_dir.h"
#include "tests/host/mesh/mesh_checks.h"

namespace {

namespace fs = std::filesystem;
using Point = std::array<double, 3>;

// A tetrahedron with corners at the origin and on the three axes, `size` long.
aiMesh* tetrahedron(const char* name, float size) {
  // The caller owns the mesh. The arrays must come from new[], because aiMesh and aiFace release
  // them with delete[] in their destructors.
  auto* mesh = new aiMesh;
  mesh->mName = name;
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = 4;
  mesh->mVertices = new aiVector3D[4]{{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
  // Each face is wound counter-clockwise seen from outside: 0, 2, 1 in the plane z = 0 has its
  // normal along -z, away from the fourth corner.
  const unsigned faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  mesh->mNumFaces = 4;
  mesh->mFaces = new aiFace[4];
  for (unsigned f = 0; f < 4; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3]{faces[f][0], faces[f][1], faces[f][2]};
  }
  return mesh;
}

// Makes a node without a parent that places the meshes with the given indices into the scene's
// mesh array. The index array has one spare element, so it is not empty for a node without meshes
// such as Root; mNumMeshes counts the real ones only.
aiNode* node(const char* name, const aiMatrix4x4& local, std::vector<unsigned> meshes) {
  auto* n = new aiNode(name);
  n->mTransformation = local;
  n->mNumMeshes = static_cast<unsigned>(meshes.size());
  n->mMeshes = new unsigned[meshes.size() + 1];
  std::copy(meshes.begin(), meshes.end(), n->mMeshes);
  return n;
}

// Appends by copying the child pointers to an array one longer, as aiNode keeps a plain array and
// a count. For a first child the old array is null and the count 0, so the copy and the delete[]
// do nothing. The parent then owns the child and deletes it with itself.
void adopt(aiNode* parent, aiNode* child) {
  auto** children = new aiNode*[parent->mNumChildren + 1];
  std::copy(parent->mChildren, parent->mChildren + parent->mNumChildren, children);
  children[parent->mNumChildren++] = child;
  delete[] parent->mChildren;
  parent->mChildren = children;
  child->mParent = parent;
}

// Root - Arm (moved by 2 along x; tetrahedron "Small") - Hand (3 up from Arm, turned a
// quarter about z; "Small" again and "Large"): three instances.
aiScene* hierarchy() {
  // The caller owns the scene, whose destructor frees the nodes, meshes and material. The meshes
  // leave their material index at 0, so the one default material serves both.
  auto* scene = new aiScene;
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { new aiMaterial };
  scene->mNumMeshes = 2;
  scene->mMeshes = new aiMesh* [2] { tetrahedron("Small", 1), tetrahedron("Large", 2) };
  aiMatrix4x4 move, up, turn;
  aiMatrix4x4::Translation({2, 0, 0}, move);
  aiMatrix4x4::Translation({0, 3, 0}, up);
  aiMatrix4x4::RotationZ(static_cast<float>(M_PI / 2), turn);
  scene->mRootNode = node("Root", aiMatrix4x4(), {});
  aiNode* arm = node("Arm", move, {0});
  adopt(scene->mRootNode, arm);
  // The matrices act on column vectors, so the turn comes first and the lift second. The corner
  // (1, 0, 0) turns to (0, 1, 0), rises to (0, 4, 0), and Arm's move takes it to (2, 4, 0).
  adopt(arm, node("Hand", up * turn, {0, 1}));
  return scene;
}

// The corners each instance must have in the world, as sorted lists.
std::vector<std::vector<Point>> expectedInstances() {
  // Places the four corners and sorts them, so that the comparison does not depend on the order in
  // which a format or the reader lists the points.
  auto tet = [](double s, auto place) {
    std::vector<Point> corners = {place(Point{0, 0, 0}), place(Point{s, 0, 0}),
                                  place(Point{0, s, 0}), place(Point{0, 0, s})};
    std::sort(corners.begin(), corners.end());
    return corners;
  };
  auto arm = [](Point p) { return Point{p[0] + 2, p[1], p[2]}; };
  // The three transforms of Hand written out by hand, independent of Assimp's matrices: the corner
  // (0, 2, 0) of "Large" turns to (-2, 0, 0), rises to (-2, 3, 0) and moves to (0, 3, 0).
  auto hand = [](Point p) { return Point{2 - p[1], 3 + p[0], p[2]}; };  // turn, up, move
  std::vector<std::vector<Point>> all = {tet(1, arm), tet(1, hand), tet(2, hand)};
  std::sort(all.begin(), all.end());
  return all;
}

// Cuts the mesh's points into one sorted list per sub-geometry, in the form of expectedInstances()
// and expectedGltf(), so that the lists compare with ==.
std::vector<std::vector<Point>> instances(const qhost::Mesh& mesh) {
  std::vector<std::vector<Point>> out;
  std::vector<qhost::SubGeometry> pieces = mesh.subGeometries;
  // A mesh without sub-geometries counts as a single piece holding all the points; only the point
  // count of a piece is read below.
  if (pieces.empty()) pieces.push_back({mesh.pointCount(), 0, 0});
  size_t first = 0;
  for (const qhost::SubGeometry& piece : pieces) {
    std::vector<Point> points;
    for (size_t p = first; p < first + piece.pointCount; ++p) {
      Point q;
      // Rounds to four decimals before the sort: unrounded, two x values of 0 and -1e-8 would be
      // ordered by the noise and not by y. Adding 0.0 turns a rounded -0.0 into 0.0, which keeps
      // the lists readable when a test prints them.
      for (int a = 0; a < 3; ++a) q[a] = std::round(mesh.positions[3 * p + a] * 1e4) / 1e4 + 0.0;
      points.push_back(q);
    }
    std::sort(points.begin(), points.end());
    out.push_back(points);
    // The pieces own consecutive runs of points, so each starts where the last one ended: three
    // tetrahedra of four points start at 0, 4 and 8.
    first += piece.pointCount;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test a scratch directory of its own, made before the test body and removed with its
// contents afterwards, also when an assertion ends the body early.
class AssimpFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qtest::makeScratchDir("assimp"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the full path of the file. Binary mode keeps the bytes as given, and the temporary
  // stream is closed at the end of its statement, so the file is complete when the path is
  // returned. A directory within the name must already exist.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The extension names the file written and is also what readByAssimp() is asked about.
struct Format {
  const char* id;         // Assimp's exporter
  const char* extension;  // of the file written
};

// Formats whose files Assimp's own exporters write and read back faithfully (its glTF and
// 3DS exporters add or move instances, and its binary FBX it cannot read again): written from
// the hierarchy above; glTF and 3DS are written by hand below.
TEST_F(AssimpFiles, ExportedHierarchiesGiveEachPlacedInstanceAsASubGeometry) {
  const Format formats[] = {{"collada", ".dae"}, {"fbxa", ".fbx"}, {"x3d", ".x3d"}, {"x", ".x"}};
  // One scene serves all the formats, since Export takes it as const; the pointer frees it
  // together with its nodes and meshes.
  std::unique_ptr<aiScene> scene(hierarchy());
  Assimp::Exporter exporter;
  for (const Format& format : formats) {
    SCOPED_TRACE(format.id);
    const std::string path =
        (dir_ / (std::string("model_") + format.id + format.extension)).string();
    ASSERT_EQ(exporter.Export(scene.get(), format.id, path), aiReturn_SUCCESS)
        << exporter.GetErrorString();
    ASSERT_TRUE(qhost::readByAssimp(format.extension));
    std::vector<std::string> warnings;
    const qhost::Mesh mesh = qhost::readAssimpMesh(path, warnings);
    // The message is evaluated only when the expectation fails, that is when there is a first
    // warning to show.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    hostmesh::expectWellFormed(mesh);
    // Three instances of four triangles each. The counts come first because they say more on
    // failure than the lists of corners.
    EXPECT_EQ(mesh.subGeometries.size(), 3u);
    EXPECT_EQ(mesh.triangleCount(), 12u);
    EXPECT_EQ(instances(mesh), expectedInstances());
  }
}

// Takes three bytes as 24 bits and writes them as four digits of 6 bits, highest first. Missing
// bytes at the end count as zero, and the digits that would hold nothing but them become '='. The
// single byte "M" (0x4D) gives the digits 19 and 16, so "TQ==".
std::string base64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = 0;
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed, and
      // its high bits would overwrite the bytes already in the chunk.
      chunk = chunk << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Appends the values as they lie in memory, so T must be a plain number type. glTF and 3DS are
// little-endian formats, so the tests count on a little-endian machine.
template <typename T>
void append(std::string& bytes, const std::vector<T>& values) {
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A glTF of the unit tetrahedron used by four nodes: Arm (translation 2 along x) with Hand
// below it (translation 3 up, a quarter turn about z as a quaternion), and below Hand "Large"
// (a matrix: scale 2, then 1 along z). `extra` adds triangles to the tetrahedron's indices,
// `lines` a line primitive. `uri` is the buffer's: a data URI unless given.
nlohmann::json gltf(std::string& buffer, std::vector<uint16_t> extra = {}, bool lines = false) {
  // The buffer is an output, rebuilt on each call, and the lengths in the document are taken from
  // it, so the two belong together. The document names no file for the buffer: the caller sets
  // buffers[0].uri, or packs both with glb().
  buffer.clear();
  // Four points of three 4-byte floats fill 48 bytes, which is where the second buffer view
  // starts.
  append(buffer, std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  std::vector<uint16_t> indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  indices.insert(indices.end(), extra.begin(), extra.end());
  // Indices take two bytes each, so an odd number of them would end off a four-byte boundary; the
  // loop below pads for that, as glb() needs. The twelve indices alone end at byte 72 and need no
  // padding.
  append(buffer, indices);
  while (buffer.size() % 4) buffer.push_back('\0');
  // The sine and cosine of 45 degrees, half the turn: glTF stores a rotation as (x, y, z, w), so a
  // quarter turn about z is (0, 0, h, h).
  const double h = std::sqrt(0.5);
  nlohmann::json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}};
  nlohmann::json primitives = {primitive};
  // Mode 1 is glTF's line list; a primitive without a mode is made of triangles. Only the mesh
  // "Small" gets the lines, and they reuse its points and indices.
  if (lines) primitives.push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"mode", 1}});
  // Nodes, meshes and accessors refer to each other by position, so a new entry must go at the end
  // of its list or the numbers must follow. Matrices are stored by column: the last four numbers,
  // 0, 0, 1, 1, are the move along z. Component types 5126 and 5123 are float and unsigned short,
  // as appended above. Both meshes share accessors 0 and 1, so `extra` reaches "Large" too.
  return {{"asset", {{"version", "2.0"}}},
          {"scene", 0},
          {"scenes", {{{"nodes", {0}}}}},
          {"nodes",
           {{{"name", "Root"}, {"children", {1}}},
            {{"name", "Arm"}, {"translation", {2, 0, 0}}, {"mesh", 0}, {"children", {2}}},
            {{"name", "Hand"},
             {"translation", {0, 3, 0}},
             {"rotation", {0, 0, h, h}},
             {"mesh", 0},
             {"children", {3}}},
            {{"name", "Large"},
             {"matrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1}},
             {"mesh", 1}}}},
          {"meshes",
           {{{"name", "Small"}, {"primitives", primitives}},
            {{"name", "Large"}, {"primitives", {primitive}}}}},
          {"buffers", {{{"byteLength", buffer.size()}}}},
          {"bufferViews",
           {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
            {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 2 * indices.size()}}}},
          {"accessors",
           {{{"bufferView", 0},
             {"componentType", 5126},
             {"count", 4},
             {"type", "VEC3"},
             {"min", {0, 0, 0}},
             {"max", {1, 1, 1}}},
            {{"bufferView", 1},
             {"componentType", 5123},
             {"count", indices.size()},
             {"type", "SCALAR"}}}}};
}

// Packs the document and its buffer into one binary glTF: a 12-byte header, then a JSON and a
// binary chunk, each behind 8 bytes of length and type. Chunks must be multiples of four bytes
// long: the JSON is padded with spaces, which a parser skips, while the buffer must come padded,
// as gltf() leaves it.
std::string glb(const nlohmann::json& document, const std::string& buffer) {
  std::string json = document.dump();
  while (json.size() % 4) json.push_back(' ');
  auto word = [](std::string& out, uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), 4);
  };
  std::string out = "glTF";
  word(out, 2);
  // The total covers the whole file: the header, the two chunk headers and both chunks with their
  // padding.
  word(out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + buffer.size()));
  word(out, static_cast<uint32_t>(json.size()));
  out += "JSON" + json;
  word(out, static_cast<uint32_t>(buffer.size()));
  // The explicit length keeps the zero byte that ends the chunk type; from the bare literal the
  // string would stop after three characters.
  out += std::string("BIN\0", 4) + buffer;
  return out;
}

// What the three placed nodes of gltf() must give, in the sorted form of instances(). Both meshes
// have the unit corners, so the size of "Large" comes from its node's matrix alone.
std::vector<std::vector<Point>> expectedGltf() {
  auto tet = [](auto place) {
    std::vector<Point> corners = {place(Point{0, 0, 0}), place(Point{1, 0, 0}),
                                  place(Point{0, 1, 0}), place(Point{0, 0, 1})};
    std::sort(corners.begin(), corners.end());
    return corners;
  };
  auto arm = [](Point p) { return Point{p[0] + 2, p[1], p[2]}; };
  auto hand = [](Point p) { return Point{2 - p[1], 3 + p[0], p[2]}; };
  // The node's own matrix acts first, then those of Hand and Arm: the corner (0, 0, 1) is scaled
  // to (0, 0, 2), moved to (0, 0, 3) and ends at (2, 3, 3).
  auto large = [&](Point p) { return hand(Point{2 * p[0], 2 * p[1], 2 * p[2] + 1}); };
  std::vector<std::vector<Point>> all = {tet(arm), tet(hand), tet(large)};
  std::sort(all.begin(), all.end());
  return all;
}

// The same document and buffer in the three ways glTF can carry them (data URI, file beside the
// model, GLB chunk) must give the same mesh.
TEST_F(AssimpFiles, GltfAndGlbNodeTransformsOfEveryKind) {
  std::string buffer;
  nlohmann::json document = gltf(buffer);
  const std::string text = write("model.gltf", [&] {
    nlohmann::json d = document;
    d["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(buffer);
    return d.dump();
  }());
  const std::string external = write("external.gltf", [&] {
    // The buffer goes beside the model under the relative name that the document gives it.
    write("external.bin", buffer);
    nlohmann::json d = document;
    d["buffers"][0]["uri"] = "external.bin";
    return d.dump();
  }());
  // Here the buffer keeps no uri, which in a GLB means that its bytes are in the binary chunk.
  const std::string binary = write("model.glb", glb(document, buffer));
  for (const std::string& path : {text, external, binary}) {
    SCOPED_TRACE(path);
    std::vector<std::string> warnings;
    const qhost::Mesh mesh = qhost::readAssimpMesh(path, warnings);
    EXPECT_TRUE(warnings.empty());
    hostmesh::expectWellFormed(mesh);
    EXPECT_EQ(mesh.subGeometries.size(), 3u);
    EXPECT_EQ(instances(mesh), expectedGltf());
  }
}

// A hand-written 3DS file: one object of two triangles, a square with one corner raised.
TEST_F(AssimpFiles, ThreeDsObject) {
  // A 3DS chunk is a two-byte id, a four-byte length and the body. The length counts the 6 bytes
  // of the header too, and as the body is built first, that of an outer chunk covers the chunks
  // within it.
  auto chunk = [](uint16_t id, const std::string& body) {
    std::string out(6, '\0');
    const uint32_t length = static_cast<uint32_t>(6 + body.size());
    std::memcpy(&out[0], &id, 2);
    std::memcpy(&out[2], &length, 4);
    return out + body;
  };
  // Both lists start with a two-byte count, which these two zero bytes make room for.
  std::string vertices(2, '\0'), faces(2, '\0');
  const uint16_t four = 4, two = 2;
  std::memcpy(&vertices[0], &four, 2);
  append(vertices, std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0, 1, 0});
  std::memcpy(&faces[0], &two, 2);
  // Each face is three corners and a flag word, here 0: the faces are 0, 1, 2 and 0, 2, 3.
  append(faces, std::vector<uint16_t>{0, 1, 2, 0, 0, 2, 3, 0});
  // A length of 6 takes the terminating zero of the literal along, which ends the object's name in
  // the file.
  const std::string object =
      chunk(0x4000, std::string("Sheet", 6) +
                        chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces)));
  const std::string path =
      write("sheet.3ds",
            chunk(0x4d4d, chunk(0x0002, std::string("\3\0\0\0", 4)) + chunk(0x3d3d, object)));
  std::vector<std::string> warnings;
  const qhost::Mesh mesh = qhost::readAssimpMesh(path, warnings);
  hostmesh::expectWellFormed(mesh);
  EXPECT_EQ(mesh.pointCount(), 4u);
  EXPECT_EQ(mesh.triangleCount(), 2u);
  // The two triangles have six sides, of which the diagonal from point 0 to point 2 is shared and
  // counts once.
  EXPECT_EQ(mesh.segmentCount(), 5u);
  // Assimp turns the Z-up coordinates of 3DS to Y-up: (x, y, z) becomes (x, z, -y).
  EXPECT_EQ(instances(mesh),
            (std::vector<std::vector<Point>>{{{0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {1, 0.5, -1}}}));
}

// Collapsed faces (two in each of the three instances) are dropped with one warning that names
// the first; line primitives are left out with one warning; the rest is read. Assimp names the
// primitives of a glTF mesh "Small-0", "Small-1", ...
TEST_F(AssimpFiles, CollapsedFacesAndLinesAreLeftOutWithAWarning) {
  std::string buffer;
  // The two added faces, 0 1 1 and 2 2 2, have two and one distinct corners. They follow the four
  // good ones, so the first is face 4, and as all three instances use these indices, 6 faces are
  // counted.
  nlohmann::json document = gltf(buffer, {0, 1, 1, 2, 2, 2}, true);
  const std::string path = write("collapsed.glb", glb(document, buffer));
  std::vector<std::string> warnings;
  const qhost::Mesh mesh = qhost::readAssimpMesh(path, warnings);
  hostmesh::expectWellFormed(mesh);
  EXPECT_EQ(mesh.triangleCount(), 12u);
  // An assertion and not an expectation, as the lines below index both warnings.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("primitives are left out"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("collapsed.glb: 6 faces collapse to fewer than three points after "
                             "welding and are left out (the first at mesh 'Small-0' face 4)"),
            std::string::npos)
      << warnings[1];
}

// dump-geometry reads the model and prints its counts and bounding box on stderr.
TEST_F(AssimpFiles, DumpGeometrySummarisesTheModel) {
  std::string buffer;
  // The buffer is passed to glb() by reference, so it is filled by the time glb() reads it, in
  // whichever order the arguments are evaluated.
  const std::string path = write("model.glb", glb(gltf(buffer), buffer));
  const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
  // The two streams go to separate files, since the arrays must parse as JSON on their own. The
  // quotes keep paths with spaces whole.
  const std::string command = std::string("'") + QUILLO_HOST_PATH + "' dump-geometry '" + path +
                              "' >'" + out + "' 2>'" + err + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream o(out), e(err);
  const nlohmann::json arrays = nlohmann::json::parse(o);
  EXPECT_EQ(arrays["subGeometries"].size(), 3u);
  // The first line on stderr is the summary. Three separate tetrahedra of 4 points, 6 edges and 4
  // faces give its counts of 12, 18 and 12.
  std::string summary;
  std::getline(e, summary);
  // The quarter turn is stored in single precision: a corner lands 1e-7 off zero.
  EXPECT_EQ(summary.rfind(path + ": 12 points, 18 segments, 12 triangles, 12 polygons, 3 "
                                 "sub-geometries; bounds [",
                          0),
            0u)
      << summary;
  // The upper corner comes from two instances: x = 3 from Arm's corner (1, 0, 0), y = 5 and z = 3
  // from the corners of "Large" at (2, 5, 1) and (2, 3, 3).
  EXPECT_NE(summary.find("to [3, 5, 3] (size 3 x 5 x 3)"), std::string::npos) << summary;
}

TEST_F(AssimpFiles, Refusals) {
  std::string buffer;
  nlohmann::json document = gltf(buffer);
  // The file exists and holds the right bytes, so the refusal must come from where it lies,
  // outside the model's directory, and not from a failed read.
  write("outside.bin", buffer);
  fs::create_directories(dir_ / "inner");
  document["buffers"][0]["uri"] = "../outside.bin";
  const std::string outside = write("inner/outside.gltf", document.dump());
  // Opening a named pipe for reading waits until something opens it for writing, which nothing
  // does here: a reader that opened it would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.bin").c_str(), 0600), 0);
  document["buffers"][0]["uri"] = "pipe.bin";
  const std::string pipe = write("pipe.gltf", document.dump());
  // A fresh document, since the one above now names a file for its buffer.
  const std::string full = glb(gltf(buffer), buffer);
  const std::string truncated = write("truncated.glb", full.substr(0, full.size() / 2));
  const std::string nonsense = write("nonsense.dae", "<COLLADA><library_geometries><geometry>");
  const struct {
    std::string path, message;
  } cases[] = {
      {outside, outside + ": cannot read: it refers to '"},
      {pipe, pipe + ": cannot read: it refers to '"},
      {truncated, truncated + ": cannot read: "},
      {nonsense, nonsense + ": cannot read: "},
  };
  for (const auto& c : cases) {
    // The message must start with the path and the cause; what follows is left open. An exception
    // of another type is not caught here and fails the test.
    std::vector<std::string> warnings;
    try {
      qhost::readAssimpMesh(c.path, warnings);
      ADD_FAILURE() << c.path << " was read";
    } catch (const qhost::MeshError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// Files that took the host down through the library (stack overflows, unbounded growth, a
// chunk length believed): each refused by name and cause, by the checks before the import or
// by the child process it runs in, within the memory given. The smallest files that show each.
TEST_F(AssimpFiles, HostileFilesAreRefusedByNameAndCause) {
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // A chain in which node i has node i + 1 as its child, closed by the empty node 1001: 1002
  // nodes, just over the limit of 1000 levels.
  std::string nodes;
  for (int i = 0; i < 1001; ++i)
    nodes += (i ? "," : "") + std::string("{\"children\":[") + std::to_string(i + 1) + "]}";
  const std::string nestedNodes =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes +
      ",{}]}";
  const std::string collada =
      R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">)";
  const std::string scene = R"(<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
  // Node n instances node n + 1 twice: 2^25 instances from 26 nodes.
  std::string doubling = collada + "<library_nodes>";
  // Counted with itself, n3 expands into 2^23 - 1 = 8388607 instances, under the limit of
  // 10000000, and n2 into 16777215, over it. That is why the message names n2 and not n0.
  for (int i = 0; i < 25; ++i)
    doubling += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" +
                std::to_string(i + 1) + "\"/><instance_node url=\"#n" + std::to_string(i + 1) +
                "\"/></node>";
  doubling += R"(<node id="n25"/></library_nodes><library_visual_scenes><visual_scene id="s">)"
              R"(<node><instance_node url="#n0"/></node></visual_scene></library_visual_scenes>)" +
              scene;
  // A triangle whose index list holds a word: the library's reader grows without bound.
  const std::string wordIndex = collada + R"(<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>x</p></triangles>
</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id="s"><node id="n">
<instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>)" +
                                scene;
  std::string glbChunk = "glTF";
  // Written low byte first whatever the machine: version 2, a file length of 22 (4 + 16 + the 2
  // bytes of "{}"), a chunk length of 4294967280 and the type "JSON". The case length.glb replaces
  // bytes 8 to 11, the file length, with 65535.
  for (uint32_t v : {2u, 22u, 0xFFFFFFF0u, 0x4E4F534Au})
    for (int b = 0; b < 4; ++b) glbChunk += static_cast<char>((v >> (8 * b)) & 0xFF);
  glbChunk += "{}";
  write("small.bin", std::string(12, '\0'));
  const struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"nested_nodes.gltf", nestedNodes, "cannot read: the nodes nest deeper than 1000 levels"},
      {"deep_extras.gltf",
       R"({"asset":{"version":"2.0"},"extras":)" + repeat("[", 300) + repeat("]", 300) + "}",
       "line 1: arrays and objects nested deeper than 256 levels"},
      {"nested.dae", collada + repeat("<node>", 1001) + repeat("</node>", 1001) + "</COLLADA>",
       "line 1: elements nested deeper than 1000 levels"},
      {"cycle.dae",
       collada +
           R"(<library_nodes><node id="a"><instance_node url="#b"/></node>)"
           R"(<node id="b"><instance_node url="#a"/></node></library_nodes>)"
           R"(<library_visual_scenes><visual_scene id="s"><node><instance_node url="#a"/>)"
           R"(</node></visual_scene></library_visual_scenes>)" +
           scene,
       "cannot read: <node> at line 1 ('a') contains itself (through <node> at line 1 ('b'))"},
      {"doubling.dae", doubling,
       "cannot read: the nodes below <node> at line 1 ('n2') expand into more than 10000000 "
       "instances"},
      {"word_index.dae", wordIndex,
       "cannot read: the import needed more than 64.0 MiB of memory, the budget (--max-memory)"},
      {"negative_index.dae",
       [&] {
         std::string t = wordIndex;
         t.replace(t.find("<p>x</p>"), 8, "<p>0 -1 2</p>");
         return t;
       }(),
       "line 6: <p> holds a negative index"},
      {"chunk.glb", glbChunk,
       "cannot read: GLB chunk 0 at byte 12 declares 4294967280 bytes, 2 follow it"},
      {"length.glb", glbChunk.substr(0, 8) + std::string("\xff\xff\0\0", 4) + glbChunk.substr(12),
       "cannot read: the GLB header declares 65535 bytes, the file has 22 (truncated?)"},
      {"syntax.gltf", R"({"asset":{"version":"2.0"},})",
       "cannot read: the glTF JSON does not parse: parse error at line 1, column 28"},
      {"buffer.gltf",
       R"({"asset":{"version":"2.0"},"buffers":[{"uri":"small.bin","byteLength":4294967295}]})",
       "cannot read: buffers[0] declares 4294967295 bytes, its file has 12"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.file, c.bytes);
    std::vector<std::string> warnings;
    try {
      // The budget of 64 MiB is the figure that the message for word_index.dae quotes.
      qhost::readAssimpMesh(path, warnings, 64 << 20);
      ADD_FAILURE() << c.file << " was read";
    } catch (const qhost::MeshError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + c.message, 0), 0u) << e.what();
    }
  }
  // Larger than the budget: refused from its size, before it is read.
  const std::string large = write("large.dae", std::string(4096, ' '));
  std::vector<std::string> warnings;
  try {
    // 4096 bytes against a budget of 1024. The whole message is compared here, not just its start.
    qhost::readAssimpMesh(large, warnings, 1024);
    ADD_FAILURE() << "large.dae was read";
  } catch (const qhost::MeshError& e) {
    EXPECT_EQ(
        std::string(e.what()),
        large + ": the file is 4.0 KiB, more than the 1.0 KiB of memory allowed (--max-memory)");
  }
}

}  // namespace
