// LineSet node: a line set built from per-point arrays.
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

// Inputs count from 0 and the output is 200. The port tables, the array reads and the output check
// in Evaluate all go through these names, so a number changed here stays consistent across them.
enum Port : ULONG {
  kPositionPort = 0,
  kDirectionPort = 1,
  kNormalPort = 2,
  kLengthPort = 3,
  kRadiusPort = 4,
  kLineIdPort = 5,
  kSublineIdPort = 6,
  kColorPort = 7,
  kLinePort = 200,
};
const PortEntry kInputs[] = {
    dataPort(kPositionPort, inputs::QuilloLineSet::kPosition, ICEVector3, ICEArray,
             ICEContextSingleton, emptyDefault()),
    dataPort(kDirectionPort, inputs::QuilloLineSet::kDirection, ICEVector3, ICEArray,
             ICEContextSingleton, emptyDefault()),
    dataPort(kNormalPort, inputs::QuilloLineSet::kNormal, ICEVector3, ICEArray, ICEContextSingleton,
             emptyDefault()),
    dataPort(kLengthPort, inputs::QuilloLineSet::kLength, ICEFloat, ICEArray, ICEContextSingleton,
             emptyDefault()),
    dataPort(kRadiusPort, inputs::QuilloLineSet::kRadius, ICEFloat, ICEArray, ICEContextSingleton,
             emptyDefault()),
    dataPort(kLineIdPort, inputs::QuilloLineSet::kLineID, ICELong, ICEArray, ICEContextSingleton,
             emptyDefault()),
    dataPort(kSublineIdPort, inputs::QuilloLineSet::kSublineID, ICELong, ICEArray,
             ICEContextSingleton, emptyDefault()),
    dataPort(kColorPort, inputs::QuilloLineSet::kColor, ICEColor4, ICEArray, ICEContextSingleton,
             emptyDefault()),
};
const PortEntry kOutputs[] = {
    customPort(kLinePort, "QuilloLine", kQuilloLine, ICESingle, ICEContextSingleton, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineSet, kThreadingModel | kDeclaresLine, kInputs, kOutputs)

// Rebuilds the node's set from the eight per-point arrays and outputs it. Creates the set on
// first use (it has no viewport shape); every evaluation clears it first, so no line or point
// of an earlier evaluation survives.
QUILLO_EXPORT XSI::CStatus QuilloLineSet_Evaluate(XSI::ICENodeContext& ctx) {
  // The set lives in the node's user data between evaluations, so the allocation below runs only
  // when no set is stored yet.
  QLLineSet* set = userRecord<QLLineSet>(ctx);
  if (!set) {
    set = new QLLineSet();
    putUserRecord(ctx, set);
  }
  // Clearing comes before the port test, so an evaluation that pulls another port still leaves the
  // set empty.
  set->clear();
  if (ctx.GetEvaluatedOutputPortID() != kLinePort) return XSI::CStatus::OK;

  // These array objects are locals of the whole function, so they outlive the views taken from
  // them below.
  QLArrayInput2D positionIn(ctx, kPositionPort, ICEVector3),
      directionIn(ctx, kDirectionPort, ICEVector3), normalIn(ctx, kNormalPort, ICEVector3),
      lengthIn(ctx, kLengthPort, ICEFloat), radiusIn(ctx, kRadiusPort, ICEFloat),
      lineIdIn(ctx, kLineIdPort, ICELong), sublineIdIn(ctx, kSublineIdPort, ICELong),
      colorIn(ctx, kColorPort, ICEColor4);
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
  // Position alone decides how many points are made. With 5 positions and 3 radii the loop runs 5
  // times, and radius.get(i) is also asked for i = 3 and 4. Without position data it does not run
  // at all.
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
    // The new point is compared with the last one of the open line before it is appended itself.
    // The test on i keeps back() away from an empty list; later on, the open line holds at least
    // one point. IDs (0,0), (0,0), (0,1), (0,0) give three lines of 2, 1 and 1 points: a pair that
    // returns later starts a new line and does not rejoin the earlier one.
    if (i > 0) {
      const QLLinePoint& previous = *line->points.back();
      if (p->lineId != previous.lineId || p->sublineId != previous.sublineId) {
        set->appendLine(line);
        line = set->newLine();
      }
    }
    // Appending after the comparison puts a point whose IDs differ at the start of the new line,
    // not at the end of the old one.
    line->appendPoint(p);
    ++set->pointCount;
  }
  // The loop hands over a line only when the next one starts, so the last run is still open here.
  // With no positions, this is a line without points.
  set->appendLine(line);

  writeRecordOutput(ctx, *set);
  return XSI::CStatus::OK;
}

// Destroys the set, if Evaluate created one; it has no shape to remove.
QUILLO_EXPORT XSI::CStatus QuilloLineSet_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
