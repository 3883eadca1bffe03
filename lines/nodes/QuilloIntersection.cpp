// Intersection node: lines where the sub-geometries of a mesh pass through each other.
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "node_bodies/line_node.h"
#include "node_bodies/line_output.h"
#include "scene/geometry.h"
#include "scene/passes.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kDataPort = 0,
  kWidthPort = 1,
  kBreakAnglePort = 2,
  kExtendPort = 3,
  kFilterPointsPort = 4,
  kOGLDrawPort = 5,
  kLinePort = 201,
};
const PortEntry kInputs[] = {
    quilloDataInput(kDataPort),
    widthInput(kWidthPort),
    breakAngleInput(kBreakAnglePort),
    extendInput(kExtendPort),
    filterPointsInput(kFilterPointsPort),
    dataPort(kOGLDrawPort, inputs::kOGLDraw, ICEBool, ICESingle, ICEContextSingleton,
             boolDefault(true)),
};
const PortEntry kOutputs[] = {
    quilloLineOutput(kLinePort),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloIntersection, kExtractionNodeFlags, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloIntersection_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Recomputes the intersections of the mesh's sub-geometries and rebuilds the set on every
// evaluation with a QuilloData value.
QUILLO_EXPORT XSI::CStatus QuilloIntersection_BeginEvaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = lineSetForScene(ctx, kDataPort);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  readLineParameters(ctx, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, *set);
  set->oglDraw = readBool(ctx, kOGLDrawPort);
  set->clear();
  XSI::Application().LogMessage("Intersection Geometry Is Dirty...", 8);
  markIntersectionEdges(geometry);
  set->build(kLineIntersection);
  return XSI::CStatus::OK;
}

// Writes the set whichever output is evaluated.
QUILLO_EXPORT XSI::CStatus QuilloIntersection_Evaluate(XSI::ICENodeContext& ctx) {
  return lineSetOutput(ctx);
}

QUILLO_EXPORT XSI::CStatus QuilloIntersection_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
