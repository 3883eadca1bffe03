// The table of inputs against the registration, the docs script refusing an input without an
// entry, and the warnings of a scene run (the run goes on, the warnings reach the report and the
// host log): values outside a port's range, record inputs with nothing connected, and mesh files
// with faces that collapse in welding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frame/input_ports.h"
#include "tests/host/scene/scene_fixture.h"

namespace {

class SceneWarnings : public qtest::SceneTest {};

// The registration takes every input's name from the table, so the node's inputs and the
// table's row of the node are the same names in the same order.
TEST_F(SceneWarnings, EveryNodeRegistersTheInputsOfItsTableRow) {
  const qhost::Registration& r = plugin.registration();
  std::vector<bool> used(std::size(quillo::kNodeInputs), false);
  for (const auto& node : r.nodes) {
    const quillo::NodeInputs* row = nullptr;
    for (const quillo::NodeInputs& n : quillo::kNodeInputs)
      if (node->name == n.node) row = &n;
    ASSERT_NE(row, nullptr) << node->name;
    used[static_cast<size_t>(row - quillo::kNodeInputs)] = true;
    ASSERT_EQ(node->inputs.size(), row->count) << node->name;
    for (size_t i = 0; i < row->count; ++i) {
      const qhost::PortDef& p = node->inputs[i];
      const quillo::PortInfo* info = row->inputs[i];
      EXPECT_EQ(p.name, info->name) << node->name << " input " << i;
      EXPECT_EQ(qhost::inputInfo(node->name, p), info) << node->name << "." << p.name;
      EXPECT_NE(std::string(info->text), "") << node->name << "." << p.name;
      if (info->ranged) {
        // Ranges are for numbers: floats, integers and colours.
        EXPECT_TRUE(p.dataType == 2 || p.dataType == 4 || p.dataType == 512)
            << node->name << "." << p.name << " of type " << p.dataType;
        EXPECT_LE(info->min, info->max) << node->name << "." << p.name;
      }
    }
  }
  for (size_t k = 0; k < used.size(); ++k)
    EXPECT_TRUE(used[k]) << "no node " << quillo::kNodeInputs[k].node << " is registered";
  EXPECT_EQ(qhost::inputInfo("QuilloCrease", qhost::PortDef{}), nullptr);
}

TEST_F(SceneWarnings, TheDocsScriptRefusesAnInputWithoutAnEntry) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  // A host whose one node has a documented input and one without an entry.
  const std::string host = write("fake-host", R"(#!/usr/bin/env python3
import json
port = {"id": 0, "name": "Width", "dataType": 4, "customTypes": None, "structure": 1,
        "context": 1, "default": 0.1, "doc": {"text": "the radius", "unit": "", "range": None}}
bare = dict(port, id=1, name="Bare", doc=None)
print(json.dumps({"nodes": [{"name": "QuilloFake", "inputs": [port, bare], "outputs": [],
                             "threadingModel": 1, "callbacks": []}]}))
)");
  ASSERT_EQ(::chmod(host.c_str(), 0755), 0);
  const std::string output = (dir / "script.txt").string();
  const std::string command = std::string("python3 \"") + QUILLO_SOURCE_DIR +
                              "/scripts/gen-node-docs\" --check --host \"" + host + "\" 2>\"" +
                              output + "\"";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_NE(read(output).find("QuilloFake.Bare has no entry in the table of inputs"),
            std::string::npos)
      << read(output);
}

TEST_F(SceneWarnings, ValuesOutOfRangeAndLooseRecordInputsAreWarnings) {
  const qhost::RunReport report = run(R"({
    "camera": {"position": [2, 2, 3]},
    "geometries": [{"name": "box", "box": {"size": 1}}],
    "elements": 1,
    "nodes": [
      {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "box"}},
      {"name": "crease", "type": "QuilloCrease", "values": {"Width": 1e30, "Crease": -10}},
      {"name": "loose", "type": "QuilloBoundary", "values": {"Width": -0.5}},
      {"name": "hairs", "type": "QuilloHairs", "values": {"HairColor": [[1, 2, 0, 1]]}}
    ],
    "connections": [{"from": "data", "to": "crease.QuilloData"}],
    "frames": [{}, {"values": {"crease.Extend": 2e9}}],
    "outputs": [{"type": "json", "node": "crease"}, {"type": "log"}]
  })");
  const std::vector<std::string> expected = {
      "demo.json: nodes[1].values.Width: 1e30 lies outside the range of Width (0 to 1000000 "
      "scene units); it is used as given",
      "demo.json: nodes[1].values.Crease: -10 lies outside the range of Crease (0 to 180 "
      "degrees); it is used as given",
      "demo.json: nodes[2].values.Width: -0.5 lies outside the range of Width (0 to 1000000 "
      "scene units); it is used as given",
      "demo.json: nodes[3].values.HairColor: 2 lies outside the range of HairColor (0 to 1 per "
      "channel); it is used as given",
      "demo.json: nodes[2]: nothing is connected to loose.QuilloData; QuilloBoundary has nothing "
      "to work on",
      "demo.json: frames[1].values.crease.Extend: 2000000000 lies outside the range of Extend "
      "(-1000000 to 1000000 scene units); it is used as given",
      "demo.json: nodes[1].values.Width: 1e+30 is more than a tenth of the size of the model "
      "(1.73 across)",
  };
  for (const std::string& w : expected) {
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), w), report.warnings.end())
        << w;
    EXPECT_NE(read(dir / "out" / "host.log").find("4\t" + w + "\n"), std::string::npos) << w;
  }
  EXPECT_EQ(report.warnings.size(), expected.size());
  // The run went on: the crease lines were written, with the width as given.
  EXPECT_NEAR(readJson("crease_0001.json")["QuilloLine"]["Radius"][0].get<double>(), 1e30, 1e24);
}

// An OBJ quad strip whose middle face collapses: one warning naming the file and the face's
// line, and the boundary of the rest is drawn.
TEST_F(SceneWarnings, CollapsedFacesAreLeftOutAndTheRestIsDrawn) {
  write("strip.obj",
        "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nv 1 0 0\nv 1 0 1\nv 2 0 0\nv 2 0 1\n"
        "f 1 2 3 4\nf 2 5 6 3\nf 5 7 8 6\n");
  const qhost::RunReport report = run(R"({
    "geometries": [{"name": "strip", "file": "strip.obj"}],
    "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "strip"}},
              {"name": "boundary", "type": "QuilloBoundary"}],
    "connections": [{"from": "data", "to": "boundary.QuilloData"}],
    "outputs": [{"type": "json", "node": "boundary"}, {"type": "svg", "lines": ["boundary"]},
                {"type": "log"}]
  })");
  const std::string warning = "demo.json: geometries[0].file: " + (dir / "strip.obj").string() +
                              ": 1 face collapses to fewer than three points after welding and "
                              "is left out (the first at line 10)";
  ASSERT_EQ(report.warnings, std::vector<std::string>{warning});
  EXPECT_NE(read(dir / "out" / "host.log").find("4\t" + warning + "\n"), std::string::npos);
  // The two unit squares side by side: six boundary edges, all drawn.
  EXPECT_EQ(readJson("boundary.json")["QuilloLine"]["Position"].size(), 6u);
  EXPECT_NE(read(dir / "out" / "lines.svg").find("class=\"boundary"), std::string::npos);
}

}  // namespace
