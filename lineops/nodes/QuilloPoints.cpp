// Points node: one generated element per line, at the line's first point.
#include <cstdint>

#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lineops/nodes/root_list.h"
#include "lines/line_set.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kLinePort = 0,
  kRootPositionPort = 200,
};
const PortEntry kInputs[] = {
    customPort(kLinePort, inputs::QuilloPoints::kQuilloLine, kQuilloLine, ICESingle,
               ICEContextSingleton, kContextMap),
};
const PortEntry kOutputs[] = {
    dataPort(kRootPositionPort, "RootPosition", ICEVector3, ICESingle, ICEContextGenerator,
             PortDefault{}),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloPoints, kDeclaresLine, kInputs, kOutputs)

// Creates the node's empty root list.
QUILLO_EXPORT XSI::CStatus QuilloPoints_Init(XSI::CRef& ref) {
  return initUserRecord<QLRootList>(ref);
}

// Takes the root of every line of the input set and asks the host for one element per line.
// Without a line set on the input no element is generated and the previous roots stay.
QUILLO_EXPORT XSI::CStatus QuilloPoints_BeginEvaluate(XSI::ICENodeContext& ctx) {
  QLRootList* list = userRecord<QLRootList>(ctx);
  CustomInput input(ctx, kLinePort);
  const QLLineSet* set = QLLineSet::fromRecord(input.data(), input.size());
  XSI::ULONG elements = 0;
  if (set && list) {
    list->rootCount = set->lines.size();
    list->roots.assign(list->rootCount, QLVector3());
    for (uint32_t i = 0; i < list->rootCount; ++i) {
      const QLLine& line = *set->lines[i];
      if (!line.points.empty()) list->roots[i] = line.points.front()->position;
    }
    elements = list->rootCount;
  }
  ctx.PutNumberOfElementsToProcess(elements);
  return XSI::CStatus::OK;
}

// Writes RootPosition for the elements of this call: element e of the batch, absolute index a,
// receives root a. Only reads the root list, so calls may run concurrently.
QUILLO_EXPORT XSI::CStatus QuilloPoints_Evaluate(XSI::ICENodeContext& ctx) {
  const QLRootList* list = userRecord<QLRootList>(ctx);
  XSI::ICEDataArray out;
  if (!ctx.AcquireOutputDataArray(out, ICEVector3).Succeeded()) return XSI::CStatus::OK;
  QLVector3* positions = out.Elements<QLVector3>();
  XSI::ICEIndexSet indices;
  ctx.AcquireIndexSet(indices);
  for (XSI::ULONG i = 0; positions && i < indices.GetCount(); ++i) {
    const XSI::ULONG a = indices.GetAbsoluteIndex(i);
    positions[indices.GetIndex(i)] = list && a < list->rootCount ? list->roots[a] : QLVector3();
  }
  ctx.ReleaseIndexSet(indices);
  ctx.ReleaseDataArray(out);
  return XSI::CStatus::OK;
}

// Frees the root list (when there is one) and leaves the integer 0 as user data, also when
// the user data was empty.
QUILLO_EXPORT XSI::CStatus QuilloPoints_Term(XSI::CRef& ref) {
  return termUserRecord<QLRootList>(ref, kTermWhenEmpty | kTermLeavesZero);
}
