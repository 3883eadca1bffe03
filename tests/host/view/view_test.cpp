// The live view: its pictures against the SVG a run of its scene file writes, requests it
// refuses, the checks of its server (host, origin, sizes, paths) and its stop on a signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"
#include "host/scene/scene_runner.h"
#include "host/view/live_view.h"
#include "host/view/view_server.h"
#include "support/scratch_dir.h"

// Tests the view at three levels: LiveView called directly, ViewServer asked over HTTP on a thread
// of this process, and the quillo-host program run as a child. The reference for a picture is
// runSvg(), which saves the scene file that the view gives for a request, loads and runs it, and
// reads the SVG back. ViewTest owns the host, the plugin and a scratch directory; ServerTest adds
// a view and a server, which have to be taken down in the reverse order. The child process gets
// its environment from this variable.
extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

// A box and a sphere passing through it, on an open floor; with `frames`, three frames that
// orbit the camera and move the pair.
std::string sceneText(bool frames) {
  // Tests below expect values set here: the width of 320, the Crease of 40, the fov of 45, the
  // four lines in this order and the file name lines.svg. A change to one of them has to be made
  // there as well.
  Json scene = Json::parse(R"({
    "camera": {"position": [3, 2, 4], "target": [0, 0, 0], "fov": 45, "near": 0.1, "far": 50},
    "geometries": [
      {"name": "shapes", "merge": [
        {"box": {"size": 1, "divisions": 3}},
        {"sphere": {"radius": 0.5, "segments": 24, "rings": 12}, "translate": [0.6, 0.3, 0.2]}]},
      {"name": "floor", "grid": {"size": 3, "divisions": 2}, "translate": [0, -0.5, 0]}
    ],
    "nodes": [
      {"name": "shapesData", "type": "QuilloGetData", "values": {"Geometry": "shapes"}},
      {"name": "floorData", "type": "QuilloGetData", "values": {"Geometry": "floor"}},
      {"name": "outline", "type": "QuilloSilhouette", "values": {"ViewPoint": "camera"}},
      {"name": "crease", "type": "QuilloCrease", "values": {"Crease": 40}},
      {"name": "edge", "type": "QuilloBoundary"},
      {"name": "cut", "type": "QuilloIntersection"}
    ],
    "connections": [
      {"from": "shapesData", "to": "outline.QuilloData"},
      {"from": "shapesData", "to": "crease.QuilloData"},
      {"from": "floorData", "to": "edge.QuilloData"},
      {"from": "shapesData", "to": "cut.QuilloData"}
    ],
    "outputs": [{"type": "svg", "file": "lines.svg", "width": 320, "height": 240,
                 "lines": ["outline", "crease", "edge", "cut"]}]
  })");
  // Three frames, which requests number from 1: frame 3 is the last, and 0 and 4 are refused.
  if (frames)
    scene["frames"] = Json::parse(R"({"count": 3, "camera": {"orbit": {"degrees": 40}},
        "geometries": {"shapes": {"translate": [0, 0.3, 0], "rotate": {"degrees": 30}}}})");
  return scene.dump(2);
}

class ViewTest : public ::testing::Test {
 protected:
  // A new directory for each test, so the files of one run are not found by another test.
  void SetUp() override { dir = qtest::makeScratchDir("view"); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Hands over the parsed scene; no shapes.json is written here. The name still matters, since the
  // scene file offered for download is called shapes_view.json after it.
  std::unique_ptr<qhost::LiveView> makeView(bool frames) {
    return std::make_unique<qhost::LiveView>(Json::parse(sceneText(frames)), "shapes.json",
                                             dir.string(), app, plugin);
  }

  // The SVG a run of `sceneFile` writes.
  std::string runSvg(const Json& sceneFile, const std::string& name) {
    // The name serves twice, for the scene file and for the output directory beside it. Calls
    // within one test need different names, or they overwrite each other's files.
    const std::string path = (dir / (name + ".json")).string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // loadScene opens it.
    std::ofstream(path) << sceneFile.dump(2);
    const qhost::Scene scene = qhost::loadScene(path, plugin.registration());
    qhost::RunOptions options;
    options.outDir = (dir / name).string();
    qhost::runScene(scene, app, plugin, options);
    // Read as binary to keep the bytes as they were written. The name carries no frame number, so
    // the scene file has to describe a single picture. If the file is absent the result is an
    // empty string, which then differs from the picture.
    std::ifstream f(dir / name / "lines.svg", std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Declared before the plugin, which is constructed with it; members are destroyed in reverse, so
  // the plugin goes first.
  qhost::HostApp app;
  qhost::Plugin plugin{app, QUILLO_PLUGIN_PATH};
  std::filesystem::path dir;
};

// Pictures drawn one after another (the graph keeping its state between them), each the SVG
// that a run of its scene file writes, byte for byte.
TEST_F(ViewTest, PicturesAreWhatARunOfTheirSceneFileWrites) {
  struct Step {
    // Chooses between the two views of the test: the one with frames or the one without.
    bool frames;
    const char* request;
  };
  // The order counts: the views keep their state from step to step, and a picture has to differ
  // from the one just before it. The frames are asked for as 2, 3, 1, 2 so that a view also goes
  // back in time.
  const Step steps[] = {
      {false, R"({})"},
      {false, R"({"camera": {"position": [2.5, 2.6, 4.2], "target": [0.1, 0, 0]}})"},
      {false, R"({"camera": {"position": [-3, 1, 4], "target": [0, 0, 0], "up": [0, 1, 0]},
                  "hidden": "dashed", "values": {"crease.Crease": 20.5}})"},
      {false,
       R"({"camera": {"position": [-3, 1, 4.5]}, "lines": ["crease.QuilloLine", "cut.QuilloLine"],
                  "hidden": "show", "values": {"crease.Crease": 60, "outline.SmoothSilhouette": false}})"},
      {false, R"({"values": {"shapesData.CameraCulling": true, "crease.Extend": 0.2}})"},
      {true, R"({"frame": 2})"},
      {true, R"({"frame": 3, "camera": {"position": [1, 3, 4], "target": [0, 0.2, 0]}})"},
      {true, R"({"frame": 1})"},
      {true, R"({"frame": 2, "values": {"crease.Crease": 35}})"},
      // Culled points keep the normals they last had: a frame seen after others still draws
      // what a run of that frame alone draws.
      {true, R"({"frame": 3, "values": {"shapesData.CameraCulling": true}})"},
      {true,
       R"({"frame": 1, "camera": {"position": [0.8, 0.5, 1.5]}, "values": {"shapesData.CameraCulling": true}})"},
      {true,
       R"({"frame": 3, "camera": {"position": [0.9, 0.6, 1.4]}, "values": {"shapesData.CameraCulling": true}})"},
  };
  // Both views live through the whole loop. A new view per step would hide whatever an earlier
  // picture leaves behind.
  std::unique_ptr<qhost::LiveView> still = makeView(false), moving = makeView(true);
  std::string last;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].request);
    qhost::LiveView& view = steps[i].frames ? *moving : *still;
    const Json request = Json::parse(steps[i].request);
    const Json picture = view.picture(request);
    const std::string svg = picture["svg"].get<std::string>();
    // A request ignored by both picture() and sceneFile() would still pass the comparison below;
    // this catches it.
    EXPECT_NE(svg, last) << "the picture did not change";
    EXPECT_NE(svg.find("<path"), std::string::npos);
    // Both sides come from the same request: the view draws it with the state it has, while the
    // run starts from the scene file written for it. The step number keeps the files of the runs
    // apart.
    EXPECT_EQ(svg, runSvg(view.sceneFile(request), "step" + std::to_string(i)));
    last = svg;
  }
}

TEST_F(ViewTest, DescribesLinesControlsAndFrames) {
  // The view is a temporary that is gone after this line, so the description is held by value.
  const Json d = makeView(true)->describe();
  EXPECT_EQ(d["width"], 320);
  EXPECT_EQ(d["frames"], 3);
  EXPECT_EQ(d["hidden"], "remove");
  ASSERT_EQ(d["lines"].size(), 4u);
  EXPECT_EQ(d["lines"][0]["label"], "outline.QuilloLine");
  std::map<std::string, Json> controls;
  // Keyed by "node.input", so the checks do not depend on the order of the controls.
  for (const Json& c : d["controls"]) controls[c["key"].get<std::string>()] = c;
  // The value comes from the scene, the limits below from the range of the port. A missing control
  // would be added as an empty entry by operator[] and fail the comparison.
  EXPECT_EQ(controls["crease.Crease"]["value"], 40.0);
  EXPECT_EQ(controls["crease.Crease"]["min"], 0.0);
  EXPECT_EQ(controls["crease.Crease"]["max"], 180.0);
  EXPECT_EQ(controls["outline.SmoothSilhouette"]["kind"], "boolean");
  // Inputs the camera feeds, inputs without effect and vector inputs are no controls.
  for (const char* key : {"shapesData.CameraFov", "crease.BreakAngle", "outline.ViewPoint",
                          "outline.OGLDraw", "shapesData.UseOctree"})
    EXPECT_EQ(controls.count(key), 0u) << key;
}

TEST_F(ViewTest, RefusesRequestsItCannotTakeNamingTheEntry) {
  struct Case {
    const char* request;
    // May stand anywhere in the error text.
    const char* message;
  };
  // Frames 0 and 4 lie just outside the three that exist. A Crease of 500 is refused here because
  // it lies outside 0 to 180, whereas a scene run takes such a value with a warning. The names
  // without a control, such as crease.BreakAngle, are refused as unknown even though the node has
  // that input.
  const Case cases[] = {
      {R"({"frame": 0})", "request: frame:"},
      {R"({"frame": 4})", "request: frame:"},
      {R"({"camera": {"fov": 200}})", "request: camera: fov must lie between 0 and 180"},
      {R"({"camera": {"position": [0, 0, 0], "target": [0, 0, 0]}})", "request: camera:"},
      {R"({"camera": {"position": [1, 2]}})", "request: camera.position:"},
      {R"({"camera": {"near": 5, "far": 1}})", "far must lie beyond near"},
      {R"({"values": {"crease.Crease": "steep"}})",
       "request: values.crease.Crease: expected a number"},
      {R"({"values": {"crease.Crease": 500}})", "request: values.crease.Crease: 500 lies outside"},
      {R"({"values": {"crease.BreakAngle": 10}})",
       "no value of the view is named \"crease.BreakAngle\""},
      {R"({"values": {"nobody.Crease": 1}})", "no value of the view is named"},
      {R"({"values": {"outline.SmoothSilhouette": 3}})",
       "request: values.outline.SmoothSilhouette:"},
      {R"({"lines": ["ribbons.QuilloLine"]})", "the picture draws no lines \"ribbons.QuilloLine\""},
      {R"({"hidden": "faded"})", "unknown way to draw hidden lines \"faded\""},
      {R"({"zoom": 2})", "request: "},
      {R"([1, 2])", "request"},
  };
  // One view takes all the refusals, so that the picture drawn after the loop shows they left it
  // usable.
  std::unique_ptr<qhost::LiveView> view = makeView(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    try {
      view->picture(Json::parse(c.request));
      // Reached when picture() returned without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const qhost::ViewRequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Still drawing after all of them.
  EXPECT_FALSE(view->picture(Json::object())["svg"].get<std::string>().empty());
  // A scene file draws some lines.
  EXPECT_THROW(view->sceneFile(Json::parse(R"({"lines": []})")), qhost::ViewRequestError);
}

// A view server on a free port of 127.0.0.1, answering on a thread of its own until the test
// ends (also when it fails).
class ServerTest : public ViewTest {
 protected:
  // The order is fixed: the base makes the directory, the view is built on it, and the server is
  // built on the view before its thread starts.
  void SetUp() override {
    ViewTest::SetUp();
    view = makeView(false);
    // Port 0 lets the system choose a free port, so tests can run side by side; the number is read
    // back from port().
    server = std::make_unique<qhost::ViewServer>(*view, 0);
    // run() does not return until the server stops, hence the thread. The future has to be kept:
    // one returned by std::async waits in its destructor, so dropping it here would block.
    running = std::async(std::launch::async, [this] { return server->run(); });
    // Up to 200 waits of 10 ms, 2 seconds in all, so that no test connects before the server
    // listens.
    for (int i = 0; i < 200 && !server->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(server->running());
  }
  // Stop, wait, then destroy: the thread is inside run() of this server, so the server has to
  // outlast it, and the view has to outlast the server. The base removes the directory last.
  void TearDown() override {
    server->stop();
    // The future is not valid if SetUp failed before starting the thread.
    if (running.valid()) running.wait_for(std::chrono::seconds(10));
    server.reset();
    view.reset();
    ViewTest::TearDown();
  }
  // A new client per call, so requests sent from several threads do not share a connection. The
  // long read timeout covers the drawing, which happens before the answer.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(30);
    return c;
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

  std::unique_ptr<qhost::LiveView> view;
  std::unique_ptr<qhost::ViewServer> server;
  // Declared last and so destroyed first: should TearDown be cut short, its destructor waits for
  // the thread while the server still exists.
  std::future<bool> running;
};

TEST_F(ServerTest, ServesItsPageAndNothingElse) {
  httplib::Client c = client();
  struct Case {
    const char* path;
    int status;
    // The start of the content type, since a character set may follow; nullptr leaves it
    // unchecked.
    const char* type;
  };
  // The paths that climb out of the root come plain, percent-encoded, behind a real page and with
  // a double slash, because each form takes another way through the decoding of a path. They get
  // the same 404 as an unknown page.
  const Case cases[] = {
      {"/", 200, "text/html"},
      {"/view.js", 200, "text/javascript"},
      {"/view.css", 200, "text/css"},
      {"/api/scene", 200, "application/json"},
      {"/index.html", 404, nullptr},
      {"/../../etc/passwd", 404, nullptr},
      {"/%2e%2e/%2e%2e/etc/passwd", 404, nullptr},
      {"/view.js/../../CMakeLists.txt", 404, nullptr},
      {"//etc/passwd", 404, nullptr},
      {"/api/picture", 404, nullptr},  // POST only
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    auto r = c.Get(k.path);
    // True when an answer arrived at all; its status is a separate check.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    if (k.type) {
      EXPECT_EQ(r->get_header_value("Content-Type").rfind(k.type, 0), 0u);
    }
    // Checked outside the branch above, so the 404 answers need this header too.
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  auto page = c.Get("/");
  EXPECT_NE(page->body.find("/view.js"), std::string::npos);
  // The policy admits the server's own address, which is where the page's script /view.js comes
  // from.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
}

TEST_F(ServerTest, AnswersOnlyItsOwnHostAndOrigin) {
  const std::string port = std::to_string(server->port());
  struct Case {
    // An empty origin means that the header is not sent.
    std::string host, origin;
    int status;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, "", 200},
      {"localhost:" + port, "http://localhost:" + port, 200},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
      {"attacker.example:" + port, "", 403},  // a name of another site resolved to 127.0.0.1
      {"127.0.0.1", "", 403},
      {"127.0.0.1:1", "", 403},
      {"127.0.0.1:" + port, "http://attacker.example", 403},
      {"127.0.0.1:" + port, "null", 403},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 403},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port + ".attacker.example", 403},
  };
  httplib::Client c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host + " " + k.origin);
    httplib::Headers headers = {{"Host", k.host}};
    if (!k.origin.empty()) headers.emplace("Origin", k.origin);
    auto get = c.Get("/api/scene", headers);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, k.status);
    // An empty object is a valid request for the scene as it stands, so with an accepted host and
    // origin the answer is 200.
    auto post = c.Post("/api/picture", headers, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, k.status);
    // The refusal has to come as a JSON error and without a picture in it.
    if (k.status == 403) {
      EXPECT_EQ(post->body.find("<svg"), std::string::npos);
      EXPECT_NE(post->body.find("\"error\""), std::string::npos);
    }
  }
}

TEST_F(ServerTest, RefusesBadRequestsWithTheirStatus) {
  httplib::Client c = client();
  // The right origin, so that a refusal below comes from the request and not from the origin
  // check.
  const httplib::Headers own = {{"Origin", origin()}};
  struct Case {
    const char* path;
    std::string body;
    const char* type;
    int status;
    const char* message;
  };
  // The first row has a valid body and fails by its type alone. The padded one holds the limit
  // plus 11 bytes of JSON around it, so it exceeds the limit by little. The repeated key has to be
  // found in the text, as a parsed object no longer shows it.
  const std::vector<Case> cases = {
      {"/api/picture", "{}", "text/plain", 415, "application/json"},
      {"/api/picture", "{\"frame\": ", "application/json", 400, "request"},
      {"/api/picture", "{\"values\": {\"crease.Crease\": \"x\"}}", "application/json", 400,
       "request: values.crease.Crease: expected a number"},
      {"/api/picture", "{\"frame\": 1, \"frame\": 1}", "application/json", 400, "given twice"},
      {"/api/picture", std::string(300, '[') + std::string(300, ']'), "application/json", 400,
       "request"},
      {"/api/picture", "{\"pad\": \"" + std::string(qhost::kMaxViewRequestBytes, 'x') + "\"}",
       "application/json", 413, nullptr},
      {"/api/scene-file", "{\"lines\": []}", "application/json", 400, "at least one"},
      {"/api/frame-all", "{\"camera\": {\"fov\": -1}}", "application/json", 400, "fov"},
  };
  for (const Case& k : cases) {
    // The start of the body is enough here; the padded one would fill the log.
    SCOPED_TRACE(std::string(k.path) + " " + k.body.substr(0, 60));
    auto r = c.Post(k.path, own, k.body, k.type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    if (k.message) {
      EXPECT_NE(r->body.find(k.message), std::string::npos) << r->body;
    }
  }
  // The path exists but does not take this method, hence 405, where a GET of it is answered 404.
  auto del = c.Delete("/api/picture", own);
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 405);
  // And it still draws.
  auto r = c.Post("/api/picture", own, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServerTest, DrawsAndGivesTheSceneFileOfThePicture) {
  httplib::Client c = client();
  // As a browser asks: the answer still comes uncompressed (compressing it takes longer than
  // drawing it).
  const httplib::Headers own = {{"Origin", origin()}, {"Accept-Encoding", "br, gzip, deflate"}};
  // The same request goes to three addresses, so the picture, the scene file and the framed camera
  // can be compared.
  const std::string request = R"({"camera": {"position": [2, 3, 4]}, "hidden": "dashed"})";
  auto picture = c.Post("/api/picture", own, request, "application/json");
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->status, 200);
  EXPECT_FALSE(picture->has_header("Content-Encoding"));
  const Json answer = Json::parse(picture->body);
  EXPECT_EQ(answer["camera"]["position"], Json::parse("[2.0, 3.0, 4.0]"));
  for (const char* t : {"evaluate", "visibility", "draw"}) EXPECT_GE(answer["times"][t], 0.0);
  auto file = c.Post("/api/scene-file", own, request, "application/json");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->status, 200);
  EXPECT_NE(file->get_header_value("Content-Disposition").find("shapes_view.json"),
            std::string::npos);
  // Closes the circle: the scene file as downloaded, run on its own, gives the SVG that was served
  // for the same request.
  EXPECT_EQ(answer["svg"].get<std::string>(), runSvg(Json::parse(file->body), "served"));
  auto framed = c.Post("/api/frame-all", own, request, "application/json");
  ASSERT_TRUE(framed);
  ASSERT_EQ(framed->status, 200);
  // The request gives a position but no fov, so the 45 of the scene has to come through.
  EXPECT_EQ(Json::parse(framed->body)["fov"], 45.0);
}

// Requests sent together: each is drawn or answered 409 (a newer one came while it waited),
// one at a time, and the newest of those that waited is drawn.
TEST_F(ServerTest, PictureRequestsSentTogetherDoNotQueueUp) {
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [this, i] {
      // Made inside the thread, so the eight requests travel on connections of their own.
      httplib::Client c = client();
      // The camera moves from z = 4.0 to 4.7 in steps of 0.1, so no two requests ask for the same
      // picture.
      const std::string body =
          R"({"camera": {"position": [3, 2, )" + std::to_string(4 + 0.1 * i) + "]}}";
      auto r = c.Post("/api/picture", {{"Origin", origin()}}, body, "application/json");
      // No answer at all becomes -1, which the check of the statuses below rejects.
      return r ? r->status : -1;
    }));
  int drawn = 0;
  for (auto& a : answers) {
    const int status = a.get();
    EXPECT_TRUE(status == 200 || status == 409) << status;
    drawn += status == 200;
  }
  // The number drawn depends on how the threads fall: spaced apart all eight may be drawn, close
  // together fewer.
  EXPECT_GE(drawn, 1);
}

// `quillo-host view` of a scene file or of model files prints its address, answers there, and
// stops with status 0 on SIGTERM and on Ctrl-C (SIGINT).
TEST_F(ViewTest, CommandStopsCleanlyOnASignal) {
  const std::string scene = (dir / "shapes.json").string();
  std::ofstream(scene) << sceneText(false);
  const std::string meshes = std::string(QUILLO_SOURCE_DIR) + "/examples/meshes/";
  struct Case {
    int sig;
    std::vector<std::string> files;
    // The labels of the lines that the program has to describe, in this order.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {SIGTERM,
       {scene},
       {"outline.QuilloLine", "crease.QuilloLine", "edge.QuilloLine", "cut.QuilloLine"}},
      // The standard line-art graph of two models.
      {SIGINT,
       {meshes + "crane_arm.gltf", meshes + "torus.obj"},
       {"silhouette.QuilloLine", "crease.QuilloLine", "boundary.QuilloLine",
        "intersection.QuilloLine"}},
  };
  for (const Case& k : cases) {
    const int sig = k.sig;
    SCOPED_TRACE(sig);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe, which is how the test learns the port.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {QUILLO_HOST_PATH, "view", "--plugin", QUILLO_PLUGIN_PATH};
    args.insert(args.end(), k.files.begin(), k.files.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QUILLO_HOST_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end open, read would not report the end when the child exits
    // before printing its address.
    close(out[1]);
    // Whatever happens below, the program does not outlive the test.
    struct Reaper {
      // Set to 0 once the process has been collected, which leaves just the pipe to close.
      pid_t pid;
      int fd;
      // Also runs when an ASSERT leaves the test early. A waitpid of 0 means that the child is
      // still running; it is then killed and waited for, so that no zombie stays.
      ~Reaper() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
        close(fd);
      }
    } reaper{pid, out[0]};

    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A read from a pipe may bring part of a line, so the pieces are joined until the line break
    // comes, for at most 30 seconds.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      // Waits 200 ms at a time, so the deadline is looked at again even when the child prints
      // nothing.
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      // The child closed its output or the read failed; the check after the loop then shows what
      // had arrived.
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    const int port = std::stoi(line.substr(17));
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30);
    auto r = c.Post("/api/picture", "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto described = c.Get("/api/scene");
    ASSERT_TRUE(described);
    std::vector<std::string> lines;
    const Json description = Json::parse(described->body);
    for (const Json& l : description["lines"]) lines.push_back(l["label"]);
    EXPECT_EQ(lines, k.lines);

    ASSERT_EQ(kill(pid, sig), 0);
    int status = -1;
    pid_t done = 0;
    // 100 tries 100 ms apart. A plain waitpid would hang the test if the program ignored the
    // signal.
    for (int i = 0; i < 100 && done == 0; ++i) {
      done = waitpid(pid, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // On failure done is still 0 and the reaper keeps the pid, so the child is killed on the way
    // out.
    ASSERT_EQ(done, pid) << "still running 10 s after the signal";
    // The child has been collected and the system may give its number to another process, so the
    // reaper must not touch it.
    reaper.pid = 0;
    // Tells a program that handled the signal and returned from one that the signal ended, which
    // is what SIGTERM and SIGINT do by default.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
