// The command line of quillo-host: unknown commands and options refused with the known ones,
// names where the docs use names, and mesh files named as what they are.
#include <gtest/gtest.h>

#include <string>

#include "support/run_host.h"
#include "support/scratch_dir.h"

namespace qtest {
namespace {

namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeScratchDir("command_line"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(CommandLine, UnknownCommandsAndOptionsAreRefusedWithTheKnownOnes) {
  std::ofstream(dir / "scene.json") << R"({"nodes": []})";
  fs::create_directories(dir / "folder.obj");
  struct Case {
    std::string args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"frobnicate", 2,
       "quillo-host: unknown command \"frobnicate\" (commands: nodes, run, draw, dump-geometry, "
       "help, --version)\n"},
      {"nodes --jsn", 2, "quillo-host: nodes: unknown option --jsn (options: --json, --plugin)\n"},
      {"run scene.json --out out --frame 2", 2,
       "quillo-host: run: unknown option --frame (options: --out, --frames, --plugin, "
       "--max-memory, --no-sync)\n"},
      {"dump-geometry cube --output x.json", 2,
       "quillo-host: dump-geometry: unknown option --output (options: --out, --geometry, "
       "--plugin)\n"},
      // A file of an unknown format is a file, not a built-in geometry.
      {"dump-geometry part.xyz", 1, "part.xyz: unknown mesh format '.xyz' (expected .obj, .ply, "},
      {"dump-geometry folder.obj", 1, "folder.obj: is a directory"},
      {"dump-geometry .", 1, ".: is a directory"},
      {"dump-geometry cubes", 1, "unknown built-in geometry \"cubes\""},
  };
  for (const Case& c : cases) {
    const HostResult r = runHost(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

// A scene whose mesh file is a folder is refused naming it as one.
TEST_F(CommandLine, AFolderAsAMeshFileIsRefusedAsSuch) {
  std::ofstream(dir / "scene.json")
      << R"({"geometries": [{"name": "g", "file": "."}], "nodes": []})";
  const HostResult r = runHost("run scene.json --out out", dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("scene.json: geometries[0].file: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": is a directory"), std::string::npos) << r.err;
}

// Ports are listed with the names of docs/nodes.md.
TEST_F(CommandLine, NodesNamesTypesStructuresAndContexts) {
  const HostResult r = runHost("nodes", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* row :
       {"  in     3  Width              float        one value          per evaluation     "
        "default 0.1\n",
        "  in     2  CameraGlobal       4x4 matrix   one value          per evaluation",
        "  out  201  QuilloData         QuilloData   one value          per evaluation"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  EXPECT_EQ(r.out.find(" type 4 "), std::string::npos);
}

}  // namespace
}  // namespace qtest
