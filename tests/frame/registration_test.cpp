// The plug-in's registration as the host receives it, against the nodes' port tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"

namespace qhost {
namespace {

// The value a port's map fields hold when no map is set; expectPort also requires it for the type
// and structure maps of every port.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Expected port: id, name, data type (0 = custom), custom type, structure,
// context, default as text ("" none, "empty" an empty value), context map.
struct Port {
  // Ids are compared separately from the position in the list, because they need not start at 0:
  // the inputs of QuilloStrands have ids 1 and 2.
  uint32_t id;
  const char* name;
  // Not compared when `custom` is set; the 0 in those rows just marks the port as custom.
  uint32_t type;
  const char* custom;
  uint32_t structure, context;
  const char* def;
  uint32_t contextMap;
};

// One row of the table. The order of the rows and of the ports within them matters, since the test
// pairs them with the registration by index.
struct Node {
  const char* name;
  // True means that a threading model is set and equals 1. False means that none is set at all,
  // not that it has another value.
  bool threaded;
  std::vector<std::string> customTypes;
  std::vector<Port> inputs, outputs;
};

// These two names serve both as a node's list of custom types and as the type of its custom ports,
// so a port and its declaration cannot drift apart in the table.
const char* D = "QuilloData";
const char* L = "QuilloLine";

// Written from the nodes' port tables, in registration order.
const std::vector<Node>& expectedNodes() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. To read a row: {5, "CameraNear", 4, nullptr, 1, 1, "0", kNone} is input 5 of data type
  // 4, no custom type, structure 1, context 1, default 0 and no context map.
  static const std::vector<Node> nodes = {
      {"QuilloGetData",
       true,
       {D},
       {{0, "Geometry", 1024, nullptr, 1, 1, "empty", kNone},
        {1, "CameraCulling", 1, nullptr, 1, 1, "false", kNone},
        {2, "CameraGlobal", 256, nullptr, 1, 1, "empty", kNone},
        {3, "CameraFov", 4, nullptr, 1, 1, "empty", kNone},
        {4, "CameraAspect", 4, nullptr, 1, 1, "empty", kNone},
        {5, "CameraNear", 4, nullptr, 1, 1, "0", kNone},
        {6, "CameraFar", 4, nullptr, 1, 1, "1000", kNone},
        {7, "UseOctree", 1, nullptr, 1, 1, "false", kNone}},
       {{201, "QuilloData", 0, D, 1, 1, "", 402}}},
      {"QuilloBVH",
       true,
       {},
       {{0, "Geometry", 1024, nullptr, 1, 1, "empty", kNone},
        {1, "Depth", 2, nullptr, 1, 1, "4", kNone},
        {2, "MaxNbPoints", 2, nullptr, 1, 1, "1000", kNone}},
       {{201, "Scale", 16, nullptr, 2, 1, "", 402},
        {202, "Orientation", 16384, nullptr, 2, 1, "", 402},
        {203, "Position", 16, nullptr, 2, 1, "", 402}}},
      {"QuilloBoundary",
       true,
       {D, L},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "Width", 4, nullptr, 1, 1, "0.1", kNone},
        {2, "BreakAngle", 4, nullptr, 1, 1, "90", kNone},
        {3, "Extend", 4, nullptr, 1, 1, "0", kNone},
        {4, "FilterPoints", 4, nullptr, 1, 1, "0", kNone}},
       {{201, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloCrease",
       true,
       {D, L},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "Width", 4, nullptr, 1, 1, "0.1", kNone},
        {2, "Crease", 4, nullptr, 1, 1, "45", kNone},
        {3, "BreakAngle", 4, nullptr, 1, 1, "90", kNone},
        {4, "Extend", 4, nullptr, 1, 1, "0", kNone},
        {5, "FilterPoints", 4, nullptr, 1, 1, "0", kNone}},
       {{201, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloCluster",
       true,
       {D, L},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "Cluster", 1, nullptr, 2, 1, "empty", kNone},
        {2, "Width", 4, nullptr, 1, 1, "0.1", kNone},
        {3, "BreakAngle", 4, nullptr, 1, 1, "90", kNone},
        {4, "Extend", 4, nullptr, 1, 1, "0", kNone},
        {5, "FilterPoints", 4, nullptr, 1, 1, "0", kNone}},
       {{201, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloSilhouette",
       true,
       {D, L},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "ViewPoint", 16, nullptr, 3, 1, "empty", kNone},
        {2, "ViewBias", 4, nullptr, 3, 1, "0", kNone},
        {3, "Width", 4, nullptr, 1, 1, "0.1", kNone},
        {4, "BreakAngle", 4, nullptr, 1, 1, "90", kNone},
        {5, "Extend", 4, nullptr, 1, 1, "0", kNone},
        {6, "FilterPoints", 4, nullptr, 1, 1, "0", kNone},
        {7, "SmoothSilhouette", 1, nullptr, 1, 1, "true", kNone},
        {8, "OGLDraw", 1, nullptr, 1, 1, "true", kNone}},
       {{201, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloIntersection",
       true,
       {D, L},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "Width", 4, nullptr, 1, 1, "0.1", kNone},
        {2, "BreakAngle", 4, nullptr, 1, 1, "90", kNone},
        {3, "Extend", 4, nullptr, 1, 1, "0", kNone},
        {4, "FilterPoints", 4, nullptr, 1, 1, "0", kNone},
        {5, "OGLDraw", 1, nullptr, 1, 1, "true", kNone}},
       {{201, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloMesher",
       true,
       {L},
       {{0, "QuilloLine", 0, L, 1, 1, "", 402},
        {1, "Subdivisions", 2, nullptr, 1, 1, "6", kNone},
        {2, "ViewPosition", 16, nullptr, 1, 1, "empty", kNone}},
       {{201, "Vertices", 16, nullptr, 2, 1, "", 402},
        {202, "Polygons", 2, nullptr, 2, 1, "", 402}}},
      {"QuilloLineGet",
       true,
       {L},
       {{0, "QuilloLine", 0, L, 1, 1, "", 402}},
       {{200, "Position", 16, nullptr, 2, 1, "", kNone},
        {201, "Direction", 16, nullptr, 2, 1, "", kNone},
        {202, "Normal", 16, nullptr, 2, 1, "", kNone},
        {203, "Length", 4, nullptr, 2, 1, "", kNone},
        {204, "Radius", 4, nullptr, 2, 1, "", kNone},
        {205, "LineID", 2, nullptr, 2, 1, "", kNone},
        {206, "SublineID", 2, nullptr, 2, 1, "", kNone}}},
      {"QuilloLineSet",
       true,
       {L},
       {{0, "Position", 16, nullptr, 2, 1, "empty", kNone},
        {1, "Direction", 16, nullptr, 2, 1, "empty", kNone},
        {2, "Normal", 16, nullptr, 2, 1, "empty", kNone},
        {3, "Length", 4, nullptr, 2, 1, "empty", kNone},
        {4, "Radius", 4, nullptr, 2, 1, "empty", kNone},
        {5, "LineID", 2, nullptr, 2, 1, "empty", kNone},
        {6, "SublineID", 2, nullptr, 2, 1, "empty", kNone},
        {7, "Color", 512, nullptr, 2, 1, "empty", kNone}},
       {{200, "QuilloLine", 0, L, 1, 1, "", 402}}},
      {"QuilloLineModify",
       true,
       {L},
       {{0, "QuilloLine", 0, L, 1, 1, "", 402},
        {1, "Position", 16, nullptr, 2, 1, "empty", kNone},
        {2, "Radius", 4, nullptr, 2, 1, "empty", kNone},
        {3, "Color", 512, nullptr, 2, 1, "empty", kNone}},
       {{200, "ModifiedLine", 0, L, 1, 1, "", 402}}},
      {"QuilloLineMerge",
       true,
       {L},
       {{0, "QuilloLines", 0, L, 3, 1, "", 402}},
       {{200, "MergedLine", 0, L, 1, 1, "", 402}}},
      {"QuilloLighter",
       false,
       {D},
       {{0, "QuilloData", 0, D, 1, 1, "", 402},
        {1, "ViewPosition", 16, nullptr, 1, 1, "empty", kNone},
        {2, "LightPosition", 16, nullptr, 3, 1, "empty", kNone},
        {3, "LightBias", 4, nullptr, 3, 1, "0", kNone},
        {4, "LightDistance", 4, nullptr, 3, 1, "100", kNone},
        {5, "Revert", 1, nullptr, 1, 1, "false", kNone},
        {6, "Push", 4, nullptr, 1, 1, "0", kNone},
        {7, "ByTriangle", 1, nullptr, 1, 1, "true", kNone}},
       {{201, "Vertices", 16, nullptr, 2, 1, "", 402},
        {202, "Polygons", 2, nullptr, 2, 1, "", 402}}},
      {"QuilloStrands",
       false,
       {L},
       {{1, "QuilloLine", 0, L, 1, 1, "", kNone}, {2, "PointID", 2, nullptr, 1, 2, "0", 402}},
       {{200, "Position", 16, nullptr, 2, 2, "", 402},
        {201, "Tangent", 16, nullptr, 2, 2, "", 402},
        {202, "Normal", 16, nullptr, 2, 2, "", 402},
        {203, "Size", 4, nullptr, 2, 2, "", 402}}},
      {"QuilloPoints",
       false,
       {L},
       {{0, "QuilloLine", 0, L, 1, 1, "", 402}},
       {{200, "RootPosition", 16, nullptr, 1, 32, "", kNone}}},
      {"QuilloHairs",
       true,
       {},
       {{0, "HairPosition", 16, nullptr, 2, 2, "0,0,0", 402},
        {1, "HairSize", 4, nullptr, 2, 2, "1", 402},
        {2, "HairColor", 512, nullptr, 2, 2, "0,0,0,1", 402}},
       {{200, "Valid", 1, nullptr, 1, 2, "", kNone}}},
  };
  return nodes;
}

// Folds three states into one string, so the table can hold them in a single column: no default
// gives "", a default with an empty value gives "empty", and a real one gives its text, such as
// "0,0,0,1" for HairColor. The flag has to be tested first, as an absent default may also look
// like an empty value.
std::string defaultText(const PortDef& p) {
  if (!p.hasDefault) return "";
  if (p.defaultValue.IsEmpty()) return "empty";
  return p.defaultValue.GetAsText().str();
}

// Uses EXPECT throughout, so one wrong field does not hide the others of the same port. `where` is
// the node's name and goes into the trace, because port ids repeat from node to node.
void expectPort(const PortDef& got, const Port& want, const std::string& where) {
  SCOPED_TRACE(where + " port " + std::to_string(want.id) + " " + want.name);
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.scriptName, want.name);
  // A custom port must list exactly one type and have no default. For the other ports the list
  // must be empty, and the numeric data type is compared instead.
  if (want.custom) {
    EXPECT_EQ(got.customTypes, std::vector<std::string>{want.custom});
    EXPECT_FALSE(got.hasDefault);
  } else {
    EXPECT_TRUE(got.customTypes.empty());
    EXPECT_EQ(got.dataType, want.type);
  }
  EXPECT_EQ(got.structure, want.structure);
  EXPECT_EQ(got.context, want.context);
  // Compares text, so it cannot tell a number's type: CameraNear (type 4) and PointID (type 2)
  // both read "0". The check on doubles at the end covers that for type 4.
  EXPECT_EQ(defaultText(got), want.def);
  // No row has a column for these two maps because they are unset on every port; the context map
  // is the one that varies, being either 402 or unset.
  EXPECT_EQ(got.typeMap, kNone);
  EXPECT_EQ(got.structureMap, kNone);
  EXPECT_EQ(got.contextMap, want.contextMap);
  // Only inputs are tied to the group. The number is the id of the one port group that each node
  // is expected to declare.
  if (got.input) {
    EXPECT_EQ(got.group, 100u);
  }
  // Ports without a default and those with an empty one, such as CameraFov, are left out, since
  // they hold no number whose type could be checked.
  if (got.dataType == 4 && got.hasDefault && !got.defaultValue.IsEmpty()) {
    EXPECT_EQ(got.defaultValue.GetType(), XSI::CValue::Double);  // float defaults go as doubles
  }
}

// Holds just the application; each test loads the plug-in itself, so a test can also end the
// plug-in's life before it looks at the log.
class PluginRegistration : public ::testing::Test {
 protected:
  HostApp app;
};

// The list sizes are asserted before element 0 is read, so a missing callback or pass ends the
// test instead of reading past the end.
TEST_F(PluginRegistration, IdentityDisplayCallbackAndPass) {
  Plugin plugin(app, QUILLO_PLUGIN_PATH);
  const Registration& r = plugin.registration();
  EXPECT_EQ(r.pluginName, "Quillo");
  EXPECT_TRUE(r.versionSet);
  EXPECT_EQ(r.versionMajor, 1);
  EXPECT_EQ(r.versionMinor, 0);
  EXPECT_FALSE(r.author.empty());
  ASSERT_EQ(r.displayCallbacks.size(), 1u);
  EXPECT_EQ(r.displayCallbacks[0].name, "QuilloGLDrawer");
  ASSERT_EQ(r.displayPasses.size(), 1u);
  EXPECT_EQ(r.displayPasses[0].name, "QuilloPass");
  // Checked last, so it covers everything the application recorded while the plug-in was loaded
  // and registered.
  EXPECT_EQ(app.failedAssertions(), 0);
}

// Walks the registration and the table side by side. A node missing from the middle would shift
// all later pairs, so the name is compared first and put into the trace.
TEST_F(PluginRegistration, SixteenNodesAsTheirPortTablesGiveThem) {
  Plugin plugin(app, QUILLO_PLUGIN_PATH);
  const Registration& r = plugin.registration();
  const std::vector<Node>& want = expectedNodes();
  // Has to stop the test when the counts differ, because the loop uses one index for both lists.
  ASSERT_EQ(r.nodes.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const NodeDef& got = *r.nodes[i];
    const Node& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(got.name, w.name);
    EXPECT_EQ(got.displayName, w.name);
    EXPECT_EQ(got.categories, "Quillo");
    EXPECT_TRUE(got.colorSet);
    // The colour is copied into a vector so that its three components are compared and printed
    // together; comparing the array itself would compare addresses.
    EXPECT_EQ(std::vector<int>(got.color, got.color + 3), (std::vector<int>{188, 188, 188}));
    // Compares presence first, then the value if there is one. QuilloLighter, QuilloStrands and
    // QuilloPoints must have no threading model.
    EXPECT_EQ(got.threadingModel.has_value(), w.threaded);
    if (got.threadingModel) {
      EXPECT_EQ(*got.threadingModel, 1);
    }
    // Sizes are compared even when the table lists no custom type, as for QuilloBVH, so an
    // unexpected extra type is caught although the loop below would not run.
    ASSERT_EQ(got.customTypes.size(), w.customTypes.size());
    for (size_t t = 0; t < w.customTypes.size(); ++t) {
      const CustomTypeDef& c = got.customTypes[t];
      EXPECT_EQ(c.name, w.customTypes[t]);
      EXPECT_EQ(c.displayName, c.name);
      EXPECT_EQ(c.description, c.name);
      // The shade depends on the type and not on the node: QuilloData is (222, 222, 222) and
      // QuilloLine is (200, 200, 200) wherever they are declared.
      int shade = c.name == "QuilloData" ? 222 : 200;
      EXPECT_EQ(std::vector<int>({c.r, c.g, c.b}), std::vector<int>({shade, shade, shade}));
    }
    // Every node has exactly one port group, unnamed, with a minimum and maximum of 1. Its id is
    // the group that expectPort requires of the inputs.
    ASSERT_EQ(got.portGroups.size(), 1u);
    EXPECT_EQ(got.portGroups[0].id, 100u);
    EXPECT_EQ(got.portGroups[0].min, 1u);
    EXPECT_EQ(got.portGroups[0].max, 1u);
    EXPECT_EQ(got.portGroups[0].name, "");
    // Both sizes are asserted before the port loops because these index two lists at once. A
    // mismatch ends the whole test, so the nodes after this one are not compared.
    ASSERT_EQ(got.inputs.size(), w.inputs.size());
    ASSERT_EQ(got.outputs.size(), w.outputs.size());
    // Ports are paired by position and their ids compared inside expectPort, so a port registered
    // in the wrong order fails even if its own fields are right.
    for (size_t p = 0; p < w.inputs.size(); ++p) expectPort(got.inputs[p], w.inputs[p], w.name);
    for (size_t p = 0; p < w.outputs.size(); ++p) expectPort(got.outputs[p], w.outputs[p], w.name);
  }
}

// The plug-in lives in an inner block, so it is unloaded before the log is read, while the
// application that holds the log lives on in the fixture.
TEST_F(PluginRegistration, UnloadLogsTheNameAtSeverity16) {
  { Plugin plugin(app, QUILLO_PLUGIN_PATH); }
  std::vector<LogLine> lines = app.logLines();
  // Calling back() on an empty vector is undefined, so an empty log has to end the test here.
  ASSERT_FALSE(lines.empty());
  // Looks at the last line on purpose: the message has to be the final thing logged, after
  // anything else the unload writes.
  EXPECT_EQ(lines.back().text, "Quillo has been unloaded.");
  EXPECT_EQ(lines.back().severity, 16);
}

}  // namespace
}  // namespace qhost
