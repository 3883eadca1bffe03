/*
 * Renders two meshes, one of them selected, and a line shape through a pass and a drawer, and
 * writes the result as a picture. It then times redraws of large line sets, with the GL entry
 * points loaded and with them cleared, and prints the averages for reading.
 */
#include "host/mesh_gen.h"
#include "tests/display/display_fixture.h"
#include <chrono>
#include "display/gl_entry.h"
#include <cstdio>
namespace qtest {
TEST(Tmp, Pic) {
  qhost::HostApp app;
  quillo::QLShapeManager::instance().ClearShapes();
  qhost::DisplayDef pass = passDef(), drawer = drawerDef();
  qhost::ViewportOptions o; o.width = 320; o.height = 240; o.camera.aspect = 320.0/240; o.camera.position[0]=5;o.camera.position[1]=4;o.camera.position[2]=8;
  qhost::Viewport v({&pass}, {&drawer}, o);
  auto& s = v.addMesh("s", std::make_shared<qhost::Mesh>(qhost::makeUVSphere(2, 16, 8)));
  v.addMesh("b", std::make_shared<qhost::Mesh>(qhost::translated(qhost::makeBox(2,2,2), -3.5, 0, 0)));
  app.selected().push_back(&s);
  quillo::QLLineSet set;
  addLine(set, {{-4,3,0},{-1,3,0}}); addLine(set, {{1,-3,0},{4,-3,0},{4,-1,2}});
  auto* shape = new quillo::QLGLLine(&set); quillo::QLShapeManager::instance().AddShape(shape);
  qhost::writePng("/tmp/gltry/pic.png", v.redraw());
  app.selected().clear();
  // perf
  for (int lines : {1000, 50000}) {
    // Keeps the total at 100000 points: 1000 lines get 100 points each, 50000 lines get 2.
    quillo::QLLineSet big; int per = 100000 / lines;
    for (int l = 0; l < lines; ++l) { std::vector<Vec3> pts; for (int i = 0; i < per; ++i) pts.push_back({-5 + 10.0*i/per, -4 + 8.0*l/lines, 0}); addLine(big, pts); }
    shape->lineSet = &big;
    // An untimed redraw first, so that work done only once for a new set stays out of the average
    // of five.
    v.redraw();
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 5; ++k) v.redraw();
    auto t1 = std::chrono::steady_clock::now();
    std::printf("lines %d: %.2f ms per redraw\n", lines, std::chrono::duration<double, std::milli>(t1 - t0).count() / 5);
    quillo::clearGLEntryPointsForTesting();
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 5; ++k) v.redraw();
    t1 = std::chrono::steady_clock::now();
    std::printf("immediate lines %d: %.2f ms per redraw\n", lines, std::chrono::duration<double, std::milli>(t1 - t0).count() / 5);
    // Loads the entry points again, so that the next line count starts with them.
    quillo::fetchGLEntryPoints();
  }
  shape->lineSet = &set;
}
}
