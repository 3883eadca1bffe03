// The line-set output shared by the extraction nodes, and the two exports that are only that.
#include "plugin/line_output.h"

#include "lines/line_set.h"
#include "plugin/node_io.h"

namespace quillo {

// Writes a node's stored line set to its output and reads the parameters and dirty states of
// inputs. The two exports compute no lines; they write the record as it stands, and without one
// they write nothing and still return OK.
void writeLineSet(XSI::ICENodeContext& ctx, const QLLineSet& set) {
  writeCustomOutput(ctx, &set, QLLineSet::recordSize());
}

XSI::CStatus lineSetOutput(XSI::ICENodeContext& ctx) {
  if (const QLLineSet* set = userRecord<QLLineSet>(ctx)) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

void readLineParameters(XSI::ICENodeContext& ctx, const LineParameterPorts& ports, QLLineSet& set) {
  set.width = readFloat(ctx, ports.width);
  set.breakAngle = degreesToRadians(readFloat(ctx, ports.breakAngle));
  set.extend = readFloat(ctx, ports.extend);
  set.filterDistance = readFloat(ctx, ports.filterPoints);
}

bool takePortDirty(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  XSI::CICEPortState state(ctx, port);
  // The state is read before it is cleared, so the caller must keep the result: a repeated call no
  // longer sees this change.
  const bool dirty = state.IsDirty(7);
  state.ClearState();
  return dirty;
}

}  // namespace quillo

QUILLO_EXPORT XSI::CStatus QuilloSilhouette_Evaluate(XSI::ICENodeContext& ctx) {
  return quillo::lineSetOutput(ctx);
}

QUILLO_EXPORT XSI::CStatus QuilloIntersection_Evaluate(XSI::ICENodeContext& ctx) {
  return quillo::lineSetOutput(ctx);
}
