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
  void Draw() override;

  QLLineSet* lineSet;
};

// Diagnostic view of a geometry's spatial tree and points. Does not own the geometry.
class QLGLKDTree : public QLGLShape {
 public:
  explicit QLGLKDTree(QLGeometry* g = nullptr) : geometry(g) {}
  void Draw() override;

  QLGeometry* geometry;
};

}  // namespace quillo
