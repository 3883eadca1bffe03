// Scene files: every refusal names the file and the JSON path of the entry at fault; values take
// the port's shape (one value, an array, one per element).
#include <utility>
#include <vector>

#include "tests/host/scene/scene_fixture.h"

namespace qtest {
namespace {

using Json = nlohmann::ordered_json;

// A small valid scene that the cases below break in one place each.
const char* kBase = R"({
  "camera": {"position": [0, 2, 5]},
  "geometries": [{"name": "box", "box": {"size": 1}}],
  "nodes": [
    {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "box"}},
    {"name": "crease", "type": "QuilloCrease", "values": {"Width": 0.05}},
    {"name": "ribbons", "type": "QuilloMesher"}
  ],
  "connections": [
    {"from": "data.QuilloData", "to": "crease.QuilloData"},
    {"from": "crease", "to": "ribbons"}
  ],
  "outputs": [{"type": "obj", "node": "ribbons"}]
})";

// One way to break kBase and the start of the refusal it must give. The patches go into a new copy
// of kBase in the order listed, so a case that adds nodes 3 and 4 lists node 3 first.
struct Refusal {
  const char* label;
  // The pointer may name an entry kBase lacks: assigning through it creates the member ("/frames",
  // or the missing "values" of node 2) or grows an array by the index one past its end
  // ("/connections/2"). The value is JSON text, so a string carries its own quotes inside the raw
  // literal.
  std::vector<std::pair<const char*, std::string>> patches;  // JSON pointer, value as JSON
  // Lets a case stop early where the rest is a long list, as after "known: QuilloGetData, ". The
  // pointer is kept as given, so text built at run time needs an owner that outlives the table,
  // such as kCutName.
  const char* message;                                       // the start of the message
};

// A name of 404 bytes shown with its escape and cut after 256.
const std::string kCutName = "demo.json: nodes[0].values.Geometry: no geometry named \"\\x1b[2J" +
                             std::string(252, 'b') + "...\" (geometries: box)";

// kCutName has to stay defined above this table, which takes its c_str() while being initialized.
// Its name is 1 escape byte, "[2J" and 400 times b, 404 bytes; a cut at 256 leaves 256 - 4 = 252
// times b. In the last case 251 times r and ".obj" are exactly 255 bytes, which fits until the two
// frames add a number such as "_0001". The cycle is reported at connections[3], the entry that
// closes it, not at connections[2], which is valid by itself.
const Refusal kRefusals[] = {
    {"unknown node type",
     {{"/nodes/1/type", R"("QuilloCrese")"}},
     R"(demo.json: nodes[1].type: unknown node type "QuilloCrese" (known: QuilloGetData, )"},
    {"unknown port",
     {{"/nodes/1/values/Widht", "0.1"}},
     R"(demo.json: nodes[1].values.Widht: QuilloCrease has no input port "Widht" (inputs: QuilloData, Width, Crease, BreakAngle, Extend, FilterPoints))"},
    {"value of the wrong type",
     {{"/nodes/1/values/Width", R"("wide")"}},
     "demo.json: nodes[1].values.Width: expected a number"},
    {"number for a boolean",
     {{"/nodes/0/values/CameraCulling", "1"}},
     "demo.json: nodes[0].values.CameraCulling: expected true or false"},
    {"fraction for an integer",
     {{"/nodes/2/values/Subdivisions", "2.5"}},
     "demo.json: nodes[2].values.Subdivisions: expected an integer"},
    {"short vector",
     {{"/nodes/2/values/ViewPosition", "[1, 2]"}},
     R"(demo.json: nodes[2].values.ViewPosition: expected a vector [x, y, z], or "camera")"},
    {"value for an output",
     {{"/nodes/1/values/QuilloLine", "1"}},
     R"(demo.json: nodes[1].values.QuilloLine: "QuilloLine" is an output of QuilloCrease)"},
    {"value for a custom-type input",
     {{"/nodes/1/values/QuilloData", "1"}},
     "demo.json: nodes[1].values.QuilloData: a QuilloData input takes a connection, not a value"},
    {"unknown geometry",
     {{"/nodes/0/values/Geometry", R"("boxx")"}},
     R"(demo.json: nodes[0].values.Geometry: no geometry named "boxx" (geometries: box))"},
    {"data types differ",
     {{"/connections/1/to", R"("ribbons.ViewPosition")"}},
     "demo.json: connections[1]: cannot connect crease.QuilloLine (QuilloLine) to "
     "ribbons.ViewPosition (vector): the data types differ"},
    {"node without a port of the source's type",
     {{"/connections/1/from", R"("data")"}, {"/connections/1/to", R"("ribbons")"}},
     "demo.json: connections[1].to: name the port: ribbons (QuilloMesher) has no input of type "
     "QuilloData (inputs: QuilloLine, Subdivisions, ViewPosition)"},
    {"array into a one-value input",
     {{"/nodes/3", R"({"name": "get", "type": "QuilloLineGet"})"},
      {"/connections/2", R"({"from": "crease", "to": "get"})"},
      {"/connections/3", R"({"from": "get.Position", "to": "ribbons.ViewPosition"})"}},
     "demo.json: connections[3]: cannot connect get.Position to ribbons.ViewPosition: an array "
     "output cannot feed a one-value input"},
    {"cycle",
     {{"/nodes/3", R"({"name": "a", "type": "QuilloLineModify"})"},
      {"/nodes/4", R"({"name": "b", "type": "QuilloLineModify"})"},
      {"/connections/2", R"({"from": "a", "to": "b.QuilloLine"})"},
      {"/connections/3", R"({"from": "b", "to": "a.QuilloLine"})"}},
     "demo.json: connections[3]: connecting b.ModifiedLine to a.QuilloLine would make a cycle"},
    {"unknown node in a connection",
     {{"/connections/0/from", R"("dat.QuilloData")"}},
     R"(demo.json: connections[0].from: no node named "dat")"},
    {"unknown port in a connection",
     {{"/connections/0/from", R"("data.Data")"}},
     R"(demo.json: connections[0].from: QuilloGetData has no output port "Data" (outputs: QuilloData))"},
    {"unknown key",
     {{"/camera/fovv", "40"}},
     "demo.json: camera.fovv: unknown key (expected one of: position, target, up, fov, aspect, "
     "near, far, frame, direction)"},
    {"camera looking at itself",
     {{"/camera/target", "[0, 2, 5]"}},
     "demo.json: camera: camera position and target coincide"},
    {"frame camera out of range",
     {{"/frames", R"([{}, {"camera": {"fov": 0}}])"}},
     "demo.json: frames[1].camera: fov must lie between 0 and 180 degrees"},
    {"two nodes of one name",
     {{"/nodes/2/name", R"("crease")"}},
     R"(demo.json: nodes[2].name: a second node named "crease")"},
    {"unknown output node",
     {{"/outputs/0/node", R"("ribbon")"}},
     R"(demo.json: outputs[0].node: no node named "ribbon")"},
    {"two outputs into one file",
     {{"/outputs/1", R"({"type": "obj", "node": "ribbons"})"}},
     R"(demo.json: outputs[1].file: "ribbons.obj" is written by outputs[0] already)"},
    {"line width of no pixels",
     {{"/outputs/1", R"({"type": "png", "lineWidth": 0})"}},
     "demo.json: outputs[1].lineWidth: expected a width in pixels above 0 and at most 64"},
    {"stroke width that is not a number",
     {{"/outputs/1", R"({"type": "svg", "lines": ["crease"], "strokeWidth": "thin"})"}},
     "demo.json: outputs[1].strokeWidth: expected a number"},
    {"stroke width too wide",
     {{"/outputs/1", R"({"type": "svg", "lines": ["crease"], "strokeWidth": 65})"}},
     "demo.json: outputs[1].strokeWidth: expected a width in pixels above 0 and at most 64"},
    {"output leaving the directory",
     {{"/outputs/0/file", R"("../ribbons.obj")"}},
     "demo.json: outputs[0].file: the file name may not leave the output directory"},
    {"NUL in an output name",
     {{"/outputs/0/file", R"("ribbons\u0000.obj")"}},
     "demo.json: outputs[0].file: the file name holds a NUL character"},
    {"control character in an output name",
     {{"/outputs/0/file", R"("rib\nbons.obj")"}},
     "demo.json: outputs[0].file: the file name holds a control character"},
    {"escape in a node name",
     {{"/nodes/1/name", R"("cr\u001b]0;owned\u0007ease")"}},
     "demo.json: nodes[1].name: the name holds a control character"},
    {"NUL in a geometry name",
     {{"/geometries/0/name", R"("bo\u0000x")"}},
     "demo.json: geometries[0].name: the name holds a NUL character"},
    {"a name quoted with its escapes shown and cut",
     {{"/nodes/0/values/Geometry", "\"\\u001b[2J" + std::string(400, 'b') + "\""}},
     kCutName.c_str()},
    {"reserved output name",
     {{"/outputs/0/file", R"(".quillo-commit-vm-999999-0")"}},
     "demo.json: outputs[0].file: \".quillo-commit-vm-999999-0\" is a name quillo-host keeps"},
    {"over-long output name",
     {{"/outputs/0/file", "\"" + std::string(300, 'r') + ".obj\""}},
     "demo.json: outputs[0].file: a part of the file name is longer than 255 bytes"},
    {"output name too long once numbered",
     {{"/outputs/0/file", "\"" + std::string(251, 'r') + ".obj\""}, {"/frames", "[{}, {}]"}},
     "demo.json: outputs[0].file: a part of the file name is longer than 255 bytes"},
};

// Adds nothing to SceneTest but a suite name. The tests lean on its refusal(), which gives the
// message of a refused scene and an empty string for an accepted one.
class SceneRefusals : public SceneTest {};

TEST_F(SceneRefusals, NameTheFileAndTheJsonPath) {
  // The unpatched scene has to be accepted first; otherwise a refusal below could come from the
  // base and not from the patch.
  ASSERT_EQ(refusal(kBase), "");
  for (const Refusal& r : kRefusals) {
    // Parsed anew for each case, so the patches of one case do not reach the next.
    Json j = Json::parse(kBase);
    for (const auto& [pointer, value] : r.patches)
      j[Json::json_pointer(pointer)] = Json::parse(value);
    // The patched value goes back to text because the parser under test takes text. A case here
    // can therefore not hold a repeated key or broken syntax; those have tests of their own below.
    const std::string message = refusal(j.dump());
    // Compares as many characters as the expected text has. A message shorter than that stays
    // short in substr and fails the comparison too.
    EXPECT_EQ(message.substr(0, std::string(r.message).size()), r.message)
        << r.label << ": " << message;
  }
}

TEST_F(SceneRefusals, MeshFileErrorsKeepTheirFileAndLine) {
  write("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n");
  Json j = Json::parse(kBase);
  // The replacement keeps the name "box", since the node "data" reads a geometry of that name and
  // would otherwise be at fault itself.
  j["geometries"][0] = Json::parse(R"({"name": "box", "file": "bad.obj"})");
  // Searched for anywhere in the message, because the text before the mesh file's name is not what
  // this test pins down.
  EXPECT_NE(refusal(j.dump()).find("bad.obj:3: face index 9 out of range"), std::string::npos)
      << refusal(j.dump());
  j["geometries"][0] = Json::parse(R"({"name": "box", "file": "missing.obj"})");
  // Asks for the file name alone, which leaves the wording of the reason for a file that cannot be
  // opened free.
  EXPECT_NE(refusal(j.dump()).find("missing.obj"), std::string::npos) << refusal(j.dump());
}

TEST_F(SceneRefusals, SyntaxErrorsGiveTheLine) {
  // The comma between "a" and "type" is missing on the third line of the text.
  const std::string message =
      refusal("{\n  \"nodes\": [\n    {\"name\": \"a\" \"type\": \"x\"}\n]}");
  // rfind with position 0 matches at the start or not at all, so this is a test for a prefix. The
  // column is left open.
  EXPECT_EQ(message.rfind("demo.json: parse error at line 3, column ", 0), 0u) << message;
  // A number beyond the range of a double is the file's fault as well.
  // With the JSON path of the number, and a number of 100,000 digits cut.
  EXPECT_EQ(refusal(R"({"nodes": [], "camera": {"fov": 1e999}})"),
            "demo.json:1: camera.fov: number overflow parsing '1e999'");
  // A 1 with 100,000 zeros is 10 to the power 100,000, while a double ends near 1.8e308. The
  // literal is valid JSON, so the refusal is about its size and not its syntax.
  const std::string digits =
      refusal(R"({"nodes": [], "camera": {"fov": 1)" + std::string(100000, '0') + "}}");
  EXPECT_EQ(digits.rfind("demo.json:1: camera.fov: number overflow parsing '10000", 0), 0u)
      << digits;
  // Shows that the digits were cut: quoted whole they alone would take 100,001 bytes.
  EXPECT_LT(digits.size(), 300u);
  // A key of a megabyte is shown by its start.
  const std::string key =
      refusal(R"({"nodes": [], "camera": {")" + std::string(1 << 20, 'k') + R"(": 1}})");
  // 1 << 20 is 1,048,576 times k, of which the path shows 64 and then "...".
  EXPECT_EQ(key.rfind("demo.json: camera." + std::string(64, 'k') + "...: unknown key", 0), 0u)
      << key.substr(0, 200);
  // Leaves room for the list of expected keys after the shortened path, but not for the key
  // itself.
  EXPECT_LT(key.size(), 400u);
}

// A geometry no camera can frame (too large, too far, too small) is named, not the camera the
// scene did not give.
TEST_F(SceneRefusals, GeometriesThatCannotBeFramedAreNamed) {
  // Both sizes are finite as doubles, so reading them is no overflow: 1e308 is just under the
  // largest double and 1e-310 is below the smallest normal one. The message repeats the size, so
  // write it here the way the message prints it.
  for (const char* size : {"1e308", "1e-310"}) {
    write("tri.obj", std::string("v 0 0 0\nv ") + size + " 0 0\nv 0 " + size + " 0\nf 1 2 3\n");
    Json j = Json::parse(kBase);
    j["geometries"][0] = Json::parse(R"({"name": "tri", "file": "tri.obj"})");
    // Follows the new name of the geometry; with "box" left here the refusal would be about an
    // unknown geometry.
    j["nodes"][0]["values"]["Geometry"] = "tri";
    // Without this the scene's own camera would be used and the geometry would not have to be
    // framed.
    j.erase("camera");
    EXPECT_EQ(refusal(j.dump()),
              std::string("demo.json: geometries[0]: the geometry \"tri\" (coordinates up to ") +
                  size +
                  ") is too large, too far or too small for a camera to frame it; give the "
                  "camera a position and target");
  }
}

// Refusals of the text itself, which a parsed value cannot show: nesting and repeated keys.
TEST_F(SceneRefusals, NestingIsBoundedAndKeysAreUnique) {
  const std::string base = Json::parse(kBase).dump(1);  // one member a line
  // nested(3) is [[[]]], built as text because the limit has to act while the text is read.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // objects(2) is {"a": {"a": 1}}: as many levels as asked for, with a number innermost.
  auto objects = [](size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += R"({"a": )";
    return s + "1" + std::string(depth, '}');
  };
  struct Case {
    const char* label;
    std::string text;
    // Compared whole, unlike the prefixes of kRefusals.
    std::string message;  // "" for a scene that is accepted
  };
  const Case cases[] = {
      // 200,000 levels followed by another key of the same object overflowed the stack.
      {"deep value before another key",
       "{\"description\": " + nested(200000) + ",\n" + base.substr(1),
       "demo.json:1: description[0][0][0][0][0]...: an array nested deeper than 256 levels"},
      {"deep objects", "{\"description\": " + objects(300) + ",\n" + base.substr(1),
       "demo.json:1: description.a.a.a.a.a...: an object nested deeper than 256 levels"},
      {"256 levels in all", "{\"description\": " + nested(255) + ",\n" + base.substr(1), ""},
      {"257 levels", "{\"description\": " + nested(256) + ",\n" + base.substr(1),
       "demo.json:1: description[0][0][0][0][0]...: an array nested deeper than 256 levels"},
      {"top-level key twice", "{\"nodes\": [],\n" + base.substr(1),
       R"(demo.json:18: key "nodes" given twice (lines 1 and 18))"},
      {"node value twice",
       std::string(kBase).replace(std::string(kBase).find(R"("Width": 0.05)"), 13,
                                  "\"Width\": 0.05,\n \"Width\": 0.5"),
       R"(demo.json:7: nodes[1].values: key "Width" given twice (lines 6 and 7))"},
  };
  for (const Case& c : cases) {
    const std::string message = refusal(c.text);
    EXPECT_EQ(message, c.message) << c.label;
  }
}

// Each node reading a geometry builds a topology of its own: the estimate counts each one.
TEST_F(SceneRefusals, MemoryCountsATopologyPerReadingNode) {
  Json j = Json::parse(kBase);
  // In bytes: 10000 / 1024 gives the 9.8 KiB of the message. The limit has to stay between the
  // need of one reading node and that of two, about 14.7 KiB, or the test no longer tells them
  // apart.
  const qhost::SceneLimits limits{10000};  // a box and one topology: about 7.9 KB
  // Calls parseScene directly in order to hand it the limits. An exception other than SceneError
  // is not caught here and fails the test.
  auto refusalUnder = [&](const Json& scene) -> std::string {
    try {
      qhost::parseScene(scene.dump(), "demo.json", dir.string(), plugin.registration(), limits);
    } catch (const qhost::SceneError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(refusalUnder(j), "");
  // Index 3 is one past the last node, so this appends. The new node is connected to nothing and
  // counts all the same, because it reads the box.
  j["nodes"][3] = Json::parse(R"({"name": "again", "type": "QuilloGetData",
                                  "values": {"Geometry": "box"}})");
  EXPECT_EQ(refusalUnder(j),
            "demo.json: geometries[0]: the scene would need about 14.7 KiB of memory with the "
            "mesh topology of the 2 nodes that read it, more than the 9.8 KiB allowed "
            "(--max-memory)");
}

class SceneValues : public SceneTest {};

// Values take the shape of their port: one value or an array on ports of either structure, and
// one value per element (one more array level) on per-element ports.
TEST_F(SceneValues, TakeTheShapeOfTheirPort) {
  // A port with a value for it and the shape expected in PortData.
  struct Case {
    const char* type;
    const char* port;
    const char* value;
    bool twoD;
    uint32_t count;       // elements (one-dimensional) or sub-arrays (two-dimensional)
    // Compared for two-dimensional values alone; one-dimensional rows hold 0 here.
    uint32_t firstCount;  // elements of sub-array 0
  };
  // Read the brackets against the port. ViewPoint takes vectors, so [1, 2, 3] is one value and a
  // list of two vectors is one sub-array of 2. PointID has one value per element, so [2, 0, 1] is
  // a plain array of 3. HairSize has an array per element: [[1], [2, 3], []] gives three
  // sub-arrays of 1, 2 and 0 values, while the flat [1, 2] becomes a single sub-array.
  const Case cases[] = {
      {"QuilloSilhouette", "ViewPoint", "[1, 2, 3]", false, 1, 0},
      {"QuilloSilhouette", "ViewPoint", "[[1, 2, 3], [4, 5, 6]]", true, 1, 2},
      {"QuilloSilhouette", "ViewBias", "0.5", false, 1, 0},
      {"QuilloSilhouette", "ViewBias", "[0.5, 1, 2]", true, 1, 3},
      {"QuilloCluster", "Cluster", "[true, false]", true, 1, 2},
      {"QuilloStrands", "PointID", "4", false, 1, 0},
      {"QuilloStrands", "PointID", "[2, 0, 1]", false, 3, 0},
      {"QuilloHairs", "HairSize", "[1, 2]", true, 1, 2},
      {"QuilloHairs", "HairSize", "[[1], [2, 3], []]", true, 3, 1},
  };
  for (const Case& c : cases) {
    // Three elements, to match the rows that give three entries to a per-element port.
    const std::string text = std::string(R"({"elements": 3, "nodes": [{"name": "n", "type": ")") +
                             c.type + R"(", "values": {")" + c.port + R"(": )" + c.value + "}}]}";
    const qhost::Scene scene = parse(text);
    const qhost::SceneNode& n = scene.nodes[0];
    // Values are stored under the id of the port, so the name is looked up in the node's
    // definition first. at() throws when the value was not stored, which fails the test instead of
    // comparing an empty entry.
    const qhost::PortData& d = n.values.at(n.def->inputByName(c.port)->id).data;
    EXPECT_EQ(d.twoD, c.twoD) << c.port << " = " << c.value;
    EXPECT_EQ(d.count, c.count) << c.port << " = " << c.value;
    if (c.twoD) {
      EXPECT_EQ(d.subs.at(0).count, c.firstCount) << c.port << " = " << c.value;
    }
  }
  // Three values for two elements: a per-element array of the wrong length is refused, not cut or
  // padded.
  const std::string wrongCount = refusal(
      R"({"elements": 2, "nodes": [{"name": "n", "type": "QuilloStrands", "values": {"PointID": [0, 1, 2]}}]})");
  EXPECT_EQ(wrongCount,
            "demo.json: nodes[0].values.PointID: expected one value per element: the scene has 2 "
            "elements (\"elements\"), this array holds 3");
}

// The index counts from 0 and the number in the name from 1, with at least four digits: index 2
// gives _0003, and 12344 gives _12345 uncut. With the flag false the name stays as it is. The dot
// in "a.b/lines" belongs to the directory, so the number goes to the end.
TEST(FrameFileNames, NumberBeforeTheExtension) {
  EXPECT_EQ(qhost::frameFileName("view.png", 0, false), "view.png");
  EXPECT_EQ(qhost::frameFileName("view.png", 2, true), "view_0003.png");
  EXPECT_EQ(qhost::frameFileName("a.b/lines", 0, true), "a.b/lines_0001");
  EXPECT_EQ(qhost::frameFileName("strands.json", 12344, true), "strands_12345.json");
}

}  // namespace
}  // namespace qtest
