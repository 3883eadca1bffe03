// Crease node: lines along the edges whose dihedral angle passes a threshold.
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

// Port numbers belong to this node alone: BreakAngle is 3 here but 2 in QuilloBoundary, because
// Crease takes 2. The port lists in the evaluation below must use these names.
enum Port : ULONG {
  kDataPort = 0,
  kWidthPort = 1,
  kCreasePort = 2,
  kBreakAnglePort = 3,
  kExtendPort = 4,
  kFilterPointsPort = 5,
  kLinePort = 201,
};
// Crease is entered in degrees; the default of 45 becomes about 0.785 when the build step converts
// it.
const PortEntry kInputs[] = {
    quilloDataInput(kDataPort),
    widthInput(kWidthPort),
    dataPort(kCreasePort, inputs::QuilloCrease::kCrease, ICEFloat, ICESingle, ICEContextSingleton,
             floatDefault(45.0)),
    breakAngleInput(kBreakAnglePort),
    extendInput(kExtendPort),
    filterPointsInput(kFilterPointsPort),
};
const PortEntry kOutputs[] = {
    quilloLineOutput(kLinePort),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloCrease, kExtractionNodeFlags, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloCrease_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds when the QuilloData input, Width or Crease changed; logs the first two states on
// every evaluation with a QuilloData value.
QUILLO_EXPORT XSI::CStatus QuilloCrease_Evaluate(XSI::ICENodeContext& ctx) {
  return evaluateLazyLineSet(
      ctx, {kDataPort, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, kLinePort},
      [&](bool dataDirty, const QLGeometry&) {
        // Both ports are queried before the || below, so a dirty QuilloData input cannot
        // short-circuit past either call.
        const bool widthDirty = takePortDirty(ctx, kWidthPort);
        const bool creaseDirty = takePortDirty(ctx, kCreasePort);
        XSI::Application().LogMessage(XSI::CString("Get Crease Dirty State : ") +
                                          XSI::CString(XSI::CValue(dataDirty)) + "," +
                                          XSI::CString(XSI::CValue(widthDirty)),
                                      8);
        return dataDirty || widthDirty || creaseDirty;
      },
      [&](QLLineSet& set, QLGeometry& geometry) {
        // The threshold is stored on the set in radians, and that same value drives the marking,
        // so the two cannot disagree.
        set.creaseAngle = degreesToRadians(readFloat(ctx, kCreasePort));
        // Marking comes before build, which receives only the line kind and no angle or edge list
        // of its own.
        markCreaseEdges(geometry, set.creaseAngle);
        set.build(kLineCrease);
      });
}

QUILLO_EXPORT XSI::CStatus QuilloCrease_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
