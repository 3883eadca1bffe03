// Hairs node: host hair strands drawn as lines in the viewports.
#include <cstdint>

#include "lineops/node_arrays.h"
#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    dataPort(0, "HairPosition", kVector3, kArray, kPerElement, vectorDefault(0, 0, 0), kContextMap),
    dataPort(1, "HairSize", kFloat, kArray, kPerElement, floatDefault(1.0), kContextMap),
    dataPort(2, "HairColor", kColor4, kArray, kPerElement, colorDefault(0, 0, 0, 1), kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(200, "Valid", kBool, kSingle, kPerElement, PortDefault{}),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloHairs, true, false, false, kInputs, kOutputs)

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
  if (!set || ctx.GetEvaluatedOutputPortID() != 200) {
    ctx.ReleaseIndexSet(indices);
    return XSI::CStatus::OK;
  }

  XSI::ICEDataArray valid;
  ctx.AcquireOutputDataArray(valid, kBool);
  for (XSI::ULONG port = 0; port < 3; ++port) {
    XSI::ULONG type = 0, structure = 0, context = 0;
    ctx.GetPortInfo(port, type, structure, context);
    if (structure != kArray) {
      ctx.ReleaseDataArray(valid);
      ctx.ReleaseIndexSet(indices);
      return XSI::CStatus(1);
    }
  }

  QLArrayInput2D positionIn(ctx, 0, kVector3), sizeIn(ctx, 1, kFloat), colorIn(ctx, 2, kColor4);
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
