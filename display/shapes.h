// Drawable viewport shapes: the base, the line-set shape and the tree view.
#pragma once

#include <cstdint>

namespace quillo {

class QLLineSet;
class QLGeometry;

// A shape the display callback draws into the current OpenGL context.
class QLGLShape {
 public:
  virtual ~QLGLShape() = default;
  // Draws the shape with the current OpenGL context.
  virtual void Draw() = 0;
  // Called just before the shape is destroyed.
  virtual void Clean() {}

  int32_t id = 0;  // ID under which the shape is registered (written by AddShape)
};

// Draws the lines of a line set. Does not own the set: the node that made
// both owns it and keeps the shape's ID in the set's shapeId.
class QLGLLine : public QLGLShape {
 public:
  explicit QLGLLine(QLLineSet* set = nullptr) : lineSet(set) {}
  // Draws every line of the set in black, each on its own as one connected polyline through
  // the pieces its points stand for (base/line_pieces.h): a line strip, or a line loop for
  // a line that is closed or whose ends meet; nothing joins one line to the next, and a line
  // that is a dot draws nothing. The polylines of all lines are gathered into one fresh array
  // and, when the buffer entry points are set (gl_entry.h), uploaded once into a fresh buffer
  // and vertex array object that are deleted again, one draw call per line; otherwise drawn in
  // immediate mode. Recomputes the set's pointCount. Leaves depth testing off, the point size
  // at 32, line smoothing off and the line width at 1; the line width used while drawing is
  // the one current before the call. Logs; a null set only logs.
  void Draw() override;

  QLLineSet* lineSet;
};

// Diagnostic view of a geometry's spatial tree and points. Does not own the geometry.
class QLGLKDTree : public QLGLShape {
 public:
  explicit QLGLKDTree(QLGeometry* g = nullptr, float grey = 0.0f) : geometry(g), leafGrey(grey) {}
  // For every leaf of the tree (depth first, left before right): all points of the geometry
  // as GL_POINTS in the grey leafGrey, then the leaf's box as six translucent red quads
  // (face culling switched off). Logs at every node; a null geometry only logs.
  void Draw() override;

  QLGeometry* geometry;
  float leafGrey;  // the points' grey level; QuilloBVH takes it from the host's generator
};

}  // namespace quillo
