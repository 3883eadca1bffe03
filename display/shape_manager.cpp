// The shape registry.
#include "display/shape_manager.h"

#include <string>

#include "frame/log.h"

namespace quillo {

// Keeps owned shapes in a linked list that grows at its head; a caller reads the coming ID with
// GetUniqueId and then calls AddShape, with no other AddShape in between, or the ID would belong
// to another shape.
QLShapeManager& QLShapeManager::instance() {
  static QLShapeManager manager;
  return manager;
}

int32_t QLShapeManager::GetUniqueId() {
  logMessage("Unique OGL Line ID :" + std::to_string(nextId_));
  return nextId_;
}

void QLShapeManager::AddShape(QLGLShape* shape) {
  logMessage(" Added Shape To Shape Manager...");
  if (shape) shape->id = nextId_;
  head_ = new Entry{shape, head_, nextId_};
  ++shapeCount_;
  ++nextId_;
}

void QLShapeManager::RemoveShape(int32_t id) {
  logMessage("Remove OGL Shape ID : " + std::to_string(id));
  // Walks the links rather than the entries, so that unlinking the head needs no special case.
  for (Entry** link = &head_; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (!e->shape || e->id != id) continue;
    e->shape->Clean();
    delete e->shape;
    *link = e->next;
    delete e;
    --shapeCount_;
    return;
  }
}

void QLShapeManager::DrawShapes() {
  for (Entry* e = head_; e; e = e->next)
    if (e->shape) e->shape->Draw();
}

void QLShapeManager::ClearShapes() {
  while (head_) {
    Entry* e = head_;
    head_ = e->next;
    delete e->shape;
    delete e;
  }
  shapeCount_ = 0;
}

QLGLShape* QLShapeManager::find(int32_t id) const {
  for (Entry* e = head_; e; e = e->next)
    if (e->shape && e->id == id) return e->shape;
  return nullptr;
}

}  // namespace quillo
