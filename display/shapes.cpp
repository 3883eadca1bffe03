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

void logLine(const XSI::CString& text) { XSI::Application().LogMessage(text, 8); }
XSI::CString decimal(size_t v) { return XSI::CValue(static_cast<int>(v)).GetAsText(); }

// The points of one draw, uploaded once: positions x y z of every point in set order, and each
// line's range in them. With lines of 3 and 2 points, strips = {{0, 3}, {3, 2}}.
struct StripBatch {
  struct Strip {
    GLint first;
    GLsizei count;
  };
  std::vector<float> xyz;
  std::vector<Strip> strips;
};

void fillBatch(const QLLineSet& set, int32_t pointCount, StripBatch& batch) {
  batch.xyz.resize(3 * static_cast<size_t>(pointCount));
  batch.strips.reserve(set.lines.size());
  float* out = batch.xyz.data();
  GLint first = 0;
  for (const QLLine* line : set.lines) {
    const GLsizei count = static_cast<GLsizei>(line->points.size());
    for (const QLLinePoint* p : line->points) {
      out[0] = p->position.x, out[1] = p->position.y, out[2] = p->position.z;
      out += 3;
    }
    // A strip of one vertex draws nothing.
    if (count > 1) batch.strips.push_back({first, count});
    first += count;
  }
}

// One strip per line from the vertex array in use, so that no stroke joins two lines.
void drawStrips(const StripBatch& batch) {
  for (const StripBatch::Strip& s : batch.strips) glDrawArrays(GL_LINE_STRIP, s.first, s.count);
}

void drawThroughBuffers(const StripBatch& batch) {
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
  drawStrips(batch);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

// Without the buffer entry points: the same strips in immediate mode, which no buffer binding
// left by the host can redirect.
void drawImmediate(const StripBatch& batch) {
  for (const StripBatch::Strip& s : batch.strips) {
    glBegin(GL_LINE_STRIP);
    const float* p = batch.xyz.data() + 3 * static_cast<size_t>(s.first);
    for (GLsizei i = 0; i < s.count; ++i, p += 3) glVertex3fv(p);
    glEnd();
  }
}

void drawTreeNode(const QLKDTreeNode& node, const QLGeometry& geometry) {
  XSI::MATH::CRandom random(0);
  logLine("Drawing GL KDTree...");
  if (!node.left && !node.right) {
    logLine(XSI::CString("Leaf Node have ") + decimal(node.pointIndices.size()) +
            " Points Inside");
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
  StripBatch batch;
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
