// The process-wide registry of viewport shapes.
#pragma once

#include <cstdint>

#include "display/shapes.h"

namespace quillo {

// Singly linked list of registered shapes, newest first. Owns every shape
// from AddShape on. IDs only grow while the library is loaded.
class QLShapeManager {
 public:
  struct Entry {
    QLGLShape* shape;
    Entry* next;
    int32_t id;
  };

  // The one registry of the library.
  static QLShapeManager& instance();

  // Logs "Unique OGL Line ID :<nextId>" and returns nextId without changing it.
  int32_t GetUniqueId();
  // Takes ownership of `shape` and registers it under nextId (logs).
  void AddShape(QLGLShape* shape);
  // Destroys the shape registered under `id` and forgets it (logs; no-op when absent).
  void RemoveShape(int32_t id);
  // Draws every registered shape, newest first.
  void DrawShapes();
  // Destroys every shape and empties the registry; nextId keeps its value.
  void ClearShapes();

  int32_t shapeCount() const { return shapeCount_; }
  int32_t nextId() const { return nextId_; }
  const Entry* head() const { return head_; }
  // The registered shape with `id`, or null.
  QLGLShape* find(int32_t id) const;

 private:
  QLShapeManager() = default;
  Entry* head_ = nullptr;
  int32_t shapeCount_ = 0;
  int32_t nextId_ = 0;
};

}  // namespace quillo
