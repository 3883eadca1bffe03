// LineModify node: overwrites positions, radii and colours of a line set in place.
#include <cstdint>
#include <optional>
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
  kLinePort = 0,
  kPositionPort = 1,
  kRadiusPort = 2,
  kColorPort = 3,
  kModifiedLinePort = 200,
};
const PortEntry kInputs[] = {
    customPort(kLinePort, inputs::QuilloLineModify::kQuilloLine, kQuilloLine, ICESingle,
               ICEContextSingleton, kContextMap),
    dataPort(kPositionPort, inputs::QuilloLineModify::kPosition, ICEVector3, ICEArray,
             ICEContextSingleton, emptyDefault()),
    dataPort(kRadiusPort, inputs::QuilloLineModify::kRadius, ICEFloat, ICEArray,
             ICEContextSingleton, emptyDefault()),
    dataPort(kColorPort, inputs::QuilloLineModify::kColor, ICEColor4, ICEArray, ICEContextSingleton,
             emptyDefault()),
};
const PortEntry kOutputs[] = {
    customPort(kModifiedLinePort, "ModifiedLine", kQuilloLine, ICESingle, ICEContextSingleton,
               kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineModify, kThreadingModel | kDeclaresLine, kInputs, kOutputs)

namespace {

// One attribute array of the node, when applied: its elements (the host's constant flag
// honoured) and its limit L, the number of leading points it may change.
template <class T>
struct AppliedArray {
  bool applied = false;
  QLSubArrayView<T> values;
  uint32_t limit = 0;
  bool covers(uint32_t i) const { return applied && i < limit && values.has(i); }
};

// Decides whether the attribute on `port` is applied and logs the decision ("Input <name> IS 2D,
// Max : L" or "Input <name> NOT 2D", severity 8). The acquired array stays in `input`.
template <class T>
AppliedArray<T> readAttribute(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG dataType,
                              const char* name, std::optional<QLArrayInput2D>& input) {
  AppliedArray<T> result;
  const std::string prefix = std::string("Input ") + name;
  if (inputStructure(ctx, port) != ICEArray) {
    XSI::Application().LogMessage(XSI::CString(prefix + " NOT 2D"), XSI::siInfoMsg);
    return result;
  }
  input.emplace(ctx, port, dataType);
  result.applied = true;
  result.values = input->sub<T>(0);
  result.limit = result.values.count;
  XSI::Application().LogMessage(
      XSI::CString(prefix + " IS 2D, Max : " + std::to_string(result.limit)), XSI::siInfoMsg);
  return result;
}

}  // namespace

// Overwrites position, radius and colour of the input set's points in place from the arrays
// that are given (element i for set point i, numbered across lines), then outputs the same
// set. Logs one line per attribute, colour first. Input that is not a line set: no output,
// nothing logged.
QUILLO_EXPORT XSI::CStatus QuilloLineModify_Evaluate(XSI::ICENodeContext& ctx) {
  CustomInput input(ctx, kLinePort);
  // The points belong to the upstream node; the record itself is the host's copy and is not
  // changed here.
  QLLineSet* set = QLLineSet::fromRecordMutable(const_cast<void*>(input.data()), input.size());
  if (!set) return XSI::CStatus::OK;

  std::optional<QLArrayInput2D> colorIn, radiusIn, positionIn;
  const AppliedArray<QLColor4> color =
      readAttribute<QLColor4>(ctx, kColorPort, ICEColor4, "Color", colorIn);
  const AppliedArray<float> radius =
      readAttribute<float>(ctx, kRadiusPort, ICEFloat, "Radius", radiusIn);
  const AppliedArray<QLVector3> position =
      readAttribute<QLVector3>(ctx, kPositionPort, ICEVector3, "Position", positionIn);

  if (color.applied || radius.applied || position.applied) {
    uint32_t i = 0;
    for (QLLine* line : set->lines) {
      for (QLLinePoint* p : line->points) {
        if (position.covers(i)) p->position = position.values.at(i);
        if (radius.covers(i)) p->radius = radius.values.at(i);
        if (color.covers(i))
          for (int k = 0; k < 4; ++k) p->color[k] = color.values.at(i).rgba[k];
        ++i;
      }
    }
  }

  writeCustomOutput(ctx, input.data(), input.size());
  return XSI::CStatus::OK;
}
