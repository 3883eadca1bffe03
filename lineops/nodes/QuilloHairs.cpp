// Hairs node: host hair strands drawn as lines in the viewports.
#include <cstdint>

#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "node_bodies/line_node.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kHairPositionPort = 0,
  kHairSizePort = 1,
  kHairColorPort = 2,
  kValidPort = 200,
};
const PortEntry kInputs[] = {
    dataPort(kHairPositionPort, inputs::QuilloHairs::kHairPosition, ICEVector3, ICEArray,
             ICEContextElement, vectorDefault(0, 0, 0), kContextMap),
    dataPort(kHairSizePort, inputs::QuilloHairs::kHairSize, ICEFloat, ICEArray, ICEContextElement,
             floatDefault(1.0), kContextMap),
    dataPort(kHairColorPort, inputs::QuilloHairs::kHairColor, ICEColor4, ICEArray,
             ICEContextElement, colorDefault(0, 0, 0, 1), kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(kValidPort, "Valid", ICEBool, ICESingle, ICEContextElement, PortDefault{}),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloHairs, kThreadingModel, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloHairs_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds the node's set from the strands of the elements of this call: the line of the
// element with absolute index a is entry a of the set's lines, one point per HairPosition entry
// with HairSize as radius and HairColor as colour (a shorter sub-array gives zero). The call
// whose elements start at absolute index 0 clears the set first, so later batches of the same
// evaluation add to it. Entries of elements no call has named hold empty lines. Returns status
// 1, leaving the set empty, when an input is not an array. Valid is not written.
QUILLO_EXPORT XSI::CStatus QuilloHairs_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = userRecord<QLLineSet>(ctx);
  XSI::ICEIndexSet indices;
  ctx.AcquireIndexSet(indices);
  const bool firstBatch =
      indices.GetCount() > 0 ? indices.GetAbsoluteIndex(0) == 0 : indices.GetOffset() == 0;
  if (set && firstBatch && !set->lines.empty()) set->clear();
  if (!set || ctx.GetEvaluatedOutputPortID() != kValidPort) {
    ctx.ReleaseIndexSet(indices);
    return XSI::CStatus::OK;
  }

  XSI::ICEDataArray valid;
  ctx.AcquireOutputDataArray(valid, ICEBool);
  for (XSI::ULONG port : {kHairPositionPort, kHairSizePort, kHairColorPort}) {
    if (inputStructure(ctx, port) != ICEArray) {
      ctx.ReleaseDataArray(valid);
      ctx.ReleaseIndexSet(indices);
      return XSI::CStatus(1);
    }
  }

  QLArrayInput2D positionIn(ctx, kHairPositionPort, ICEVector3),
      sizeIn(ctx, kHairSizePort, ICEFloat), colorIn(ctx, kHairColorPort, ICEColor4);
  const uint64_t covered = uint64_t{indices.GetOffset()} + positionIn.count();
  const uint32_t needed = covered > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(covered);
  while (set->lines.size() < needed) set->appendLine(set->newLine());

  for (XSI::ULONG i = 0; i < indices.GetCount(); ++i) {
    const XSI::ULONG e = indices.GetIndex(i);
    const XSI::ULONG a = indices.GetAbsoluteIndex(i);
    if (a >= set->lines.size()) continue;
    const QLSubArrayView<QLVector3> position = positionIn.sub<QLVector3>(e);
    const QLSubArrayView<float> size = sizeIn.sub<float>(e);
    const QLSubArrayView<QLColor4> color = colorIn.sub<QLColor4>(e);
    QLLine& line = *set->lines[a];
    set->pointCount -= static_cast<int32_t>(line.points.size());
    line.clearPoints();
    const uint32_t n = position.data ? position.count : 0;
    line.points.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
      QLLinePoint* p = set->newPoint();
      p->position = position.at(j);
      p->radius = size.get(j);
      const QLColor4 c = color.get(j);
      for (int k = 0; k < 4; ++k) p->color[k] = c.rgba[k];
      line.appendPoint(p);
      ++set->pointCount;
    }
  }

  ctx.ReleaseDataArray(valid);
  ctx.ReleaseIndexSet(indices);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloHairs_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
