// LineGet node: the points of a line set as per-point arrays.
#include <cstdint>

#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kLinePort = 0,
  kPositionPort = 200,
  kDirectionPort = 201,
  kNormalPort = 202,
  kLengthPort = 203,
  kRadiusPort = 204,
  kLineIdPort = 205,
  kSublineIdPort = 206,
};
const PortEntry kInputs[] = {
    customPort(kLinePort, inputs::QuilloLineGet::kQuilloLine, kQuilloLine, ICESingle,
               ICEContextSingleton, kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(kPositionPort, "Position", ICEVector3, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kDirectionPort, "Direction", ICEVector3, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kNormalPort, "Normal", ICEVector3, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kLengthPort, "Length", ICEFloat, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kRadiusPort, "Radius", ICEFloat, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kLineIdPort, "LineID", ICELong, ICEArray, ICEContextSingleton, PortDefault{}),
    dataPort(kSublineIdPort, "SublineID", ICELong, ICEArray, ICEContextSingleton, PortDefault{}),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineGet, kThreadingModel | kDeclaresLine, kInputs, kOutputs)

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

// Writes the pulled per-point array of the input set. An input that is not a
// line set, or another port, leaves the outputs as the host supplies them.
QUILLO_EXPORT XSI::CStatus QuilloLineGet_Evaluate(XSI::ICENodeContext& ctx) {
  CustomInput input(ctx, kLinePort);
  const QLLineSet* set = QLLineSet::fromRecord(input.data(), input.size());
  if (!set) return XSI::CStatus::OK;
  const QLLineSet& s = *set;
  switch (ctx.GetEvaluatedOutputPortID()) {
    case kPositionPort:
      writePointArray<QLVector3>(ctx, ICEVector3, s,
                                 [](const QLLinePoint& p) { return p.position; });
      break;
    case kDirectionPort:
      writePointArray<QLVector3>(ctx, ICEVector3, s,
                                 [](const QLLinePoint& p) { return p.direction; });
      break;
    case kNormalPort:
      writePointArray<QLVector3>(ctx, ICEVector3, s, [](const QLLinePoint& p) { return p.normal; });
      break;
    case kLengthPort:
      writePointArray<float>(ctx, ICEFloat, s, [](const QLLinePoint& p) { return p.length; });
      break;
    case kRadiusPort:
      writePointArray<float>(ctx, ICEFloat, s, [](const QLLinePoint& p) { return p.radius; });
      break;
    case kLineIdPort:
      writePointArray<int32_t>(ctx, ICELong, s, [](const QLLinePoint& p) { return p.lineId; });
      break;
    case kSublineIdPort:
      writePointArray<int32_t>(ctx, ICELong, s, [](const QLLinePoint& p) { return p.sublineId; });
      break;
    default:
      break;
  }
  return XSI::CStatus::OK;
}
