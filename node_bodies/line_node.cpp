// The shared line-node Init and Term.
#include "node_bodies/line_node.h"

#include "display/shape_manager.h"
#include "frame/node_io.h"
#include "lines/line_set.h"

namespace quillo {

// Ties a line set to the shape that draws it: the shape gets the set's pointer, and the set keeps
// the shape's ID for Term to find it.
XSI::CStatus lineNodeInit(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  auto* set = new QLLineSet();
  auto* shape = new QLGLLine(set);
  QLShapeManager& shapes = QLShapeManager::instance();
  set->shapeId = static_cast<uint32_t>(shapes.GetUniqueId());
  shapes.AddShape(shape);
  putUserRecord(ctx, set);
  return XSI::CStatus::OK;
}

XSI::CStatus lineNodeTerm(XSI::CRef& ref) {
  // The shape refers to the set, so it is removed while the set still exists.
  return termUserRecord<QLLineSet>(ref, kTermCommon, [](QLLineSet& set) {
    if (set.shapeId != kNoShape)
      QLShapeManager::instance().RemoveShape(static_cast<int32_t>(set.shapeId));
  });
}

}  // namespace quillo
