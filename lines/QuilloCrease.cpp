// Crease node: lines along the edges whose dihedral angle passes a threshold.
#include "lines/line_set.h"
#include "plugin/node_bodies/line_node.h"
#include "plugin/node_bodies/line_output.h"
#include "plugin/node_io.h"
#include "plugin/node_list.h"
#include "plugin/registration.h"
#include "scene/geometry.h"
#include "scene/passes.h"

namespace {
using namespace quillo;
using namespace XSI;

// Crease sits at 2, between Width and BreakAngle, so the ports of the shared line parameters are
// not consecutive: 1, 3, 4 and 5.
enum Port : ULONG {
  kDataPort = 0,
  kWidthPort = 1,
  kCreasePort = 2,
  kBreakAnglePort = 3,
  kExtendPort = 4,
  kFilterPointsPort = 5,
  kLinePort = 201,
};
const PortEntry kInputs[] = {
    customPort(kDataPort, "QuilloData", kQuilloData, ICESingle, ICEContextSingleton, kContextMap),
    dataPort(kWidthPort, "Width", ICEFloat, ICESingle, ICEContextSingleton, floatDefault(0.1)),
    dataPort(kCreasePort, "Crease", ICEFloat, ICESingle, ICEContextSingleton, floatDefault(45.0)),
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

QUILLO_REGISTER_NODE(QuilloCrease, true, true, true, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloCrease_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds when the QuilloData input, Width or Crease changed; logs the first two states on
// every evaluation with a QuilloData value.
QUILLO_EXPORT XSI::CStatus QuilloCrease_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = lineSetForScene(ctx, kDataPort);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  // All three states are fetched before they are combined; calling the functions inside the
  // condition would let || skip the later ones.
  const bool dataDirty = isPortDirty(ctx, kDataPort);
  const bool widthDirty = takePortDirty(ctx, kWidthPort);
  const bool creaseDirty = takePortDirty(ctx, kCreasePort);
  // The Crease state is not part of the message, so a rebuild caused by Crease alone is logged
  // with both states false.
  XSI::Application().LogMessage(XSI::CString("Get Crease Dirty State : ") +
                                    XSI::CString(XSI::CValue(dataDirty)) + "," +
                                    XSI::CString(XSI::CValue(widthDirty)),
                                8);
  // When nothing here changed, the set keeps the lines and parameters of its last rebuild.
  if (dataDirty || widthDirty || creaseDirty) {
    // QLLineSet::build appends to the set without emptying it, so the old lines would remain
    // beside the new ones.
    set->clear();
    // This has to precede build, which uses the width as point radius and applies the end
    // extension and the point filter to each line.
    readLineParameters(ctx, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, *set);
    // The port value is in degrees: the default 45 is stored as about 0.785 radians.
    set->creaseAngle = degreesToRadians(readFloat(ctx, kCreasePort));
    // The marks must match the current threshold before build runs, because build chains edges by
    // their family's list and flags.
    markCreaseEdges(geometry, set->creaseAngle);
    set->build(kLineCrease);
  }
  // The rebuild above does not depend on the pulled port; only the output does.
  if (ctx.GetEvaluatedOutputPortID() == kLinePort) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloCrease_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
