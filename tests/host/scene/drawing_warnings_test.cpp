// Warnings about pictures that come out empty or wrong: nothing drawn (and why), a silhouette
// seen from the origin, lines wider than the model. The run goes on and writes its files.
#include <string>
#include <vector>

#include "tests/host/scene/scene_fixture.h"

namespace qtest {
namespace {

// A scene of one geometry and one line node drawn into an svg.
std::string drawing(const std::string& camera, const std::string& geometry,
                    const std::string& lineNode, const std::string& svg = "") {
  // The arguments are spliced in as raw JSON. The line node must be named "lines", since the
  // connection and the svg output refer to it by that name. An svg argument continues the output
  // object, so it starts with a comma, or with a closing brace to add another output before the
  // log. The data node is nodes[0], the line node nodes[1] and the svg outputs[0], which the
  // expected messages rely on.
  return R"({"camera": )" + camera + R"(,
    "geometries": [{"name": "model", )" +
         geometry + R"(}],
    "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "model"}}, )" +
         lineNode + R"(],
    "connections": [{"from": "data", "to": "lines.QuilloData"}],
    "outputs": [{"type": "svg", "file": "lines.svg", "lines": ["lines"])" +
         svg + R"(}, {"type": "log"}]})";
}

const char* kCrease = R"({"name": "lines", "type": "QuilloCrease"})";
// Sets ViewPoint, so that scenes using it do not draw the warning about an outline seen from the
// origin.
const char* kOutline =
    R"({"name": "lines", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera"}})";
const char* kBox = R"("box": {"size": 1})";

using DrawingWarnings = SceneTest;

TEST_F(DrawingWarnings, EachOneNamesWhatIsWrong) {
  struct Case {
    const char* what;
    std::string scene;
    std::string warning;  // a warning that holds this, or "" for none at all
  };
  // The sideways camera at z 5 looks along +x, so part of the box still has positive depth and
  // neither the behind nor the near and far reason applies. The box of size 0.02 is 0.02 * sqrt(3)
  // = 0.0346 across; a tenth of that is 0.00346, far below the Width of 0.1.
  const Case cases[] = {
      {"a framed box", drawing(R"({"frame": true})", kBox, kCrease), ""},
      {"the camera inside a sphere",
       drawing(R"({"position": [0, 0, 0], "target": [0, 0, -1]})", R"("sphere": {})", kOutline),
       "demo.json: outputs[0]: lines.svg has nothing drawn: the camera is inside the bounds of "
       "geometry \"model\""},
      {"looking away", drawing(R"({"position": [0, 0, 5], "target": [0, 0, 10]})", kBox, kCrease),
       "has nothing drawn: every geometry lies behind the camera"},
      {"near beyond the model",
       drawing(R"({"position": [0, 0, 10], "near": 20, "far": 100})", kBox, kCrease),
       "has nothing drawn: every geometry lies nearer than near (20) or farther than far (100)"},
      {"the model beside the view",
       drawing(R"({"position": [0, 0, 5], "target": [5, 0, 5]})", kBox, kCrease),
       "has nothing drawn: no line in view (the lines lie outside the picture or are hidden)"},
      // A png shows the shaded model: it is empty only when nothing at all is in view.
      {"a viewport looking away",
       R"({"camera": {"position": [0, 0, 5], "target": [0, 0, 10]},
           "geometries": [{"name": "model", "box": {}}],
           "nodes": [{"name": "data", "type": "QuilloGetData", "values": {"Geometry": "model"}}],
           "outputs": [{"type": "png", "file": "view.png"}, {"type": "log"}]})",
       "demo.json: outputs[0]: view.png has nothing drawn: every geometry lies behind the camera"},
      {"a viewport of the model without lines in view",
       drawing(R"({"position": [0, 0, 5], "target": [0, 0, 10]})", kBox, kCrease,
               R"(}, {"type": "png", "file": "view.png", "hidden": "dashed")"),
       "demo.json: outputs[1]: view.png has nothing drawn: every geometry lies behind the camera"},
      {"a silhouette without a view point",
       drawing(R"({"frame": true})", R"("sphere": {})",
               R"({"name": "lines", "type": "QuilloSilhouette"})"),
       "demo.json: nodes[1]: lines.ViewPoint is neither set nor connected; the outline is seen "
       "from the origin (set it to \"camera\")"},
      {"a Width for a larger model",
       drawing(R"({"frame": true})", R"("box": {"size": 0.02})",
               R"({"name": "lines", "type": "QuilloCrease", "values": {"Width": 0.1}})"),
       "demo.json: nodes[1].values.Width: 0.1 is more than a tenth of the size of the model "
       "(0.0346 across)"},
      {"strokes wider than the model in the picture",
       drawing(R"({"position": [0, 0, 500], "far": 1000})", kBox, kCrease, R"(, "strokeWidth": 3)"),
       "demo.json: outputs[0].strokeWidth: 3 pixels is more than a tenth of the size of the "
       "model in the picture ("},
  };
  for (const Case& c : cases) {
    const qhost::RunReport report = run(c.scene);
    for (const std::string& f : report.written)
      EXPECT_GT(std::filesystem::file_size(f), 0u) << c.what << ": " << f;
    // The loop above passes on an empty list, so this check is what proves that the run wrote
    // something.
    EXPECT_FALSE(report.written.empty()) << c.what;
    // Searching for an empty text always succeeds, so the case without warnings needs its own
    // check.
    if (c.warning.empty()) {
      // The message is built only when the check fails, so front() is not reached on an empty
      // list.
      EXPECT_TRUE(report.warnings.empty()) << c.what << ": " << report.warnings.front();
      continue;
    }
    // Joined so that the expected text may be in any of the warnings; further warnings do not fail
    // the case.
    std::string all;
    for (const std::string& w : report.warnings) all += w + "\n";
    EXPECT_NE(all.find(c.warning), std::string::npos) << c.what << ": " << all;
    // The cases share one output folder and its log is kept between runs, so a new case needs a
    // text that no earlier case logs.
    EXPECT_NE(read(dir / "out" / "host.log").find(c.warning), std::string::npos) << c.what;
  }
}

// Frames that draw nothing are counted in one warning, from the first of them.
TEST_F(DrawingWarnings, EmptyFramesOfAShotAreOneWarning) {
  // The camera sits on the orbit's center, so the orbit only turns its view: frame 1 looks at the
  // box, frame 2 after 180 degrees about x looks away from it.
  std::string scene = drawing(R"({"position": [0, 0, 5]})", kBox, kCrease);
  // The last brace closes the whole scene, so "frames" becomes a top-level key.
  scene.insert(scene.rfind('}'),
               R"(, "frames": {"count": 2, "camera": {"orbit": {"degrees": 180, "axis": [1, 0, 0],
                   "center": [0, 0, 5]}}})");
  const qhost::RunReport report = run(scene);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0],
            "demo.json: outputs[0]: lines.svg has nothing drawn in 1 frame (the first: frame 2): "
            "every geometry lies behind the camera");
}

TEST_F(DrawingWarnings, TheFramedCameraIsLogged) {
  // (The host keeps its log from run to run: the camera as written comes first.)
  run(drawing(R"({"position": [2, 2, 3]})", kBox, kCrease));
  // Must be read before the framed run, whose line would stay in the same log.
  EXPECT_EQ(read(dir / "out" / "host.log").find("framed camera"), std::string::npos);
  run(drawing(R"({"frame": true, "fov": 40})", kBox, kCrease));
  const std::string log = read(dir / "out" / "host.log");
  EXPECT_NE(log.find("demo.json: framed camera: position ["), std::string::npos) << log;
  EXPECT_NE(log.find(", fov 40, near "), std::string::npos) << log;
}

}  // namespace
}  // namespace qtest
