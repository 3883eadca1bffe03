// Intersection node: lines where the sub-geometries of a mesh pass through each other.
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
    dataPort(5, "OGLDraw", kBool, kSingle, kOneValue, boolDefault(true)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloIntersection, true, true, true, kInputs, kOutputs)

// Recomputes the intersections of the mesh's sub-geometries and rebuilds the set on every
// evaluation with a QuilloData value.
QUILLO_EXPORT XSI::CStatus QuilloIntersection_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLLineSet* set = lineSetForScene(ctx);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  readLineParameters(ctx, {1, 2, 3, 4}, *set);
  set->oglDraw = readBool(ctx, 5);
  set->clear();
  XSI::Application().LogMessage("Intersection Geometry Is Dirty...", 8);
  geometry.markIntersectionEdges();
  set->build(kLineIntersection);
  return XSI::CStatus::OK;
}
