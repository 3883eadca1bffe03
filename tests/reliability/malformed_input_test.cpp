// Malformed input through the quillo-host binary: every bad scene or mesh file ends the run with
// its own message and a non-zero exit, and leaves the output directory exactly as it was; a run
// that fails after writing has begun, or is killed at any point, leaves all old or all new
// outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

// A memory limit (ulimit -v) cannot be put on a process under a sanitizer, which reserves its
// shadow memory up front.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLO_SANITIZED 1
#endif
#endif

#ifndef QUILLO_HOST_PATH
#define QUILLO_HOST_PATH ""  // built without the host program
#endif

namespace qtest {
namespace {

namespace fs = std::filesystem;

// A scene that runs: a box, its creases as ribbons, written as OBJ.
const char* kGoodScene = R"({
  "camera": {"position": [0, 2, 5]},
  "geometries": [{"name": "box", "box": {"size": 1}}],
  "nodes": [
    {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "box"}},
    {"name": "crease", "type": "QuilloCrease", "values": {"Width": 0.05}},
    {"name": "ribbons", "type": "QuilloMesher"}
  ],
  "connections": [
    {"from": "data.QuilloData", "to": "crease.QuilloData"},
    {"from": "crease.QuilloLine", "to": "ribbons.QuilloLine"}
  ],
  "outputs": [{"type": "obj", "node": "ribbons", "file": "ribbons.obj"}]
})";

// A scene reading the mesh file `file` into the same graph.
std::string meshScene(const std::string& file) {
  std::string s = kGoodScene;
  const std::string from = R"({"name": "box", "box": {"size": 1}})";
  return s.replace(s.find(from), from.size(), R"({"name": "box", "file": ")" + file + R"("})");
}

// `text` with its first occurrence of `from` replaced by `to`.
std::string patched(const std::string& text, const std::string& from, const std::string& to) {
  std::string s = text;
  const size_t at = s.find(from);
  if (at == std::string::npos)
    ADD_FAILURE() << "no \"" << from << "\" in the scene";
  else
    s.replace(at, from.size(), to);
  return s;
}

// 512 bytes of a fixed pseudo-random sequence.
std::string garbage() {
  std::string bytes(512, '\0');
  uint32_t x = 12345u;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A binary STL whose header declares four triangles and that holds two.
std::string truncatedStl() {
  std::string bytes(80, '\0');
  const uint32_t count = 4;
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  const float tri[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int t = 0; t < 2; ++t) {
    bytes.append(reinterpret_cast<const char*>(tri), sizeof tri);
    bytes.append(2, '\0');
  }
  return bytes;
}

struct Result {
  int exitCode = -1;
  std::string out, err;
};

class HostBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QUILLO_HOST_PATH).empty()) GTEST_SKIP() << "built without quillo-host";
    dir = qtest::makeScratchDir("reliability");
    fs::create_directories(dir / "out");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Every file under `root` (relative name -> bytes); directories listed with "/" at the end.
  static std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      const std::string name = fs::relative(e.path(), root).string();
      if (e.is_directory())
        files[name + "/"] = "";
      else
        files[name] = read(e.path());
    }
    return files;
  }

  // Runs `quillo-host run SCENE --out OUT [OPTIONS]` in the scratch directory, after the shell
  // commands `before` ("ulimit -v 700000; ").
  Result run(const std::string& scene, const std::string& out = "out",
             const std::string& options = "", const std::string& before = "") const {
    const fs::path o = dir / "stdout.txt", e = dir / "stderr.txt";
    const std::string cmd = before + "cd '" + dir.string() + "' && '" + QUILLO_HOST_PATH +
                            "' run '" + scene + "' --out '" + out + "' " + options + " >'" +
                            o.string() + "' 2>'" + e.string() + "'";
    const int status = std::system(cmd.c_str());
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read(o);
    r.err = read(e);
    return r;
  }

  fs::path dir;
};

struct BadInput {
  const char* label;
  std::string scene;                                       // text of demo.json
  std::vector<std::pair<const char*, std::string>> files;  // mesh files beside it
  const char* message;                                     // part of the one stderr line
};

std::vector<BadInput> badInputs() {
  const std::string good = kGoodScene;
  return {
      {"value of the wrong type",
       patched(good, R"("Width": 0.05)", R"("Width": "wide")"),
       {},
       "demo.json: nodes[1].values.Width: expected a number"},
      {"unknown node type",
       patched(good, R"("QuilloMesher")", R"("QuilloMeshr")"),
       {},
       R"(demo.json: nodes[2].type: unknown node type "QuilloMeshr")"},
      {"unknown port",
       patched(good, R"("Width": 0.05)", R"("Widht": 0.05)"),
       {},
       R"(demo.json: nodes[1].values.Widht: QuilloCrease has no input port "Widht")"},
      {"connection between data types",
       patched(good, R"("to": "ribbons.QuilloLine")", R"("to": "ribbons.Subdivisions")"),
       {},
       "demo.json: connections[1]: cannot connect crease.QuilloLine (QuilloLine) to "
       "ribbons.Subdivisions"},
      {"cycle",
       patched(patched(good, R"({"name": "ribbons", "type": "QuilloMesher"})",
                       R"({"name": "ribbons", "type": "QuilloMesher"},
                          {"name": "a", "type": "QuilloLineModify"},
                          {"name": "b", "type": "QuilloLineModify"})"),
               R"({"from": "crease.QuilloLine", "to": "ribbons.QuilloLine"})",
               R"({"from": "crease.QuilloLine", "to": "ribbons.QuilloLine"},
                  {"from": "a", "to": "b.QuilloLine"}, {"from": "b", "to": "a.QuilloLine"})"),
       {},
       "would make a cycle"},
      {"JSON syntax",
       patched(good, R"("name": "crease",)", R"("name": "crease")"),
       {},
       "demo.json: parse error at line 6"},
      {"missing mesh file",
       meshScene("missing.obj"),
       {},
       "demo.json: geometries[0].file: missing.obj: cannot open file"},
      {"truncated binary STL",
       meshScene("part.stl"),
       {{"part.stl", truncatedStl()}},
       "part.stl: truncated binary data: the header declares 4 triangles"},
      {"binary garbage as PLY",
       meshScene("noise.ply"),
       {{"noise.ply", garbage()}},
       "noise.ply:1: not a PLY file"},
      {"binary garbage as OBJ",
       meshScene("noise.obj"),
       {{"noise.obj", garbage()}},
       "noise.obj:1: unknown statement"},
      {"face index out of range",
       meshScene("range.obj"),
       {{"range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"}},
       "range.obj:4: face index 9 out of range (3 vertices)"},
      {"NaN coordinate",
       meshScene("nan.obj"),
       {{"nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n"}},
       "nan.obj:2: NaN or infinite coordinate"},
      {"face of two points",
       meshScene("edge.obj"),
       {{"edge.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n"}},
       "edge.obj:4: face has 2 points (needs at least 3)"},
      {"OFF face of two points",
       meshScene("edge.off"),
       {{"edge.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n"}},
       "edge.off:6: face has 2 points (needs at least 3)"},
      {"JSON nested 200,000 deep before another key",
       patched(good, R"("camera")",
               R"("description": )" + std::string(200000, '[') + std::string(200000, ']') +
                   R"(, "camera")"),
       {},
       "demo.json:2: description[0][0][0][0][0]...: an array nested deeper than 256 levels"},
      {"key given twice",
       patched(good, R"("Width": 0.05)", R"("Width": 0.05, "Width": 0.5)"),
       {},
       R"(demo.json:6: nodes[1].values: key "Width" given twice (lines 6 and 6))"},
      {"NUL in an output name",
       patched(good, R"("file": "ribbons.obj")", R"("file": "ribbons.obj\u0000.png")"),
       {},
       "demo.json: outputs[0].file: the file name holds a NUL character"},
      {"300-character output name",
       patched(good, R"("file": "ribbons.obj")", R"("file": ")" + std::string(300, 'r') + R"(")"),
       {},
       "demo.json: outputs[0].file: a part of the file name is longer than 255 bytes"},
      {"mesh beyond the mesher's bound",
       patched(
           good, R"({"name": "ribbons", "type": "QuilloMesher"})",
           R"({"name": "ribbons", "type": "QuilloMesher", "values": {"Subdivisions": 10000000}})"),
       {},
       "demo.json: QuilloMesher: with Subdivisions 10000000 the lines need"},
  };
}

TEST_F(HostBinary, TheGoodSceneRuns) {
  write("demo.json", kGoodScene);
  const Result r = run("demo.json");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(read(dir / "out" / "ribbons.obj").empty());
  // Without syncing (scratch disks) the same files.
  const Result fast = run("demo.json", "fast", "--no-sync");
  EXPECT_EQ(fast.exitCode, 0) << fast.err;
  EXPECT_EQ(snapshot(dir / "fast"), snapshot(dir / "out"));
}

// The outputs and their directories are synced before the journal and after the last rename,
// and not at all with --no-sync (seen through strace, where it is installed).
TEST_F(HostBinary, OutputsAreSyncedUnlessToldNot) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  write("demo.json", kGoodScene);
  auto syncs = [&](const std::string& options) {
    const fs::path trace = dir / "trace.txt";
    // The leak checker refuses to run under a tracer.
    const std::string cmd = "cd '" + dir.string() +
                            "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq "
                            "-e trace=fsync,fdatasync -o '" +
                            trace.string() + "' '" + QUILLO_HOST_PATH +
                            "' run demo.json --out synced " + options + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::istringstream lines(read(trace));
    int calls = 0;
    for (std::string line; std::getline(lines, line);)
      calls +=
          line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    return calls;
  };
  // One staged file, its staging directories, the journal, the output directory twice.
  EXPECT_GE(syncs(""), 5);
  EXPECT_EQ(syncs("--no-sync"), 0);
}

// Each bad input: exit 1, one message line naming the file and the place, nothing written into
// the output directory (which already holds a previous result and an unrelated file), and no
// two inputs with the same message.
TEST_F(HostBinary, MalformedInputIsRefusedWithItsOwnMessageAndWritesNothing) {
  write("out/ribbons.obj", "# the previous result\n");
  write("out/notes.txt", "not ours\n");
  const std::map<std::string, std::string> before = snapshot(dir / "out");
  std::set<std::string> messages;
  for (const BadInput& c : badInputs()) {
    write("demo.json", c.scene);
    for (const auto& [name, bytes] : c.files) write(name, bytes);
    for (const char* out : {"out", "fresh"}) {
      const Result r = run("demo.json", out);
      EXPECT_EQ(r.exitCode, 1) << c.label;
      EXPECT_EQ(r.err.rfind("quillo-host: ", 0), 0u) << c.label << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.label << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.label;
      messages.insert(r.err);
    }
    EXPECT_EQ(snapshot(dir / "out"), before) << c.label << ": the output directory changed";
    EXPECT_FALSE(fs::exists(dir / "fresh")) << c.label << ": an output directory was made";
    for (const auto& [name, bytes] : c.files) fs::remove(dir / name);
  }
  EXPECT_EQ(messages.size(), badInputs().size()) << "two inputs share a message";
}

// A FIFO given as the scene or as a mesh file is refused by name at once: a read would wait for
// a writer forever.
TEST_F(HostBinary, PipesAreRefusedByNameWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.obj").c_str(), 0600), 0);
  write("demo.json", meshScene("pipe.obj"));
  const struct Case {
    const char* scene;
    const char* message;
  } cases[] = {
      {"pipe.json", R"(quillo-host: cannot read scene file "pipe.json": is a FIFO (named pipe))"},
      {"demo.json", "demo.json: geometries[0].file: pipe.obj: is a FIFO (named pipe)"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.scene);
    EXPECT_EQ(r.exitCode, 1) << c.scene;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Strands of a boundary of 8,194 points for 3,000 elements (a plausible groom: 24.6 million
// strand points, about 1 GB of arrays).
const char* kStrandsScene = R"({
  "geometries": [{"name": "strip", "grid": {"divisions": [4096, 1]}}],
  "elements": 3000,
  "nodes": [
    {"name": "data", "type": "QuilloGetData", "values": {"Geometry": "strip"}},
    {"name": "edge", "type": "QuilloBoundary"},
    {"name": "strands", "type": "QuilloStrands"}
  ],
  "connections": [
    {"from": "data", "to": "edge.QuilloData"},
    {"from": "edge", "to": "strands.QuilloLine"}
  ],
  "outputs": [{"type": "json", "node": "strands"}]
})";

// A scene whose meshes would need more memory than --max-memory allows (by default the memory
// free now) is refused before the mesh is built, naming it, and so are node output arrays
// beyond it, naming the node, the port and the size asked for; memory that runs out all the
// same is reported with the scene and the stage of the run. None writes anything.
TEST_F(HostBinary, MemoryBeyondTheLimitIsRefusedWithThePlace) {
  const std::string grid =
      patched(kGoodScene, R"("box": {"size": 1})", R"("grid": {"divisions": 1024})");
  write("grid.json", grid);
  write("box.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
  write("file.json", meshScene("box.obj"));
  // A Collada triangle whose index list holds a word: the library's reader grows without bound,
  // in the child process it runs in, until the budget stops it.
  write("grow.dae",
        R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" )"
        R"(version="1.4.1"><library_geometries><geometry id="g"><mesh><source id="p">)"
        R"(<float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>)"
        R"(<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>)"
        R"(<param name="Y" type="float"/><param name="Z" type="float"/></accessor>)"
        R"(</technique_common></source><vertices id="v"><input semantic="POSITION" source="#p"/>)"
        R"(</vertices><triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/>)"
        R"(<p>x</p></triangles></mesh></geometry></library_geometries><library_visual_scenes>)"
        R"(<visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node></visual_scene>)"
        R"(</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)");
  write("grow.json", meshScene("grow.dae"));
  write("strands.json", kStrandsScene);
  const struct Case {
    const char* label;
    const char* scene;
    const char* options;
    const char* before;
    const char* message;
  } cases[] = {
    {"generated mesh", "grid.json", "--max-memory 1G", "",
     "grid.json: geometries[0].grid: the scene would need about 1.3 GiB of memory with a grid of "
     "1024 x 1024 (1050625 points, 2097152 triangles and their topology), more than the 1.0 "
     "GiB allowed (--max-memory)"},
    {"mesh file", "file.json", "--max-memory 4K", "",
     "file.json: geometries[0].file: the scene would need about 7.7 KiB of memory with the mesh "
     "of box.obj"},
    {"reading a mesh file", "file.json", "--max-memory 1K", "",
     "file.json: geometries[0].file: box.obj: reading it would need about 1.9 KiB of memory, more "
     "than the 1.0 KiB allowed"},
    {"model file growing without bound", "grow.json", "--max-memory 256M", "",
     "grow.json: geometries[0].file: grow.dae: cannot read: the import needed more than 256.0 "
     "MiB of memory, the budget (--max-memory)"},
    {"node output arrays", "strands.json", "--max-memory 64M", "",
     "strands.json: strands (QuilloStrands) output \"Position\": the scene would need about "
     "64.0 MiB of memory with sub-array"},
    {"bad size", "grid.json", "--max-memory 12X", "",
     R"(quillo-host: --max-memory "12X": expected a size such as 8G or 512M)"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {"memory running out", "grid.json", "--max-memory 100G", "ulimit -v 700000; ",
     "quillo-host: grid.json: out of memory (frame 1: evaluating the graph)"},
#endif
  };
  for (const Case& c : cases) {
    const Result r = run(c.scene, "fresh", c.options, c.before);
    EXPECT_EQ(r.exitCode, 1) << c.label;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "fresh")) << c.label << ": an output directory was made";
  }
}

// A run that fails after the graph has run and an output has been staged (the second output's
// directory is blocked by a file) leaves the previous outputs byte for byte, and no temporary file.
TEST_F(HostBinary, ARunFailingHalfWayLeavesThePreviousOutputsAsTheyWere) {
  const std::string scene = patched(
      kGoodScene, R"("file": "ribbons.obj"})",
      R"("file": "ribbons.obj"}, {"type": "obj", "node": "ribbons", "file": "lines/ribbons.obj"})");
  write("demo.json", patched(scene, R"("lines/ribbons.obj")", R"("copy.obj")"));
  ASSERT_EQ(run("demo.json").exitCode, 0);
  write("out/lines", "a file where the run wants a directory\n");
  const std::map<std::string, std::string> before = snapshot(dir / "out");
  ASSERT_FALSE(before.at("ribbons.obj").empty());

  write("demo.json", patched(scene, R"("Width": 0.05)", R"("Width": 0.2)"));
  const Result r = run("demo.json");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("lines"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir / "out"), before) << "a failed run changed the output directory";
}

// Runs killed with SIGKILL at many points, from the first frames to the final renames. After the
// next run into the directory (which finishes a journaled commit before anything else) the
// outputs are all as the previous run wrote them or all as a complete run writes them, and no
// temporary file or staging directory is left.
TEST_F(HostBinary, AKilledRunLeavesAllOldOrAllNewOutputs) {
  std::string frames = R"("frames": [)";
  for (int f = 0; f < 400; ++f)
    frames += std::string(f ? ", " : "") + R"({"camera": {"position": [0, 2, 5]}})";
  frames += "],\n  ";
  const std::string scene = patched(kGoodScene, R"("outputs")", frames + R"("outputs")");
  write("demo.json", scene);
  ASSERT_EQ(run("demo.json", "previous").exitCode, 0);
  const std::map<std::string, std::string> previous = snapshot(dir / "previous");
  ASSERT_EQ(previous.size(), 400u);

  write("changed.json", patched(scene, R"("Width": 0.05)", R"("Width": 0.2)"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("changed.json", "complete").exitCode, 0);
  const auto duration = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> complete = snapshot(dir / "complete");
  // The next run: no outputs of its own, so it only puts the directory right.
  write(
      "next.json",
      patched(kGoodScene, R"([{"type": "obj", "node": "ribbons", "file": "ribbons.obj"}])", "[]"));

  int killed = 0, old = 0, fresh = 0;
  for (const double at : {0.05, 0.2, 0.4, 0.6, 0.8, 0.9, 0.94, 0.96, 0.98, 0.99, 1.0, 1.01, 1.03}) {
    fs::remove_all(dir / "out");
    fs::copy(dir / "previous", dir / "out", fs::copy_options::recursive);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl(QUILLO_HOST_PATH, QUILLO_HOST_PATH, "run", "changed.json", "--out", "out", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(duration * at));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;

    ASSERT_EQ(run("next.json").exitCode, 0) << "killed at " << at;
    const std::map<std::string, std::string> after = snapshot(dir / "out");
    EXPECT_TRUE(after == previous || after == complete)
        << "killed at " << at << " of a run: a mixed or unfinished set of outputs";
    old += after == previous;
    fresh += after == complete;
  }
  RecordProperty("killed", killed);
  RecordProperty("all_old", old);
  RecordProperty("all_new", fresh);
}

}  // namespace
}  // namespace qtest
