// LineModify node: overwrites positions, radii and colours of a line set in place.
#include <cstdint>
#include <optional>
#include <string>

#include "lineops/node_arrays.h"
#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
    dataPort(1, "Position", kVector3, kArray, kOneValue, emptyDefault()),
    dataPort(2, "Radius", kFloat, kArray, kOneValue, emptyDefault()),
    dataPort(3, "Color", kColor4, kArray, kOneValue, emptyDefault()),
};
const PortEntry kOutputs[] = {
    customPort(200, "ModifiedLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLineModify, true, false, true, kInputs, kOutputs)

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
  XSI::ULONG type = 0, structure = 0, context = 0;
  ctx.GetPortInfo(port, type, structure, context);
  const std::string prefix = std::string("Input ") + name;
  if (structure != kArray) {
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
  CustomInput input(ctx, 0);
  // The points belong to the upstream node; the record itself is the host's copy and is not
  // changed here.
  QLLineSet* set = QLLineSet::fromRecordMutable(const_cast<void*>(input.data()), input.size());
  if (!set) return XSI::CStatus::OK;

  std::optional<QLArrayInput2D> colorIn, radiusIn, positionIn;
  const AppliedArray<QLColor4> color = readAttribute<QLColor4>(ctx, 3, kColor4, "Color", colorIn);
  const AppliedArray<float> radius = readAttribute<float>(ctx, 2, kFloat, "Radius", radiusIn);
  const AppliedArray<QLVector3> position =
      readAttribute<QLVector3>(ctx, 1, kVector3, "Position", positionIn);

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
