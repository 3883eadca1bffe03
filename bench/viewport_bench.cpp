// A viewport redraw of line points through the display callback (QuilloGLDrawer and the
// shape registry drawing a QLGLLine) against a bare upload and draw of the same points in
// the same offscreen context.
#include <cmath>
#include <memory>
#include <stdexcept>

#include "bench/bench_support.h"
#include "display/gl_entry.h"
#include "display/shape_manager.h"
#include "display/shapes.h"
#include "harness/display_defs.h"
#include "host/render/viewport.h"
#include "host/runtime/host_app.h"
#include "lines/line_set.h"

namespace qbench {

namespace {

constexpr uint32_t kPointsPerLine = 100;

void redraw(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  qhost::DisplayDef drawer = qtest::drawerDef();
  qhost::ViewportOptions options;
  options.width = options.height = 256;
  std::unique_ptr<qhost::Viewport> viewport;
  try {
    viewport = std::make_unique<qhost::Viewport>(std::vector<qhost::DisplayDef*>{},
                                                 std::vector<qhost::DisplayDef*>{&drawer}, options);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }

  // n points on a spiral in the view (the XY plane seen from z = 10), lines of 100 points.
  quillo::QLLineSet set;
  std::vector<float> xyz(3 * static_cast<size_t>(n));
  quillo::QLLine* line = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    if (i % kPointsPerLine == 0) {
      if (line) set.appendLine(line);
      line = set.newLine();
    }
    const float a = 0.002f * static_cast<float>(i), r = 4.0f * static_cast<float>(i) / n;
    quillo::QLLinePoint* p = set.newPoint();
    p->position = {r * std::cos(a), r * std::sin(a), 0.0f};
    xyz[3 * i] = p->position.x, xyz[3 * i + 1] = p->position.y, xyz[3 * i + 2] = 0.0f;
    line->appendPoint(p);
    ++set.pointCount;
  }
  if (line) set.appendLine(line);
  quillo::QLShapeManager& shapes = quillo::QLShapeManager::instance();
  auto* shape = new quillo::QLGLLine(&set);
  set.shapeId = static_cast<uint32_t>(shapes.GetUniqueId());
  shapes.AddShape(shape);

  auto viaCallback = [&] {
    benchmark::DoNotOptimize(viewport->redraw());
    hostApp().clearLog();
  };
  // The same frame with the points uploaded into one buffer and drawn in one call from index
  // pairs made beforehand (the segments of each line), in the state the line shape draws in
  // (smoothed lines, no depth test).
  std::vector<GLuint> pairs;
  for (uint32_t i = 1; i < n; ++i)
    if (i % kPointsPerLine != 0) pairs.insert(pairs.end(), {i - 1, i});
  auto bare = [&] {
    viewport->beginFrame();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_LINE_SMOOTH);
    GLuint vbo = 0;
    quillo::glGenBuffers(1, &vbo);
    quillo::glBindBuffer(GL_ARRAY_BUFFER, vbo);
    quillo::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(xyz.size() * sizeof(float)),
                         xyz.data(), GL_STREAM_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glColor3f(0, 0, 0);
    glDrawElements(GL_LINES, static_cast<GLsizei>(pairs.size()), GL_UNSIGNED_INT, pairs.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_LINE_SMOOTH);
    quillo::glBindBuffer(GL_ARRAY_BUFFER, 0);
    quillo::glDeleteBuffers(1, &vbo);
    benchmark::DoNotOptimize(viewport->readPixels());
  };
  viewport->makeCurrent();
  if (!quillo::glEntryPointsSet()) {
    shapes.RemoveShape(static_cast<int32_t>(set.shapeId));
    state.SkipWithError("the context offers no buffer objects");
    return;
  }
  runAgainstFloor(state, n, viaCallback, bare);
  shapes.RemoveShape(static_cast<int32_t>(set.shapeId));
}

}  // namespace

void registerViewport() {
  for (int64_t n : {10000, 100000})
    benchmark::RegisterBenchmark("viewport_redraw", redraw)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace qbench
