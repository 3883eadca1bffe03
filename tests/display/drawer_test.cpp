// The display callback: its registration, the extension check and entry points, and what an
// Execute with nothing registered changes.
#include <GL/gl.h>

#include <map>

#include "display/gl_entry.h"
#include "tests/display/display_fixture.h"

namespace qtest {
namespace {

// A name counts as present only when it equals a complete space-separated entry. A longer entry
// that starts with the name, a shorter one, and one with a letter in front are rejected, so a
// plain substring search would fail here. Doubled and trailing spaces do no harm, and a null list
// behaves like an empty one.
TEST(HasGLExtension, MatchesWholeNamesOnly) {
  struct Case {
    const char* extensions;
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"GL_ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object", true},
      {"GL_A GL_ARB_vertex_buffer_object GL_B", "GL_ARB_vertex_buffer_object", true},
      {"GL_A GL_ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object", true},
      {"GL_A GL_ARB_vertex_buffer_object ", "GL_ARB_vertex_buffer_object", true},
      {"GL_ARB_vertex_buffer_object_ext GL_B", "GL_ARB_vertex_buffer_object", false},
      {"GL_ARB_vertex_buffer GL_B", "GL_ARB_vertex_buffer_object", false},
      {"XGL_ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object", false},
      {"GL_A  GL_B", "GL_B", true},
      {"", "GL_A", false},
      {nullptr, "GL_A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extensions ? c.extensions : "(none)") + " / " + c.name);
    EXPECT_EQ(quillo::HasGLExtension(c.name, c.extensions), c.found);
  }
}

TEST_F(DrawerViewport, InitRegistersUnderThePassAndFetchesTheEntryPointsFromTheDriver) {
  EXPECT_TRUE(drawer.sequencerRegistered);
  EXPECT_EQ(drawer.flags, 0);
  EXPECT_EQ(drawer.kind, 6);
  EXPECT_EQ(drawer.viewMode, 20);
  EXPECT_EQ(drawer.owner, "QuilloPass");
  EXPECT_TRUE(quillo::glEntryPointsSet());
  EXPECT_EQ(countLog("Init Quillo GL Drawer Called"), 1u);
  EXPECT_EQ(countLog("QuilloGLDrawer_InitInstance Called"), 1u);
  for (const qhost::LogLine& l : app.logLines())
    EXPECT_EQ(l.text.find("[Quillo] Missing"), std::string::npos) << l.text;
}

// Both extensions are needed: with just one of them in the list, not even the functions of that
// one are fetched. The log line names what is missing, the buffer extension first when both are.
TEST_F(DrawerViewport, MissingExtensionsAreLoggedAndLeaveTheEntryPointsUnset) {
  const std::string line = "[Quillo] Missing OpenGL / CG extensions -";
  struct Case {
    const char* extensions;
    bool fetched;
    std::string logged;  // empty: no missing-extension line
  };
  const Case cases[] = {
      {"GL_ARB_vertex_array_object GL_ARB_vertex_buffer_object", true, ""},
      {"GL_EXT_other", false, line + " GL_ARB_vertex_buffer_object GL_ARB_vertex_array_object"},
      {"GL_ARB_vertex_buffer_object_x GL_ARB_vertex_array_object", false,
       line + " GL_ARB_vertex_buffer_object"},
      {"GL_ARB_vertex_buffer_object", false, line + " GL_ARB_vertex_array_object"},
      {"GL_ARB_vertex_array_object", false, line + " GL_ARB_vertex_buffer_object"},
      {"", false, line + " GL_ARB_vertex_buffer_object GL_ARB_vertex_array_object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions);
    // The fixture's own Init, or the case before, may have left the pointers set. Clearing them
    // first means that a pointer found below was fetched by this Init.
    quillo::clearGLEntryPointsForTesting();
    quillo::setGLExtensionsForTesting(c.extensions);
    const size_t mark = logMark();
    XSI::CRef ref = viewport->ref();
    QuilloGLDrawer_Init(ref);
    EXPECT_EQ(quillo::glEntryPointsSet(), c.fetched);
    EXPECT_EQ(quillo::glGenVertexArrays != nullptr, c.fetched);
    // One function of each extension is looked at. For the list holding just
    // GL_ARB_vertex_buffer_object, glDeleteBuffers has to stay null although its extension is
    // there.
    EXPECT_EQ(quillo::glDeleteBuffers != nullptr, c.fetched);
    const std::vector<qhost::LogLine> lines = app.logSince(mark);
    // Init logs its own line and, if something is missing, exactly one more. The assertion leaves
    // the test before lines[1] could be read from a shorter list.
    ASSERT_EQ(lines.size(), c.logged.empty() ? 1u : 2u);
    EXPECT_EQ(lines[0].text, "Init Quillo GL Drawer Called");
    if (!c.logged.empty()) {
      EXPECT_EQ(lines[1].text, c.logged);
      EXPECT_EQ(lines[1].severity, 8);
    }
  }
}

TEST_F(DrawerViewport, WithoutTheExtensionsLinesAreStillDrawnWithoutBuffers) {
  quillo::clearGLEntryPointsForTesting();
  quillo::setGLExtensionsForTesting("GL_EXT_other");
  XSI::CRef ref = viewport->ref();
  QuilloGLDrawer_Init(ref);
  ASSERT_FALSE(quillo::glEntryPointsSet());

  quillo::QLLineSet set;
  addLine(set, {{-3, -3, 0}, {3, 3, 0}});
  showLines(set);
  const size_t mark = logMark();
  EXPECT_TRUE(darkExactlyAlong(viewport->redraw(), *viewport, segmentsOf(set)));
  // Both paths should give the same picture, so the absent log line is what shows that the buffers
  // were not used.
  EXPECT_EQ(countLog(" Try to use VAOs & VBOs...", mark), 0u);
}

// The GL state an Execute could touch, by name.
std::map<std::string, std::vector<double>> glState() {
  // The names are map keys, so walking the snapshot yields them in alphabetical order, which the
  // comparison of changed names depends on.
  std::map<std::string, std::vector<double>> s;
  const std::pair<const char*, GLenum> caps[] = {
      {"blend", GL_BLEND},          {"alphaTest", GL_ALPHA_TEST},
      {"depthTest", GL_DEPTH_TEST}, {"lineSmooth", GL_LINE_SMOOTH},
      {"cullFace", GL_CULL_FACE},   {"lighting", GL_LIGHTING},
      {"texture2D", GL_TEXTURE_2D}, {"vertexArray", GL_VERTEX_ARRAY},
  };
  for (const auto& c : caps) s[c.first] = {static_cast<double>(glIsEnabled(c.second))};
  const std::pair<const char*, std::pair<GLenum, int>> values[] = {
      {"blendSrcRgb", {GL_BLEND_SRC_RGB, 1}},
      {"blendDstRgb", {GL_BLEND_DST_RGB, 1}},
      {"blendSrcAlpha", {GL_BLEND_SRC_ALPHA, 1}},
      {"blendDstAlpha", {GL_BLEND_DST_ALPHA, 1}},
      {"alphaFunc", {GL_ALPHA_TEST_FUNC, 1}},
      {"alphaRef", {GL_ALPHA_TEST_REF, 1}},
      {"depthFunc", {GL_DEPTH_FUNC, 1}},
      {"color", {GL_CURRENT_COLOR, 4}},
      {"pointSize", {GL_POINT_SIZE, 1}},
      {"lineWidth", {GL_LINE_WIDTH, 1}},
      {"matrixMode", {GL_MATRIX_MODE, 1}},
      {"modelviewDepth", {GL_MODELVIEW_STACK_DEPTH, 1}},
      {"modelview", {GL_MODELVIEW_MATRIX, 16}},
      {"projection", {GL_PROJECTION_MATRIX, 16}},
      {"arrayBuffer", {GL_ARRAY_BUFFER_BINDING, 1}},
      {"vertexArrayBinding", {GL_VERTEX_ARRAY_BINDING, 1}},
  };
  for (const auto& v : values) {
    // glGetDoublev writes as many values as the parameter has, up to 16 here, without knowing the
    // size of the buffer. The vector therefore starts at the largest size and is cut down
    // afterwards.
    std::vector<double> d(16, 0.0);
    glGetDoublev(v.second.first, d.data());
    d.resize(static_cast<size_t>(v.second.second));
    s[v.first] = d;
  }
  return s;
}

TEST_F(DrawerViewport, ExecuteWithAnEmptyRegistryChangesOnlyBlendingAndTheAlphaFunction) {
  // The frame is begun before the first snapshot, so whatever state that sets up is not put down
  // to Execute.
  viewport->beginFrame();
  const auto before = glState();
  XSI::CRef ref = viewport->ref();
  QuilloGLDrawer_Execute(ref);
  const auto after = glState();
  // An unsupported query in glState would show up here too, since GL keeps an error until it is
  // read.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::vector<std::string> changed;
  for (const auto& entry : before)
    if (after.at(entry.first) != entry.second) changed.push_back(entry.first);
  // Blending appears because it was off before the call and is on after it. alphaRef and alphaTest
  // are absent: the function changes while the test itself stays disabled.
  const std::vector<std::string> expected = {"alphaFunc",   "blend",         "blendDstAlpha",
                                             "blendDstRgb", "blendSrcAlpha", "blendSrcRgb"};
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(after.at("blend")[0], 1.0);
  EXPECT_EQ(after.at("blendSrcRgb")[0], GL_SRC_ALPHA);
  EXPECT_EQ(after.at("blendDstRgb")[0], GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(after.at("alphaFunc")[0], GL_GREATER);
  EXPECT_EQ(after.at("alphaRef")[0], 0.0);
  EXPECT_EQ(after.at("alphaTest")[0], 0.0);
  EXPECT_EQ(touchedPixels(viewport->readPixels()), 0);
}

TEST_F(DrawerViewport, ClosingTheViewportEmptiesTheRegistryAndLogs) {
  quillo::QLLineSet set;
  addLine(set, {{0, 0, 0}, {1, 1, 0}});
  showLines(set);
  showLines(set);
  const int32_t next = shapes().nextId();
  const size_t mark = logMark();
  // This is the one open viewport, so destroying it ends the instance and then the callback
  // itself, in that order.
  viewport.reset();
  EXPECT_EQ(shapes().shapeCount(), 0);
  EXPECT_EQ(shapes().head(), nullptr);
  // Emptying the registry does not restart the counter, so ids given out before the close are not
  // given out again.
  EXPECT_EQ(shapes().nextId(), next);
  const std::vector<qhost::LogLine> lines = app.logSince(mark);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "QuilloGLDrawer_TermInstance Called");
  EXPECT_EQ(lines[1].text, "QuilloGLDrawer_Term Called");
}

}  // namespace
}  // namespace qtest
