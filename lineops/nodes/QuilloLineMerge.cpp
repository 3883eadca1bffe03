// LineMerge node: several line sets copied into one.
#include <cstdint>
#include <string>

#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kLinesPort = 0,
  kMergedLinePort = 200,
};
const PortEntry kInputs[] = {
    customPort(kLinesPort, inputs::QuilloLineMerge::kQuilloLines, kQuilloLine, ICEAnyStructure,
               ICEContextSingleton, kContextMap),
};
const PortEntry kOutputs[] = {
    customPort(kMergedLinePort, "MergedLine", kQuilloLine, ICESingle, ICEContextSingleton,
               kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineMerge, kThreadingModel | kDeclaresLine, kInputs, kOutputs)

// Creates the node's own (shapeless) set.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Init(XSI::CRef& ref) {
  return initUserRecord<QLLineSet>(ref);
}

// A single input value is output as it is (the same set); an array of values is copied, set
// after set and line after line, into the node's own set, which is cleared first and output.
// A copied line that repeats the (LineID, SublineID) of an earlier one gets the next free
// SublineID of its LineID. Array entries that are not line sets contribute nothing. Sets that
// hold more than QLLineSet::kMaxPoints points together are refused with a logged error and an
// empty set.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Evaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* merged = userRecord<QLLineSet>(ctx);
  if (inputStructure(ctx, kLinesPort) == ICESingle) {
    CustomInput input(ctx, kLinesPort);
    if (QLLineSet::fromRecord(input.data(), input.size()))
      writeCustomOutput(ctx, input.data(), input.size());
    return XSI::CStatus::OK;
  }
  if (!merged) return XSI::CStatus::OK;

  merged->clear();
  {
    const QLArrayInput2D inputs(ctx, kLinesPort, ICECustomType);
    // Counted before anything is copied: a set connected many times, or merges of merges,
    // multiply the points of a small scene.
    uint64_t total = 0;
    inputs.forEachCustom(0, [&total](const void* data, XSI::ULONG size) {
      if (const QLLineSet* source = QLLineSet::fromRecord(data, size))
        total += static_cast<uint64_t>(source->pointCount);
    });
    if (total > QLLineSet::kMaxPoints) {
      XSI::Application().LogMessage(XSI::CString("QuilloLineMerge: the sets hold ") +
                                        std::to_string(total) + " points together, more than " +
                                        std::to_string(QLLineSet::kMaxPoints) +
                                        "; output left empty",
                                    XSI::siErrorMsg);
    } else {
      inputs.forEachCustom(0, [merged](const void* data, XSI::ULONG size) {
        if (const QLLineSet* source = QLLineSet::fromRecord(data, size))
          merged->appendCopies(*source);
      });
    }
  }
  // Inputs often number their lines alike (two boundary sets both start at SublineID 0):
  // renumbered repeats keep the lines apart for QuilloLineGet and QuilloLineSet.
  merged->separateRepeatedPairs();
  writeRecordOutput(ctx, *merged);
  return XSI::CStatus::OK;
}

// Destroys the node's set with its lines and points; the set has no shape to remove.
QUILLO_EXPORT XSI::CStatus QuilloLineMerge_Term(XSI::CRef& ref) {
  return termUserRecord<QLLineSet>(ref);
}
