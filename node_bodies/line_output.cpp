// The line-set output and the line parameters shared by the extraction nodes.
#include "node_bodies/line_output.h"

#include "frame/node_io.h"
#include "lines/line_set.h"
#include "node_bodies/host_geometry.h"
#include "scene/scene_data.h"

namespace quillo {

// Prepares a node's line set for an evaluation, fills its parameters and writes it out. A null
// result means there is nothing to extract from.
QLLineSet* lineSetForScene(XSI::ICENodeContext& ctx, XSI::ULONG dataPort) {
  QLLineSet* set = userRecord<QLLineSet>(ctx);
  if (!set) return nullptr;
  QLGeometry* geometry = sceneGeometry(CustomInput(ctx, dataPort));
  if (!geometry) {
    // Clearing drops the lines of an earlier evaluation, which belonged to a geometry that no
    // longer arrives.
    set->clear();
    return nullptr;
  }
  set->geometry = geometry;
  return set;
}

void writeLineSet(XSI::ICENodeContext& ctx, const QLLineSet& set) {
  writeCustomOutput(ctx, &set, QLLineSet::recordSize());
}

XSI::CStatus lineSetOutput(XSI::ICENodeContext& ctx) {
  // Without a record nothing is written, and the status is still OK.
  if (const QLLineSet* set = userRecord<QLLineSet>(ctx)) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

void readLineParameters(XSI::ICENodeContext& ctx, const LineParameterPorts& ports, QLLineSet& set) {
  set.width = readFloat(ctx, ports.width);
  // The port holds degrees and the set radians: 90 becomes about 1.5708.
  set.breakAngle = degreesToRadians(readFloat(ctx, ports.breakAngle));
  set.extend = readFloat(ctx, ports.extend);
  set.filterDistance = readFloat(ctx, ports.filterPoints);
}

}  // namespace quillo
