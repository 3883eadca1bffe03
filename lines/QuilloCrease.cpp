// Crease node: lines along the edges whose dihedral angle passes a threshold.
#include "lines/line_set.h"
#include "plugin/node_bodies/line_output.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"
#include "scene/geometry.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloData", kQuilloData, kSingle, kOneValue, kContextMap),
    dataPort(1, "Width", kFloat, kSingle, kOneValue, floatDefault(0.1)),
    dataPort(2, "Crease", kFloat, kSingle, kOneValue, floatDefault(45.0)),
    dataPort(3, "BreakAngle", kFloat, kSingle, kOneValue, floatDefault(90.0)),
    dataPort(4, "Extend", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(5, "FilterPoints", kFloat, kSingle, kOneValue, floatDefault(0.0)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloCrease, true, true, true, kInputs, kOutputs)

// Rebuilds when the QuilloData input, Width or Crease changed; logs the first two states on
// every evaluation with a QuilloData value.
QUILLO_EXPORT XSI::CStatus QuilloCrease_Evaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLLineSet* set = lineSetForScene(ctx);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  const bool dataDirty = isPortDirty(ctx, 0);
  const bool widthDirty = takePortDirty(ctx, 1);
  const bool creaseDirty = takePortDirty(ctx, 2);
  XSI::Application().LogMessage(XSI::CString("Get Crease Dirty State : ") +
                                    XSI::CString(XSI::CValue(dataDirty)) + "," +
                                    XSI::CString(XSI::CValue(widthDirty)),
                                8);
  if (dataDirty || widthDirty || creaseDirty) {
    set->clear();
    readLineParameters(ctx, {1, 3, 4, 5}, *set);
    set->creaseAngle = degreesToRadians(readFloat(ctx, 2));
    geometry.markCreaseEdges(set->creaseAngle);
    set->build(kLineCrease);
  }
  if (ctx.GetEvaluatedOutputPortID() == 201) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}
