// LineMerge node: several line sets copied into one.
#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloLines", kQuilloLine, kSingleOrArray, kOneValue, kContextMap),
};
const PortEntry kOutputs[] = {
    customPort(200, "MergedLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineMerge, true, false, true, kInputs, kOutputs)

// Creates the node's own (shapeless) set.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Init(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  putUserRecord(ctx, new QLLineSet());
  return XSI::CStatus::OK;
}

// A single input value is output as it is (the same set); an array of values is copied, set
// after set and line after line, into the node's own set, which is cleared first and output.
// A copied line that repeats the (LineID, SublineID) of an earlier one gets the next free
// SublineID of its LineID. Array entries that are not line sets contribute nothing.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* merged = userRecord<QLLineSet>(ctx);
  XSI::ULONG type = 0, structure = 0, context = 0;
  ctx.GetPortInfo(0, type, structure, context);
  if (structure == kSingle) {
    CustomInput input(ctx, 0);
    if (QLLineSet::fromRecord(input.data(), input.size()))
      writeCustomOutput(ctx, input.data(), input.size());
    return XSI::CStatus::OK;
  }
  if (!merged) return XSI::CStatus::OK;

  merged->clear();
  XSI::ICEDataArray2D inputs;
  if (ctx.AcquireInputDataArray2D(inputs, 0, kCustomType, 0).Succeeded()) {
    XSI::ICESubArray values;
    if (ctx.GetSubArray(inputs, 0, values).Succeeded()) {
      for (XSI::ULONG j = 0; j < values.GetCount(); ++j) {
        const void* data = nullptr;
        XSI::ULONG size = 0;
        ctx.GetCustomTypeData2D(values, j, data, size);
        if (const QLLineSet* source = QLLineSet::fromRecord(data, size))
          merged->appendCopies(*source);
      }
    }
  }
  ctx.ReleaseDataArray(inputs);
  // Inputs often number their lines alike (two boundary sets both start at SublineID 0):
  // renumbered repeats keep the lines apart for QuilloLineGet and QuilloLineSet.
  merged->separateRepeatedPairs();
  writeRecordOutput(ctx, *merged);
  return XSI::CStatus::OK;
}

// Destroys the node's set with its lines and points; the set has no shape to remove.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Term(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  if (ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  delete userRecord<QLLineSet>(ctx);
  putUserRecord(ctx, nullptr);
  return XSI::CStatus::OK;
}
