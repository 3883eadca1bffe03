// Strands node: the points of a line after its first, as strand arrays of one element.
#include <cstdint>

#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"

namespace {
using namespace quillo;
using namespace XSI;

// The inputs start at 1.
enum Port : ULONG {
  kLinePort = 1,
  kPointIdPort = 2,
  kPositionPort = 200,
  kTangentPort = 201,
  kNormalPort = 202,
  kSizePort = 203,
};
const PortEntry kInputs[] = {
    customPort(kLinePort, inputs::QuilloStrands::kQuilloLine, kQuilloLine, ICESingle,
               ICEContextSingleton, kNoMap),
    dataPort(kPointIdPort, inputs::QuilloStrands::kPointID, ICELong, ICESingle, ICEContextElement,
             longDefault(0), kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(kPositionPort, "Position", ICEVector3, ICEArray, ICEContextElement, PortDefault{},
             kContextMap),
    dataPort(kTangentPort, "Tangent", ICEVector3, ICEArray, ICEContextElement, PortDefault{},
             kContextMap),
    dataPort(kNormalPort, "Normal", ICEVector3, ICEArray, ICEContextElement, PortDefault{},
             kContextMap),
    dataPort(kSizePort, "Size", ICEFloat, ICEArray, ICEContextElement, PortDefault{}, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloStrands, kDeclaresLine, kInputs, kOutputs)

namespace {

// The line that PointID names for element e of an acquired PointID array, null when it names
// none (negative, or not below the number of lines).
const QLLine* lineOf(const QLLineSet& set, const XSI::ICEDataArray& pointIds, XSI::ULONG e) {
  const XSI::ULONG idCount = pointIds.GetCount();
  int64_t k = -1;
  if (idCount > 0 && (pointIds.IsConstant() || e < idCount)) k = pointIds.Get<int32_t>(e);
  const int64_t lineTotal = static_cast<int64_t>(set.lines.size());
  return k >= 0 && k < lineTotal ? set.lines[static_cast<uint32_t>(k)] : nullptr;
}

// Points of a line after its first: the length of its strand arrays.
uint32_t strandCount(const QLLine* line) {
  const uint32_t n = line ? line->points.size() : 0;
  return n > 0 ? n - 1 : 0;
}

// For every element e of this call, sub-array e of the evaluated output gets field(P(j+1)) at j,
// P being the points of the line that PointID[e] names. A PointID that names no line of the set
// gives an empty array.
template <class T, class Field>
void writeStrands(XSI::ICENodeContext& ctx, XSI::ULONG dataType, const QLLineSet& set,
                  const XSI::ICEDataArray& pointIds, Field field) {
  XSI::ICEDataArray2D out;
  if (!ctx.AcquireOutputDataArray2D(out, dataType).Succeeded()) return;
  XSI::ICEIndexSet indices;
  ctx.AcquireIndexSet(indices);
  for (XSI::ULONG i = 0; i < indices.GetCount(); ++i) {
    const XSI::ULONG e = indices.GetIndex(i);
    const QLLine* line = lineOf(set, pointIds, e);
    const uint32_t count = strandCount(line);
    XSI::ICESubArray sub;
    if (!ctx.ResizeSubArray(out, e, count, sub).Succeeded() || count == 0) continue;
    T* elements = sub.Elements<T>();
    for (uint32_t j = 0; j < count; ++j) elements[j] = field(*line->points[j + 1]);
  }
  ctx.ReleaseIndexSet(indices);
  ctx.ReleaseDataArray(out);
}

}  // namespace

// Writes the pulled strand array of every element of this call: the points of
// line PointID after its first. Only reads the upstream set, so calls may run concurrently.
// The node keeps no state. The arrays it fills are the host's, sized through ResizeSubArray:
// bounding them is the host's business (a refused resize leaves that element's array empty).
QUILLO_EXPORT XSI::CStatus QuilloStrands_Evaluate(XSI::ICENodeContext& ctx) {
  CustomInput input(ctx, kLinePort);
  const QLLineSet* set = QLLineSet::fromRecord(input.data(), input.size());
  if (!set) return XSI::CStatus::OK;
  const XSI::ULONG port = ctx.GetEvaluatedOutputPortID();
  if (port < kPositionPort || port > kSizePort) return XSI::CStatus::OK;

  XSI::ICEDataArray pointIds;
  ctx.AcquireInputDataArray(pointIds, kPointIdPort, ICELong, 0);
  const QLLineSet& s = *set;
  switch (port) {
    case kPositionPort:
      writeStrands<QLVector3>(ctx, ICEVector3, s, pointIds,
                              [](const QLLinePoint& p) { return p.position; });
      break;
    case kTangentPort:
      writeStrands<QLVector3>(ctx, ICEVector3, s, pointIds,
                              [](const QLLinePoint& p) { return p.direction; });
      break;
    case kNormalPort:
      writeStrands<QLVector3>(ctx, ICEVector3, s, pointIds,
                              [](const QLLinePoint& p) { return p.normal; });
      break;
    default:
      writeStrands<float>(ctx, ICEFloat, s, pointIds,
                          [](const QLLinePoint& p) { return p.radius; });
      break;
  }
  ctx.ReleaseDataArray(pointIds);
  return XSI::CStatus::OK;
}
