// Drawing of the viewport shapes.
#include "display/shapes.h"

#include <algorithm>
#include <vector>

#include "display/gl_entry.h"
#include "lines/line_set.h"
#include "plugin/sdk.h"
#include "scene/geometry.h"

namespace quillo {
namespace {

void logLine(const XSI::CString& text) {
  XSI::Application().LogMessage(text, 8);
}
XSI::CString decimal(size_t v) {
  return XSI::CValue(static_cast<int>(v)).GetAsText();
}

// The points of one draw, uploaded once, and the segments of every line as pairs of indices
// into them. Each line contributes its own consecutive pairs and nothing joins one line to
// the next: with lines of 3 and 2 points, segments = {0, 1, 1, 2, 3, 4}. One GL_LINES draw of
// these pairs gives the same pixels as one line strip per line, in a single call however many
// lines the set holds.
struct LineBatch {
  std::vector<float> xyz;  // x y z of point i at 3i, points in set order
  std::vector<GLuint> segments;
};

void fillBatch(const QLLineSet& set, int32_t pointCount, LineBatch& batch) {
  batch.xyz.resize(3 * static_cast<size_t>(pointCount));
  batch.segments.resize(2 * static_cast<size_t>(std::max(pointCount - 1, 0)));
  float* out = batch.xyz.data();
  GLuint* pair = batch.segments.data();
  GLuint first = 0;
  for (const QLLine* line : set.lines) {
    const GLuint count = line->points.size();
    for (const QLLinePoint* p : line->points) {
      out[0] = p->position.x, out[1] = p->position.y, out[2] = p->position.z;
      out += 3;
    }
    for (GLuint i = 1; i < count; ++i, pair += 2) pair[0] = first + i - 1, pair[1] = first + i;
    first += count;
  }
  batch.segments.resize(static_cast<size_t>(pair - batch.segments.data()));
}

void drawThroughBuffers(const LineBatch& batch) {
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.xyz.size() * sizeof(float)),
               batch.xyz.data(), GL_STREAM_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindVertexArray(vao);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  // A fresh vertex array object has no element buffer, so the pairs are read from memory.
  if (!batch.segments.empty())
    glDrawElements(GL_LINES, static_cast<GLsizei>(batch.segments.size()), GL_UNSIGNED_INT,
                   batch.segments.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

// Without the buffer entry points: the same segments in immediate mode, which no buffer
// binding left by the host can redirect.
void drawImmediate(const LineBatch& batch) {
  if (batch.segments.empty()) return;
  glBegin(GL_LINES);
  for (GLuint i : batch.segments) glVertex3fv(batch.xyz.data() + 3 * static_cast<size_t>(i));
  glEnd();
}

void drawTreeNode(const QLKDTreeNode& node, const QLGeometry& geometry) {
  XSI::MATH::CRandom random(0);
  logLine("Drawing GL KDTree...");
  if (!node.left && !node.right) {
    logLine(XSI::CString("Leaf Node have ") + decimal(node.pointIndices.size()) + " Points Inside");
    const float grey = static_cast<float>(random.GetNext() * (1.0 / 1073741824.0));
    glBegin(GL_POINTS);
    glColor3f(grey, grey, grey);
    const size_t count = std::min<size_t>(geometry.pointCount, geometry.points.size());
    for (size_t i = 0; i < count; ++i) {
      const QLVector3& p = geometry.points[i]->position;
      glVertex3f(p.x, p.y, p.z);
    }
    glEnd();

    const float x0 = node.boxMin.x, y0 = node.boxMin.y, z0 = node.boxMin.z;
    const float x1 = node.boxMax.x, y1 = node.boxMax.y, z1 = node.boxMax.z;
    const float faces[24][3] = {
        {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},  //
        {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0},  //
        {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1},  //
        {x0, y1, z0}, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0},  //
        {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0},  //
        {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0},
    };
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 0.0f, 0.0f, 0.1f);
    for (const float* v : faces) glVertex3fv(v);
    glEnd();
  }
  if (node.left) drawTreeNode(*node.left, geometry);
  if (node.right) drawTreeNode(*node.right, geometry);
}

}  // namespace

void QLGLLine::Draw() {
  logLine(" GL Line Draw Funcxtion Called...");
  if (!lineSet) {
    logLine("OGL Line is invalid...");
    return;
  }
  glColor3f(0.0f, 0.0f, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_LINE_SMOOTH);
  glPointSize(32.0f);
  glColor3f(0.0f, 0.0f, 0.0f);

  const int32_t n = lineSet->countPoints();
  LineBatch batch;
  fillBatch(*lineSet, n, batch);
  if (n > 0) {
    if (glEntryPointsSet()) {
      logLine(" Try to use VAOs & VBOs...");
      drawThroughBuffers(batch);
    } else {
      drawImmediate(batch);
    }
  }

  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1.0f);
}

void QLGLKDTree::Draw() {
  logLine("QLGLKDTree Draw Called...");
  if (geometry && geometry->kdTreeRoot) drawTreeNode(*geometry->kdTreeRoot, *geometry);
}

}  // namespace quillo
