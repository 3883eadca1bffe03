// Boundary node: lines along the open edges of a mesh.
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
    dataPort(2, "BreakAngle", kFloat, kSingle, kOneValue, floatDefault(90.0)),
    dataPort(3, "Extend", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(4, "FilterPoints", kFloat, kSingle, kOneValue, floatDefault(0.0)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloBoundary, true, true, true, kInputs, kOutputs)

// Rebuilds when the QuilloData input or Width changed, and on every evaluation with camera
// culling on (the visible edges follow the camera). Writes the set whichever output is pulled.
QUILLO_EXPORT XSI::CStatus QuilloBoundary_Evaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLLineSet* set = lineSetForScene(ctx);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  const bool dataDirty = isPortDirty(ctx, 0);
  const bool widthDirty = takePortDirty(ctx, 1);
  if (dataDirty || widthDirty || geometry.cullingEnabled) {
    readLineParameters(ctx, {1, 2, 3, 4}, *set);
    set->collectBoundaryEdges();
    set->build(kLineBoundary);
  }
  writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}
