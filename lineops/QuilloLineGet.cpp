// LineGet node: the points of a line set as per-point arrays.
#include <cstdint>

#include "lineops/node_arrays.h"
#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(200, "Position", kVector3, kArray, kOneValue, PortDefault{}),
    dataPort(201, "Direction", kVector3, kArray, kOneValue, PortDefault{}),
    dataPort(202, "Normal", kVector3, kArray, kOneValue, PortDefault{}),
    dataPort(203, "Length", kFloat, kArray, kOneValue, PortDefault{}),
    dataPort(204, "Radius", kFloat, kArray, kOneValue, PortDefault{}),
    dataPort(205, "LineID", kLong, kArray, kOneValue, PortDefault{}),
    dataPort(206, "SublineID", kLong, kArray, kOneValue, PortDefault{}),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineGet, true, false, true, kInputs, kOutputs)

namespace {

// Writes field(point) of every point of `set`, in set order, into sub-array 0 of the evaluated
// output (data type `dataType`, element type T), sized to the set's pointCount. A set whose
// lines hold more points than pointCount says gets only its first pointCount points written.
template <class T, class Field>
void writePointArray(XSI::ICENodeContext& ctx, XSI::ULONG dataType, const QLLineSet& set,
                     Field field) {
  XSI::ICEDataArray2D out;
  if (!ctx.AcquireOutputDataArray2D(out, dataType).Succeeded()) return;
  const uint32_t total = set.pointCount > 0 ? static_cast<uint32_t>(set.pointCount) : 0;
  XSI::ICESubArray sub;
  if (ctx.ResizeSubArray(out, 0, total, sub).Succeeded() && total > 0) {
    T* elements = sub.Elements<T>();
    uint32_t k = 0;
    for (const QLLine* line : set.lines) {
      for (const QLLinePoint* point : line->points) {
        if (k == total) break;
        elements[k++] = field(*point);
      }
    }
  }
  ctx.ReleaseDataArray(out);
}

}  // namespace

// Writes the pulled per-point array (ports 200-206) of the input set. An input that is not a
// line set, or another port, leaves the outputs as the host supplies them.
QUILLO_EXPORT XSI::CStatus QuilloLineGet_Evaluate(XSI::ICENodeContext& ctx) {
  CustomInput input(ctx, 0);
  const QLLineSet* set = QLLineSet::fromRecord(input.data(), input.size());
  if (!set) return XSI::CStatus::OK;
  const QLLineSet& s = *set;
  switch (ctx.GetEvaluatedOutputPortID()) {
    case 200:
      writePointArray<QLVector3>(ctx, kVector3, s, [](const QLLinePoint& p) { return p.position; });
      break;
    case 201:
      writePointArray<QLVector3>(ctx, kVector3, s,
                                 [](const QLLinePoint& p) { return p.direction; });
      break;
    case 202:
      writePointArray<QLVector3>(ctx, kVector3, s, [](const QLLinePoint& p) { return p.normal; });
      break;
    case 203:
      writePointArray<float>(ctx, kFloat, s, [](const QLLinePoint& p) { return p.length; });
      break;
    case 204:
      writePointArray<float>(ctx, kFloat, s, [](const QLLinePoint& p) { return p.radius; });
      break;
    case 205:
      writePointArray<int32_t>(ctx, kLong, s, [](const QLLinePoint& p) { return p.lineId; });
      break;
    case 206:
      writePointArray<int32_t>(ctx, kLong, s, [](const QLLinePoint& p) { return p.sublineId; });
      break;
    default:
      break;
  }
  return XSI::CStatus::OK;
}
