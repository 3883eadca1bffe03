// Drawing of the viewport shapes.
#include "display/shapes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/line_pieces.h"
#include "display/gl_entry.h"
#include "frame/log.h"
#include "lines/line_set.h"
#include "scene/geometry.h"

namespace quillo {
namespace {

// Draws line sets and spatial trees with fixed-function OpenGL. For a line set, the points of each
// line are joined into a polyline in one shared vertex array, and a strip records its range. The
// strips are then drawn from a temporary buffer when the entry points are set, or vertex by vertex
// otherwise. A tree is walked recursively and draws only at its leaves.
void logLine(const std::string& text) {
  logMessage(text, LogSeverity::Info);
}
std::string decimal(size_t v) {
  return std::to_string(static_cast<int>(v));
}

// The polylines of one draw (base/line_pieces.h), uploaded once: the vertices of every line
// one after the other, and per line its first vertex, its vertex count and whether it closes.
// With lines of 3 and 2 points drawn through their positions, xyz holds 5 vertices and
// strips = {{0, 3, false}, {3, 2, false}}.
struct LineBatch {
  struct Strip {
    // Counted in vertices, not floats, as glDrawArrays expects.
    GLint first;
    GLsizei count;
    bool closed;
  };
  std::vector<float> xyz;  // x y z per vertex
  std::vector<Strip> strips;
  std::vector<float> positions, directions, lengths;  // one line's points, reused
  LineJoiner joiner;
};

// Appends without clearing xyz or strips, so it expects a fresh batch.
void fillBatch(const QLLineSet& set, LineBatch& batch) {
  for (const QLLine* line : set.lines) {
    batch.positions.clear(), batch.directions.clear(), batch.lengths.clear();
    for (const QLLinePoint* p : line->points) {
      batch.positions.insert(batch.positions.end(), {p->position.x, p->position.y, p->position.z});
      batch.directions.insert(batch.directions.end(),
                              {p->direction.x, p->direction.y, p->direction.z});
      batch.lengths.push_back(p->length);
    }
    // Must be read before the joiner extends xyz. With 9 floats already there, first is 3; if the
    // joiner appends 6 more, count is 15 / 3 - 3 = 2.
    const GLint first = static_cast<GLint>(batch.xyz.size() / 3);
    const bool closed =
        batch.joiner.append(batch.positions.data(), batch.directions.data(), batch.lengths.data(),
                            batch.lengths.size(), line->closed, batch.xyz);
    const GLsizei count = static_cast<GLsizei>(batch.xyz.size() / 3) - first;
    // A dot has no stroke to draw.
    if (count > 1) batch.strips.push_back({first, count, closed});
  }
}

GLenum stripMode(const LineBatch::Strip& strip) {
  return strip.closed ? GL_LINE_LOOP : GL_LINE_STRIP;
}

void drawThroughBuffers(const LineBatch& batch) {
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  // Bound first, so that the array enable and the pointer below are recorded in this object and
  // not in the host's vertex array state.
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.xyz.size() * sizeof(float)),
               batch.xyz.data(), GL_STREAM_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindVertexArray(vao);
  // With a buffer bound, the null pointer means offset 0 into it; stride 0 means tightly packed
  // vertices.
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  for (const LineBatch::Strip& strip : batch.strips)
    glDrawArrays(stripMode(strip), strip.first, strip.count);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Deleting a bound object also resets its binding to zero, so no separate unbinding is needed.
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

// Without the buffer entry points: the same strips in immediate mode, which no buffer binding
// left by the host can redirect.
void drawImmediate(const LineBatch& batch) {
  for (const LineBatch::Strip& strip : batch.strips) {
    glBegin(stripMode(strip));
    // Vertex first + i starts at three times that index: first = 3 and i = 1 give float 12.
    for (GLsizei i = 0; i < strip.count; ++i)
      glVertex3fv(batch.xyz.data() + 3 * static_cast<size_t>(strip.first + i));
    glEnd();
  }
}

void drawTreeNode(const QLKDTreeNode& node, const QLGeometry& geometry, float grey) {
  logLine("Drawing GL KDTree...");
  if (!node.left && !node.right) {
    logLine("Leaf Node have " + decimal(node.pointIndices.size()) + " Points Inside");
    glBegin(GL_POINTS);
    glColor3f(grey, grey, grey);
    // Taking the smaller count keeps the loop inside the vector when pointCount is larger than it.
    const size_t count = std::min<size_t>(geometry.pointCount, geometry.points.size());
    for (size_t i = 0; i < count; ++i) {
      const QLVector3& p = geometry.points[i]->position;
      glVertex3f(p.x, p.y, p.z);
    }
    glEnd();

    const float x0 = node.boxMin.x, y0 = node.boxMin.y, z0 = node.boxMin.z;
    const float x1 = node.boxMax.x, y1 = node.boxMax.y, z1 = node.boxMax.z;
    // Four corners per face, in the order x0, x1, z1, z0, y1, y0.
    const float faces[24][3] = {
        {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},  //
        {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0},  //
        {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1},  //
        {x0, y1, z0}, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0},  //
        {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0},  //
        {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0},
    };
    // Opposite faces list their corners in the same turning direction, so with culling on, one of
    // each pair would be dropped.
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    // The alpha of 0.1 shows only with blending on, which QuilloGLDrawer_Execute enables before
    // drawing the shapes.
    glColor4f(1.0f, 0.0f, 0.0f, 0.1f);
    for (const float* v : faces) glVertex3fv(v);
    glEnd();
  }
  if (node.left) drawTreeNode(*node.left, geometry, grey);
  if (node.right) drawTreeNode(*node.right, geometry, grey);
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
  // Room for two vertices per point, so 100 points reserve 600 floats; the vector still grows if
  // joining yields more.
  batch.xyz.reserve(6 * static_cast<size_t>(n));
  fillBatch(*lineSet, batch);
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
  // Without a tree root there are no leaves, so the points are not drawn either.
  if (geometry && geometry->kdTreeRoot) drawTreeNode(*geometry->kdTreeRoot, *geometry, leafGrey);
}

}  // namespace quillo
