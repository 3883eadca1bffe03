// Runs of part of a scene (quillo-host run --frames A-B): the files of each frame, numbered as in
// the whole run, byte for byte those of the whole run, with a moving camera, moving geometry and
// camera culling; ranges the scene does not have refused before anything is written.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/host/scene/scene_fixture.h"

namespace qtest {
namespace {

namespace fs = std::filesystem;

// Six frames of a camera circling a torus and a sphere while a box slides and turns under them:
// culling keeps the normals of points out of view from earlier frames, so that a frame run alone
// shows whether the frames before it were accounted for.
const char* kShot = R"({
  "camera": {"position": [0, 1.6, 3.6], "target": [0, 0, 0], "fov": 45},
  "geometries": [
    {"name": "torus", "torus": {"majorRadius": 0.7, "minorRadius": 0.25, "segments": 32, "sides": 12},
     "rotate": {"axis": [1, 0, 0], "degrees": 60}, "translate": [-0.5, 0.3, 0]},
    {"name": "sphere", "sphere": {"radius": 0.5, "segments": 24, "rings": 12}, "translate": [0.9, 0.2, 0]},
    {"name": "box", "box": {"size": [1.4, 0.3, 1.0]}, "translate": [0, -0.6, 0]}
  ],
  "nodes": [
    {"name": "torusData", "type": "QuilloGetData", "values": {"Geometry": "torus", "CameraCulling": true}},
    {"name": "sphereData", "type": "QuilloGetData", "values": {"Geometry": "sphere", "CameraCulling": true}},
    {"name": "boxData", "type": "QuilloGetData", "values": {"Geometry": "box", "CameraCulling": true}},
    {"name": "outline", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera", "Width": 0.02}},
    {"name": "ball", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera", "Width": 0.02}},
    {"name": "crease", "type": "QuilloCrease", "values": {"Width": 0.02}},
    {"name": "merge", "type": "QuilloLineMerge"},
    {"name": "ribbons", "type": "QuilloMesher", "values": {"ViewPosition": "camera"}}
  ],
  "connections": [
    {"from": "torusData", "to": "outline.QuilloData"},
    {"from": "sphereData", "to": "ball.QuilloData"},
    {"from": "boxData", "to": "crease.QuilloData"},
    {"from": "outline", "to": "merge.QuilloLines"},
    {"from": "ball", "to": "merge.QuilloLines"},
    {"from": "crease", "to": "merge.QuilloLines"},
    {"from": "merge", "to": "ribbons.QuilloLine"}
  ],
  "frames": {"count": 6,
             "camera": {"orbit": {"axis": [0, 1, 0], "degrees": 300}},
             "geometries": {"sphere": {"translate": [-0.6, 0.4, 0.5]},
                            "box": {"translate": [0.3, 0, -0.4], "rotate": {"axis": [0, 1, 0], "degrees": 90}}}},
  "outputs": [
    {"type": "png", "file": "shot.png", "width": 160, "height": 120},
    {"type": "svg", "file": "shot.svg", "lines": ["outline", "ball", "crease"]},
    {"type": "obj", "file": "ribbons.obj", "node": "ribbons"},
    {"type": "json", "file": "lines.json", "node": "merge"},
    {"type": "log", "file": "host.log"}
  ]
})";

class FrameRanges : public SceneTest {
 protected:
  // Runs the shot with quillo-host into `out`, with `--frames` when `frames` is not empty;
  // returns the exit status and keeps stderr in err.txt.
  int runShot(const std::string& out, const std::string& frames) {
    const std::string scene = write("shot.json", kShot);
    std::string command = std::string("\"") + QUILLO_HOST_PATH + "\" run \"" + scene +
                          "\" --out \"" + (dir / out).string() + "\" --plugin \"" +
                          QUILLO_PLUGIN_PATH + "\"";
    if (!frames.empty()) command += " --frames \"" + frames + "\"";
    command += " >/dev/null 2>\"" + (dir / "err.txt").string() + "\"";
    return std::system(command.c_str());
  }
  std::set<std::string> files(const std::string& out) const {
    std::set<std::string> names;
    if (!fs::exists(dir / out)) return names;
    for (const auto& e : fs::directory_iterator(dir / out))
      names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(FrameRanges, EachFrameIsByteForByteThatOfTheWholeRun) {
  ASSERT_EQ(runShot("all", ""), 0) << read(dir / "err.txt");
  const std::set<std::string> whole = files("all");
  ASSERT_EQ(whole.size(), 6u * 4 + 1) << "four files a frame and the log";

  struct Case {
    std::string frames;
    std::vector<std::string> numbers;  // of the files written, and the log's name
    std::string log;
  };
  const std::vector<Case> cases = {
      {"1-1", {"0001"}, "host_0001-0001.log"},
      {"4", {"0004"}, "host_0004-0004.log"},
      {"6-6", {"0006"}, "host_0006-0006.log"},
      {"2-5", {"0002", "0003", "0004", "0005"}, "host_0002-0005.log"},
      {"1-6", {"0001", "0002", "0003", "0004", "0005", "0006"}, "host_0001-0006.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--frames " + c.frames);
    const std::string out = "frames_" + c.frames;
    ASSERT_EQ(runShot(out, c.frames), 0) << read(dir / "err.txt");
    std::set<std::string> expected = {c.log};
    for (const std::string& n : c.numbers)
      for (const char* f : {"shot_", "ribbons_", "lines_"})
        for (const std::string& name : whole)
          if (name.rfind(std::string(f) + n + ".", 0) == 0) expected.insert(name);
    EXPECT_EQ(files(out), expected);
    for (const std::string& name : expected) {
      if (name == c.log) continue;
      // Compared whole, not printed: pictures are binary.
      EXPECT_TRUE(read(dir / out / name) == read(dir / "all" / name))
          << name << " differs from the whole run's";
    }
  }
}

// Frames the scene does not have, or text that is no range, stop the command before anything
// runs: a message naming the value, a failing status, no file.
TEST_F(FrameRanges, ARangeTheSceneDoesNotHaveIsRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0-2", "quillo-host: --frames \"0-2\": frames are numbered from 1\n"},
      {"4-2", "quillo-host: --frames \"4-2\": the last frame comes before the first\n"},
      {"5-7", "quillo-host: frames 5-7: shot.json has 6 frames\n"},
      {"7", "quillo-host: frames 7-7: shot.json has 6 frames\n"},
      {"2-", "quillo-host: --frames \"2-\": expected FIRST-LAST or one frame, numbered from 1\n"},
      {"-3", "quillo-host: --frames \"-3\": expected FIRST-LAST or one frame, numbered from 1\n"},
      {"1-2-3",
       "quillo-host: --frames \"1-2-3\": expected FIRST-LAST or one frame, numbered from 1\n"},
      {"two", "quillo-host: --frames \"two\": expected FIRST-LAST or one frame, numbered from 1\n"},
  };
  for (const auto& [frames, message] : cases) {
    SCOPED_TRACE("--frames " + frames);
    EXPECT_NE(runShot("refused", frames), 0);
    EXPECT_EQ(read(dir / "err.txt"), message);
    EXPECT_TRUE(files("refused").empty());
  }
}

}  // namespace
}  // namespace qtest
