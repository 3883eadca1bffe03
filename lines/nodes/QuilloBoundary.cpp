// Boundary node: lines along the open edges of a mesh.
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "node_bodies/line_node.h"
#include "node_bodies/line_output.h"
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
    quilloDataInput(kDataPort),           widthInput(kWidthPort),
    breakAngleInput(kBreakAnglePort),     extendInput(kExtendPort),
    filterPointsInput(kFilterPointsPort),
};
const PortEntry kOutputs[] = {
    quilloLineOutput(kLinePort),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloBoundary, kExtractionNodeFlags, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloBoundary_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds when the QuilloData input or Width changed, and on every evaluation with camera
// culling on (the visible edges follow the camera). Writes the set whichever output is pulled.
QUILLO_EXPORT XSI::CStatus QuilloBoundary_Evaluate(XSI::ICENodeContext& ctx) {
  return evaluateLazyLineSet(
      ctx, {kDataPort, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, kAnyOutput},
      [&](bool dataDirty, const QLGeometry& geometry) {
        const bool widthDirty = takePortDirty(ctx, kWidthPort);
        return dataDirty || widthDirty || geometry.cullingEnabled;
      },
      [](QLLineSet& set, QLGeometry&) {
        set.collectBoundaryEdges();
        set.build(kLineBoundary);
      });
}

QUILLO_EXPORT XSI::CStatus QuilloBoundary_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
