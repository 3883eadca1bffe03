// The shared line-node Init and Term, and the exports that use them.
#include "plugin/node_bodies/line_node.h"

#include "display/shape_manager.h"
#include "lines/line_set.h"
#include "plugin/node_io.h"

namespace quillo {

// Gives a line node its line set and the viewport shape that draws it, and takes both away again.
// Init links them through a shape ID kept in the set and stores the set as the node's user record,
// where Term finds it. The macros below turn the two functions into one pair of exports per node
// name.
XSI::CStatus lineNodeInit(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  auto* set = new QLLineSet();
  auto* shape = new QLGLLine(set);
  QLShapeManager& shapes = QLShapeManager::instance();
  // Term gets no pointer to the shape, so this ID is its one handle for removing it.
  set->shapeId = static_cast<uint32_t>(shapes.GetUniqueId());
  shapes.AddShape(shape);
  putUserRecord(ctx, set);
  return XSI::CStatus::OK;
}

XSI::CStatus lineNodeTerm(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  if (ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  auto* set = userRecord<QLLineSet>(ctx);
  if (set) {
    // The shape was built on this set, so it must leave the manager before the set is deleted.
    if (set->shapeId != kNoShape)
      QLShapeManager::instance().RemoveShape(static_cast<int32_t>(set->shapeId));
    delete set;
  }
  // Overwrites the pointer to the set just deleted, so that a later read cannot find it.
  putUserRecord(ctx, nullptr);
  return XSI::CStatus::OK;
}

}  // namespace quillo

// The node name is pasted in front, so QuilloCrease yields QuilloCrease_Init, the name the host
// looks up.
#define QUILLO_LINE_NODE_INIT(Node)                        \
  QUILLO_EXPORT XSI::CStatus Node##_Init(XSI::CRef& ref) { \
    return quillo::lineNodeInit(ref);                      \
  }
#define QUILLO_LINE_NODE_TERM(Node)                        \
  QUILLO_EXPORT XSI::CStatus Node##_Term(XSI::CRef& ref) { \
    return quillo::lineNodeTerm(ref);                      \
  }

QUILLO_LINE_NODE_INIT(QuilloBoundary)
QUILLO_LINE_NODE_INIT(QuilloCrease)
QUILLO_LINE_NODE_INIT(QuilloCluster)
QUILLO_LINE_NODE_INIT(QuilloSilhouette)
QUILLO_LINE_NODE_INIT(QuilloIntersection)
QUILLO_LINE_NODE_INIT(QuilloHairs)

QUILLO_LINE_NODE_TERM(QuilloBoundary)
QUILLO_LINE_NODE_TERM(QuilloCrease)
QUILLO_LINE_NODE_TERM(QuilloCluster)
QUILLO_LINE_NODE_TERM(QuilloSilhouette)
QUILLO_LINE_NODE_TERM(QuilloIntersection)
QUILLO_LINE_NODE_TERM(QuilloHairs)
QUILLO_LINE_NODE_TERM(QuilloLineSet)
