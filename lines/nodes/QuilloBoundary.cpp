// Boundary node: lines along the open edges of a mesh.
#include "lines/line_set.h"
#include "node_bodies/line_node.h"
#include "node_bodies/line_output.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "scene/geometry.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kDataPort = 0,
  kWidthPort = 1,
  kBreakAnglePort = 2,
  kExtendPort = 3,
  kFilterPointsPort = 4,
  kLinePort = 201,
};
const PortEntry kInputs[] = {
    customPort(kDataPort, "QuilloData", kQuilloData, ICESingle, ICEContextSingleton, kContextMap),
    dataPort(kWidthPort, "Width", ICEFloat, ICESingle, ICEContextSingleton, floatDefault(0.1)),
    dataPort(kBreakAnglePort, "BreakAngle", ICEFloat, ICESingle, ICEContextSingleton,
             floatDefault(90.0)),
    dataPort(kExtendPort, "Extend", ICEFloat, ICESingle, ICEContextSingleton, floatDefault(0.0)),
    dataPort(kFilterPointsPort, "FilterPoints", ICEFloat, ICESingle, ICEContextSingleton,
             floatDefault(0.0)),
};
const PortEntry kOutputs[] = {
    customPort(kLinePort, "QuilloLine", kQuilloLine, ICESingle, ICEContextSingleton, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloBoundary, true, true, true, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloBoundary_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds when the QuilloData input or Width changed, and on every evaluation with camera
// culling on (the visible edges follow the camera). Writes the set whichever output is pulled.
QUILLO_EXPORT XSI::CStatus QuilloBoundary_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = lineSetForScene(ctx, kDataPort);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  const bool dataDirty = isPortDirty(ctx, kDataPort);
  const bool widthDirty = takePortDirty(ctx, kWidthPort);
  if (dataDirty || widthDirty || geometry.cullingEnabled) {
    readLineParameters(ctx, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, *set);
    set->collectBoundaryEdges();
    set->build(kLineBoundary);
  }
  writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloBoundary_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
