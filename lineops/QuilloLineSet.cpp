// LineSet node: a line set built from per-point arrays.
#include <cstdint>

#include "lineops/node_arrays.h"
#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    dataPort(0, "Position", kVector3, kArray, kOneValue, emptyDefault()),
    dataPort(1, "Direction", kVector3, kArray, kOneValue, emptyDefault()),
    dataPort(2, "Normal", kVector3, kArray, kOneValue, emptyDefault()),
    dataPort(3, "Length", kFloat, kArray, kOneValue, emptyDefault()),
    dataPort(4, "Radius", kFloat, kArray, kOneValue, emptyDefault()),
    dataPort(5, "LineID", kLong, kArray, kOneValue, emptyDefault()),
    dataPort(6, "SublineID", kLong, kArray, kOneValue, emptyDefault()),
    dataPort(7, "Color", kColor4, kArray, kOneValue, emptyDefault()),
};
const PortEntry kOutputs[] = {
    customPort(200, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineSet, true, false, true, kInputs, kOutputs)

// Rebuilds the node's set from the eight per-point arrays and outputs it. Creates the set on
// first use (it has no viewport shape); every evaluation clears it first, so no line or point
// of an earlier evaluation survives.
QUILLO_EXPORT XSI::CStatus QuilloLineSet_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = userRecord<QLLineSet>(ctx);
  if (!set) {
    set = new QLLineSet();
    putUserRecord(ctx, set);
  }
  set->clear();
  if (ctx.GetEvaluatedOutputPortID() != 200) return XSI::CStatus::OK;

  QLArrayInput2D positionIn(ctx, 0, kVector3), directionIn(ctx, 1, kVector3),
      normalIn(ctx, 2, kVector3), lengthIn(ctx, 3, kFloat), radiusIn(ctx, 4, kFloat),
      lineIdIn(ctx, 5, kLong), sublineIdIn(ctx, 6, kLong), colorIn(ctx, 7, kColor4);
  const QLSubArrayView<QLVector3> position = positionIn.sub<QLVector3>(0);
  const QLSubArrayView<QLVector3> direction = directionIn.sub<QLVector3>(0);
  const QLSubArrayView<QLVector3> normal = normalIn.sub<QLVector3>(0);
  const QLSubArrayView<float> length = lengthIn.sub<float>(0);
  const QLSubArrayView<float> radius = radiusIn.sub<float>(0);
  const QLSubArrayView<int32_t> lineId = lineIdIn.sub<int32_t>(0);
  const QLSubArrayView<int32_t> sublineId = sublineIdIn.sub<int32_t>(0);
  const QLSubArrayView<QLColor4> color = colorIn.sub<QLColor4>(0);

  // Lines are the maximal runs of consecutive points with equal (LineID, SublineID).
  const uint32_t n = position.data ? position.count : 0;
  QLLine* line = set->newLine();
  for (uint32_t i = 0; i < n; ++i) {
    QLLinePoint* p = set->newPoint();
    p->position = position.get(i);
    p->direction = direction.get(i);
    p->normal = normal.get(i);
    p->length = length.get(i);
    p->radius = radius.get(i);
    p->lineId = lineId.get(i);
    p->sublineId = sublineId.get(i);
    const QLColor4 c = color.get(i);
    for (int k = 0; k < 4; ++k) p->color[k] = c.rgba[k];
    if (i > 0) {
      const QLLinePoint& previous = *line->points.back();
      if (p->lineId != previous.lineId || p->sublineId != previous.sublineId) {
        set->appendLine(line);
        line = set->newLine();
      }
    }
    line->appendPoint(p);
    ++set->pointCount;
  }
  set->appendLine(line);

  writeRecordOutput(ctx, *set);
  return XSI::CStatus::OK;
}
